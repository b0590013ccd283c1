// CShellExtClassFactory: the class object of the module's one class; creates extension
// objects for the shell.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "common/combase.h"

class CShellExtClassFactory : public CComBase<IClassFactory> {
 public:
  CShellExtClassFactory();

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;

  // Makes an extension object for one of the interfaces the shell creates it for.
  STDMETHODIMP CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv) override;
  // Accepted and ignored: a lock does not keep the module loaded.
  STDMETHODIMP LockServer(BOOL fLock) override;

 private:
  ~CShellExtClassFactory() override;
  friend struct CLayoutCheck<CShellExtClassFactory>;
};
