/* IUnknown and IClassFactory, and the macros that declare COM interfaces as C++ abstract
 * structs whose virtual methods are in the documented vtable order. */
#pragma once
#include "winnt.h"
#include "winerror.h"
#include "guiddef.h"

#ifndef interface
#define interface struct
#endif
/* The method name is in its own parentheses and the parameters follow. STDMETHOD(LockServer)(THIS_
   BOOL fLock) PURE becomes virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0. */
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODV(method) virtual HRESULT STDMETHODVCALLTYPE method
#define STDMETHODV_(type, method) virtual type STDMETHODVCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDMETHODIMPV HRESULT STDMETHODVCALLTYPE
#define STDMETHODIMPV_(type) type STDMETHODVCALLTYPE
#define PURE = 0
#define THIS_
/* This stands for an empty parameter list, while THIS_ goes before real parameters and expands to
   nothing. */
#define THIS void
#define DECLARE_INTERFACE(iface) interface iface
#define DECLARE_INTERFACE_(iface, base) interface iface : public base
/* The id is dropped here and in MIDL_INTERFACE, so an interface's id has to come from its separate
   DEFINE_GUID. */
#define DECLSPEC_UUID(x)
#define DECLSPEC_NOVTABLE
#define MIDL_INTERFACE(x) struct

typedef interface IUnknown *LPUNKNOWN;

DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

/* These three take the first vtable slots, ahead of any derived method, so the order must not
   change. There is no virtual destructor: objects go away through Release, not delete. */
DECLARE_INTERFACE(IUnknown) {
  STDMETHOD(QueryInterface)(THIS_ REFIID riid, void **ppvObject) PURE;
  STDMETHOD_(ULONG, AddRef)(THIS) PURE;
  STDMETHOD_(ULONG, Release)(THIS) PURE;
};

DECLARE_INTERFACE_(IClassFactory, IUnknown) {
  /* A non-null pUnkOuter asks for aggregation, in which case riid must be IID_IUnknown. */
  STDMETHOD(CreateInstance)(THIS_ IUnknown *pUnkOuter, REFIID riid, void **ppvObject) PURE;
  STDMETHOD(LockServer)(THIS_ BOOL fLock) PURE;
};
typedef IClassFactory *LPCLASSFACTORY;
