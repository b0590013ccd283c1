// Opening members and running the virus scanner: the member's extraction, shell execution
// of "open" with the default viewer as fallback, and the scanner started as an explicit
// program with its own console, waited for until it ends.
#include "commands/launch.h"

#include <shellapi.h>
#include <string.h>

#include "archive/settings.h"
#include "archive/shellext.h"
#include "archive/tempdir.h"
#include "commands/messagebox.h"
#include "resources/resource.h"
#include "transfer/archiveops.h"
#include "transfer/dataobject.h"

namespace {

// Values of shell execution that mean the program was started.
const INT_PTR kShellExecuteStarted = 32;

void SlashesToBackslashes(LPSTR psz) {
  for (; *psz; psz++)
    if (*psz == '/') *psz = '\\';
}

}  // namespace

BOOL BuildOpenTargetPath(LPCSTR pszDirectory, LPCARCHIVEITEMID pItem, LPSTR pszTarget) {
  pszTarget[0] = '\0';
  size_t cchDir = strlen(pszDirectory), cchFolder = strlen(ItemFolder(pItem)), cchName = strlen(ItemName(pItem));
  if (cchDir + cchFolder + cchName >= MAX_PATH) return FALSE;
  memcpy(pszTarget, pszDirectory, cchDir);
  memcpy(pszTarget + cchDir, ItemFolder(pItem), cchFolder);
  memcpy(pszTarget + cchDir + cchFolder, ItemName(pItem), cchName + 1);
  SlashesToBackslashes(pszTarget);
  return TRUE;
}

String QuoteArgument(LPCSTR pszText) {
  if (pszText[0] != '\0' && !strpbrk(pszText, " \t\"")) return String(pszText);
  String str("\"");
  int cBackslashes = 0;
  for (LPCSTR p = pszText; *p; p++) {
    if (*p == '\\') {
      cBackslashes++;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each is doubled, and the
    // quote itself is escaped.
    int cWrite = *p == '"' ? 2 * cBackslashes + 1 : cBackslashes;
    for (int i = 0; i < cWrite; i++) str += '\\';
    cBackslashes = 0;
    str += *p;
  }
  // The closing quote follows: backslashes before it are doubled too.
  for (int i = 0; i < 2 * cBackslashes; i++) str += '\\';
  str += '"';
  return str;
}

String BuildScannerCommandLine(LPCSTR pszScanner, LPCSTR pszOptions, LPCSTR pszDirectory) {
  // The program name is split without escapes (up to the next quote), so it is only put in
  // quotation marks; one that holds a quote itself is taken whole by the process creation,
  // which is given the same name as the program to start.
  String str;
  if (strpbrk(pszScanner, " \t\"")) {
    str += '"';
    str += pszScanner;
    str += '"';
  } else {
    str += pszScanner;
  }
  str += ' ';
  str += pszOptions;
  str += ' ';
  str += QuoteArgument(pszDirectory);
  return str;
}

HRESULT OpenMember(CShellExt *pShellExt, LPCARCHIVEITEMID pItem) {
  CTempDir *pTempDir = pShellExt->GetTempDir();
  if (!pTempDir) return E_FAIL;
  String strDirectory = pTempDir->Path();
  CHAR szTarget[MAX_PATH];
  // A member whose path does not fit below the working directory is still handed to the
  // extraction, which refuses it with a message that names it.
  BOOL fTarget = BuildOpenTargetPath(strDirectory, pItem, szTarget);
  if (ExtractOneMember(pShellExt->ArchivePath(), ItemMemberIndex(pItem), strDirectory, pShellExt, nullptr,
                       nullptr, pItem) != S_OK || !fTarget) {
    return S_OK;
  }

  INT_PTR nResult = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", szTarget, nullptr, nullptr, SW_SHOWNORMAL));
  if (nResult != SE_ERR_NOASSOC) return S_OK;

  if (GlobalOptions.m_fNoViewer) {
    ResourceMessageBox(IDS_CANNOTRUN_TITLE, IDS_NOVIEWER_TEXT, 0);
    return S_OK;
  }
  // The target path is the viewer's one argument, in quotation marks whatever it holds.
  String strParameters = QuoteArgument(szTarget);
  if (strParameters.GetAt(0) != '"') strParameters = String("\"") + strParameters + "\"";
  nResult = reinterpret_cast<INT_PTR>(
      ShellExecuteA(nullptr, "open", GlobalOptions.m_szViewer, strParameters, nullptr, SW_SHOWNORMAL));
  if (nResult <= kShellExecuteStarted) ResourceMessageBox(IDS_CANNOTRUN_TITLE, IDS_VIEWERFAILED_TEXT, 0);
  return S_OK;
}

HRESULT RunVirusScanner(LPCSTR pszDirectory) {
  String strCommandLine = BuildScannerCommandLine(GlobalOptions.m_szVScan, GlobalOptions.m_szVScanOpt, pszDirectory);
  STARTUPINFOA si;
  memset(&si, 0, sizeof(si));
  si.dwFlags = STARTF_USESIZE | STARTF_USECOUNTCHARS;
  PROCESS_INFORMATION pi;
  memset(&pi, 0, sizeof(pi));
  // CreateProcessA may write into the command line, so it gets a private copy.
  LPSTR pszCommandLine = strCommandLine.LockBuffer();
  BOOL fStarted = CreateProcessA(GlobalOptions.m_szVScan, pszCommandLine, nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE,
                                 nullptr, pszDirectory, &si, &pi);
  strCommandLine.UnlockBuffer();
  if (!fStarted) {
    ResourceMessageBox(IDS_ERROR_TITLE, IDS_SCANFAILED_TEXT, 0);
    return E_FAIL;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return S_OK;
}

HRESULT CArchiveItemDataObject::ScanSelection(HWND hwndOwner) {
  (void)hwndOwner;  // the scan shows no window of its own
  if (!IsExtracted()) {
    HRESULT hr = ExtractSelection();
    CloseProgress();
    // An aborted extraction is not a failure: the scan covers what was extracted.
    if (FAILED(hr)) return hr;
  }
  String strDirectory;
  GetTempDirPath(&strDirectory);
  return RunVirusScanner(strDirectory);
}
