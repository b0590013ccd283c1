// CShellExtClassFactory: creates CShellExt objects for the interfaces the shell asks a
// shell extension for, and refuses the rest.
#include "module/classfactory.h"

#include <shlobj.h>

#include <new>

#include "archive/shellext.h"
#include "common/comptr.h"
#include "common/globals.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The interface table, then m_cRef.
template <>
struct CLayoutCheck<CShellExtClassFactory> {
  static_assert(offsetof(CShellExtClassFactory, m_cRef) == sizeof(void *));
};
#pragma GCC diagnostic pop

CShellExtClassFactory::CShellExtClassFactory() { ModuleObjectCreated(); }

CShellExtClassFactory::~CShellExtClassFactory() { ModuleObjectDestroyed(); }

STDMETHODIMP CShellExtClassFactory::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory *>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// The interfaces an extension object is created for. IUnknown, IShellIcon and IDropTarget
// are answered by a live object but are not reasons to create one.
static bool IsCreatableInterface(REFIID riid) {
  return IsEqualIID(riid, IID_IShellFolder) || IsEqualIID(riid, IID_IShellExtInit) ||
         IsEqualIID(riid, IID_IContextMenu) || IsEqualIID(riid, IID_IExtractIconA) ||
         IsEqualIID(riid, IID_IPersistFile) || IsEqualIID(riid, IID_IShellPropSheetExt) ||
         IsEqualIID(riid, IID_IPersistFolder);
}

STDMETHODIMP CShellExtClassFactory::CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  if (!IsCreatableInterface(riid)) return CLASS_E_CLASSNOTAVAILABLE;
  CComPtr<CShellExt> pExt(new (std::nothrow) CShellExt());
  if (!pExt) return E_OUTOFMEMORY;
  // The query adds the caller's reference; ours goes with pExt, which destroys the object
  // when the query failed.
  return pExt->QueryInterface(riid, ppv);
}

STDMETHODIMP CShellExtClassFactory::LockServer(BOOL fLock) {
  (void)fLock;
  return S_OK;
}
