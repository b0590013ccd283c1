// "Extract with dialog settings": the extract dialog's run, one dunzip call under the
// engine lock with the process's current directory kept, then the result message.
#include "commands/extractrun.h"

#include <string.h>

#include "archive/dzadapter.h"
#include "archive/settings.h"
#include "commands/messagebox.h"
#include "resources/resource.h"

// A list of blanks: the library reads it as a list without patterns and reports that no
// member matches it. An empty text would leave the record with only its member index 0,
// and the library would extract that one member and call it a success.
static const CHAR kNoPatterns[] = " ";

LPCSTR ExtractFileSpec(const EXTRACTREQUEST *pRequest) {
  if (pRequest->m_fAllFiles) return DEFAULT_CRITERIA;
  if (pRequest->m_szCriteria[0] == '\0') return kNoPatterns;
  return pRequest->m_szCriteria;
}

HRESULT ExtractWithDialogSettings(EXTRACTREQUEST *pRequest) {
  if (!pRequest || !pRequest->m_pszArchive) return E_INVALIDARG;
  CHAR szCurrentDir[MAX_PATH];
  DWORD cchCurrent = GetCurrentDirectoryA(sizeof(szCurrentDir), szCurrentDir);
  BOOL fRestoreDir = cchCurrent != 0 && cchCurrent < sizeof(szCurrentDir);

  // The record keeps its texts as writable pointers; the library only reads them.
  CHAR szSpec[MAX_PATH];
  lstrcpynA(szSpec, ExtractFileSpec(pRequest), sizeof(szSpec));
  CHAR szArchive[MAX_PATH];
  lstrcpynA(szArchive, pRequest->m_pszArchive, sizeof(szArchive));

  UNZIPREQUEST request;
  PrepareUnzipRequest(&request);
  request.function = DUNZIP_EXTRACT;
  request.index = 0;
  request.lpszZIPFile = szArchive;
  request.lpszFilespec = szSpec;
  request.lpszDestination = pRequest->m_szDestination;
  request.overWriteFlag = pRequest->m_fOverwrite ? 1 : 0;
  if (pRequest->m_fOverwrite) request.wOverwriteAll = 1;
  request.recurseFlag = pRequest->m_fRecurse ? 1 : 0;
  request.noDirectoryItemsFlag = pRequest->m_fNoDirectories ? 1 : 0;
  // Ignore Path Info: every file goes straight into the destination.
  request.junkPathsFlag = pRequest->m_fIgnorePath ? 1 : 0;
  switch (pRequest->m_ExtractType) {
    case EXTRACTTYPE_FRESHEN: request.freshenFlag = 1; break;
    case EXTRACTTYPE_UPDATE: request.updateFlag = 1; break;
    case EXTRACTTYPE_TEST: request.testFlag = 1; break;
    default: break;
  }
  request.lpPerFileProgress = ExtractFileProgress;
  request.pPerFileContext = pRequest;
  request.lpOverallProgress = ExtractOverallProgress;
  request.pOverallContext = pRequest;

  int nCode;
  {
    EngineLock lock;
    nCode = dunzip(&request);
  }
  if (fRestoreDir) SetCurrentDirectoryA(szCurrentDir);
  // A failure has been reported by the library through its message callback, except a
  // password it could not use, which it leaves for the caller to tell: the dialog asks for
  // none, so the person is told here why nothing was extracted.
  if (nCode == DZ_ERR_PASSWORD) {
    CHAR szText[MAX_PATH + 96];
    wsprintfA(szText, "%s: %s", szArchive, EngineStatusText(EngineStatusFromCode(nCode)));
    MessageBoxA(nullptr, szText, PRODUCT_NAME, MB_OK | MB_ICONERROR);
  }
  if (nCode != 0) return E_FAIL;
  if (pRequest->m_ExtractType == EXTRACTTYPE_TEST) {
    ResourceMessageBox(IDS_TESTRESULTS_TITLE, IDS_TESTRESULTS_TEXT, MB_OK);
  } else {
    ResourceMessageBox(IDS_EXTRACTDONE_TITLE, IDS_EXTRACTDONE_TEXT, MB_OK);
  }
  return S_OK;
}
