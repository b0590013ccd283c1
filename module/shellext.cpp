// CShellExt: construction, destruction, the shared IUnknown (with the archive file's drop
// target), the class ID query and the folder's temporary working directory. The folder,
// icon and command interfaces are implemented beside the code they belong to (folder/,
// commands/).
#include "archive/shellext.h"

#include <ole2.h>

#include "archive/enumarchive.h"
#include "archive/tempdir.h"
#include "transfer/droptarget.h"
#include "common/globals.h"
#include "folder/folderdetails.h"
#include "common/shellalloc.h"
#include "transfer/memberextract.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Seven interface tables, then m_cRef, then the fields in their documented order.
template <>
struct CLayoutCheck<CShellExt> {
  static_assert(offsetof(CShellExt, m_cRef) == 7 * sizeof(void *));
  static_assert(FieldsInOrder({offsetof(CShellExt, m_cRef), offsetof(CShellExt, m_pDataObject),
                               offsetof(CShellExt, m_szArchive), offsetof(CShellExt, m_szFolder),
                               offsetof(CShellExt, m_pidlFolder), offsetof(CShellExt, m_pidlArchive),
                               offsetof(CShellExt, m_pEntries), offsetof(CShellExt, m_pTempDir),
                               offsetof(CShellExt, m_fOleInitialized), offsetof(CShellExt, m_ftArchive),
                               offsetof(CShellExt, m_strEncryptPassword),
                               offsetof(CShellExt, m_strDecryptPassword), offsetof(CShellExt, m_hwndOwner)}));
};
#pragma GCC diagnostic pop

CShellExt::CShellExt()
    : m_pDataObject(nullptr),
      m_szArchive{},
      m_szFolder{},
      m_pidlFolder(nullptr),
      m_pidlArchive(nullptr),
      m_pEntries(nullptr),
      m_pTempDir(nullptr),
      m_fOleInitialized(FALSE),
      m_ftArchive{},
      m_hwndOwner(nullptr) {
  InitializeCriticalSection(&m_csEntries);
  ModuleObjectCreated();
}

CShellExt::~CShellExt() {
  if (m_pDataObject) m_pDataObject->Release();
  if (m_pEntries) m_pEntries->Release();
  ShellFree(m_pidlFolder);
  ShellFree(m_pidlArchive);
  if (m_pTempDir) {
    m_pTempDir->Remove();
    delete m_pTempDir;
  }
  if (m_fOleInitialized) OleUninitialize();
  DeleteCriticalSection(&m_csEntries);
  ModuleObjectDestroyed();
  // The two password Strings go with the members, after this body.
}

STDMETHODIMP CShellExt::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IShellExtInit) || IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IShellExtInit *>(this);
  } else if (IsEqualIID(riid, IID_IContextMenu)) {
    *ppv = static_cast<IContextMenu *>(this);
  } else if (IsEqualIID(riid, IID_IExtractIconA)) {
    *ppv = static_cast<IExtractIconA *>(this);
  } else if (IsEqualIID(riid, IID_IPersistFile)) {
    *ppv = static_cast<IPersistFile *>(this);
  } else if (IsEqualIID(riid, IID_IShellPropSheetExt)) {
    return E_NOINTERFACE;
  } else if (IsEqualIID(riid, IID_IPersistFolder)) {
    *ppv = static_cast<IPersistFolder *>(this);
  } else if (IsEqualIID(riid, IID_IShellFolder)) {
    *ppv = static_cast<IShellFolder *>(this);
  } else if (IsEqualIID(riid, IID_IShellIcon)) {
    *ppv = static_cast<IShellIcon *>(this);
  } else if (IsEqualIID(riid, IID_IDropTarget)) {
    // A new drop target for each query, made for the desktop window; the caller holds its
    // only reference, and this object gains only the one the drop target keeps.
    return CArchiveDropTarget::Create(GetDesktopWindow(), this, ppv) == S_OK ? S_OK : E_NOINTERFACE;
  } else if (IsEqualIID(riid, IID_IShellDetails)) {
    // Not one of the seven tables: a tear-off for shells that ask the folder itself for the
    // columns instead of sending the view callback's column message.
    return CreateFolderDetails(this, riid, ppv);
  } else if (IsEqualIID(riid, IID_IArchiveMemberExtract)) {
    // A tear-off too: one member into the folder's working directory.
    return CreateMemberExtract(this, riid, ppv);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}



// One operation for IPersistFile and IPersistFolder: the object has no class ID to tell.
STDMETHODIMP CShellExt::GetClassID(CLSID *pClassID) {
  (void)pClassID;
  return E_FAIL;
}

CEnumArchive *CShellExt::AcquireEntries() {
  EnterCriticalSection(&m_csEntries);
  CEnumArchive *pEntries = m_pEntries;
  if (pEntries) pEntries->AddRef();
  LeaveCriticalSection(&m_csEntries);
  return pEntries;
}

CTempDir *CShellExt::GetTempDir() {
  if (m_pTempDir) return m_pTempDir;
  CTempDir *pTempDir = nullptr;
  if (FAILED(GetOrMakeTempDir(&m_pTempDir, &pTempDir))) return nullptr;
  return pTempDir;
}
