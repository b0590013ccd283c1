// Adding dropped files: stage them below a private working directory with the shell's copy,
// then compress the staged tree into the archive with one dzip call.
#include "transfer/addfiles.h"

#include <shellapi.h>

#include <memory>
#include <new>
#include <string.h>

#include "archive/dzadapter.h"
#include "archive/itemid.h"
#include "archive/shellext.h"
#include "archive/tempdir.h"
#include "commands/messagebox.h"
#include "common/globals.h"
#include "resources/resource.h"
#include "transfer/archiveops.h"
#include "transfer/progressdialog.h"

namespace {

// Removes the working directory when the operation ends, whatever the path.
class TempDirRemover {
 public:
  explicit TempDirRemover(CTempDir *pTempDir) : m_pTempDir(pTempDir) {}
  ~TempDirRemover() { m_pTempDir->Remove(); }
  TempDirRemover(const TempDirRemover &) = delete;
  TempDirRemover &operator=(const TempDirRemover &) = delete;

 private:
  CTempDir *m_pTempDir;
};

void WarnTempFilesProblem() { ResourceMessageBox(IDS_ERROR_TITLE, IDS_TEMPFILES_TEXT, MB_OK); }

}  // namespace

int CALLBACK AddOverallProgress(LPCSTR pszText, int nPosition, void *pContext) {
  CProgressDialog *pProgress = static_cast<CProgressDialog *>(pContext);
  pProgress->SetAllFilesPos(nPosition);
  if (pszText) pProgress->SetAllFilesText(pszText);
  return pProgress->m_fAbort ? 1 : 0;
}

int CALLBACK AddFileProgress(LPCSTR pszText, int nPosition, void *pContext) {
  CProgressDialog *pProgress = static_cast<CProgressDialog *>(pContext);
  pProgress->SetCurrentFilePos(nPosition);
  if (pszText) {
    CHAR szPath[MAX_PATH];
    lstrcpynA(szPath, pszText, sizeof(szPath));
    pProgress->SetCurrentFileText(SplitMemberPath(szPath));
  }
  pProgress->PumpMessages();
  return pProgress->m_fAbort ? 1 : 0;
}

HRESULT AddDroppedFiles(CShellExt *pShellExt, HWND hwndOwner, HDROP hDrop, UINT idCommand) {
  if (!pShellExt || !hDrop) return E_INVALIDARG;
  CProgressDialog progress;
  CTempDir tempDir;
  TempDirRemover remover(&tempDir);

  if (!pShellExt->EncryptPassword().IsEmpty() &&
      ResourceMessageBox(IDS_CONFIRMENCRYPT_TITLE, IDS_CONFIRMENCRYPT_TEXT, MB_YESNO) != IDYES)
    return S_FALSE;

  HRESULT hr = tempDir.Make();
  if (FAILED(hr)) return hr;
  String strTempPath = tempDir.Path();

  // The staging directory: the working directory, then the folder level, with "\"
  // separators, no trailing "\" and two closing NULs. It must fit in MAX_PATH bytes, and
  // the level must not climb out of the working directory (an archive's ".." folder): the
  // copy would land outside it, and the members would be named outside the archive's root.
  if (!IsContainedMemberPath(pShellExt->FolderPath(), "")) return E_ACCESSDENIED;
  CHAR szStaging[MAX_PATH + 1];
  size_t cchTemp = static_cast<size_t>(strTempPath.GetLength());
  size_t cchFolder = strlen(pShellExt->FolderPath());
  if (cchTemp + cchFolder > MAX_PATH - 1) return E_FAIL;
  memcpy(szStaging, strTempPath.c_str(), cchTemp);
  memcpy(szStaging + cchTemp, pShellExt->FolderPath(), cchFolder);
  size_t cchStaging = cchTemp + cchFolder;
  for (size_t i = 0; i < cchStaging; i++)
    if (szStaging[i] == '/') szStaging[i] = '\\';
  if (cchStaging > 0 && szStaging[cchStaging - 1] == '\\') --cchStaging;
  szStaging[cchStaging] = '\0';
  szStaging[cchStaging + 1] = '\0';

  if (!CreateDirectoryPath(szStaging)) {
    WarnTempFilesProblem();
    return E_FAIL;
  }

  UINT cFiles = DragQueryFileA(hDrop, 0xFFFFFFFF, nullptr, 0);
  if (cFiles == 0) return E_UNEXPECTED;
  size_t cbSources = 1;
  for (UINT i = 0; i < cFiles; i++) cbSources += DragQueryFileA(hDrop, i, nullptr, 0) + 1;
  std::unique_ptr<CHAR[]> sources(new (std::nothrow) CHAR[cbSources]);
  if (!sources) return E_OUTOFMEMORY;
  LPSTR pszSources = sources.get();
  size_t off = 0;
  for (UINT i = 0; i < cFiles; i++) {
    UINT cch = DragQueryFileA(hDrop, i, pszSources + off, static_cast<UINT>(cbSources - off));
    off += cch + 1;
  }
  pszSources[off < cbSources ? off : cbSources - 1] = '\0';

  CHAR szPreparing[MAX_PATH] = "";
  LoadStringA(g_hInstance, IDS_PROGRESS_PREPARING, szPreparing, sizeof(szPreparing));
  SHFILEOPSTRUCTA op;
  memset(&op, 0, sizeof(op));
  op.hwnd = hwndOwner;
  op.wFunc = FO_COPY;
  op.pFrom = pszSources;
  op.pTo = szStaging;
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_SIMPLEPROGRESS;
  op.lpszProgressTitle = szPreparing;
  int nCopy = SHFileOperationA(&op);
  sources.reset();
  if (nCopy != 0 || op.fAnyOperationsAborted) {
    // An aborted copy is the user's choice and needs no message.
    if (!op.fAnyOperationsAborted) WarnTempFilesProblem();
    return E_FAIL;
  }

  hr = progress.Create(hwndOwner);
  if (FAILED(hr)) return hr;
  progress.SetTitle(MAKEINTRESOURCEA(IDS_PROGRESS_COMPRESSING));

  CHAR szArchive[MAX_PATH];
  lstrcpynA(szArchive, pShellExt->ArchivePath(), sizeof(szArchive));
  String strItems = strTempPath;
  strItems += "*.*";
  String strPassword = pShellExt->EncryptPassword();

  ZIPREQUEST request;
  PrepareZipRequest(&request);
  if (idCommand == IDM_DROP_UPDATE) {
    request.function = DZIP_UPDATE;
  } else if (idCommand == IDM_DROP_FRESHEN) {
    request.function = DZIP_FRESHEN;
  } else {
    request.function = DZIP_ADD;
  }
  request.lpszZIPFile = szArchive;
  request.lpszItemList = strItems.LockBuffer();
  request.recurseFlag = 1;
  request.wPathStorage = DZ_PATHS_RELATIVE;
  request.lpOverallProgress = AddOverallProgress;
  request.pOverallContext = &progress;
  request.lpPerFileProgress = AddFileProgress;
  request.pPerFileContext = &progress;
  if (!strPassword.IsEmpty()) {
    request.encryptFlag = 1;
    request.lpszEncryptCode = strPassword.LockBuffer();
  }
  int nCode;
  {
    EngineLock lock;
    nCode = dzip(&request);
  }
  strItems.UnlockBuffer();
  if (request.lpszEncryptCode) strPassword.UnlockBuffer();
  progress.Destroy();
  return EngineResultFromCode(nCode);
}
