// CComBase: the reference count of every COM class of the system. A class derives from
// CComBase<I1, I2, ...> over the interfaces it implements, in the order of its interface
// tables, and keeps its own QueryInterface, since each class answers its own ordered list.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstddef>
#include <initializer_list>

// The interface tables come first (one per interface, in the order given), then m_cRef,
// then the fields of the class. Release destroys the object through its virtual
// destructor, so classes keep their destructors private.
template <class... TInterfaces>
class CComBase : public TInterfaces... {
 public:
  CComBase(const CComBase &) = delete;
  CComBase &operator=(const CComBase &) = delete;

  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef == 0) delete this;
    return static_cast<ULONG>(cRef);
  }

 protected:
  CComBase() = default;
  virtual ~CComBase() = default;

  // The reference count: 1 after construction, for the creator.
  LONG m_cRef = 1;
};

// Layout checks. A class whose field order is documented befriends CLayoutCheck<itself>
// and specialises it beside its code with static assertions built from these helpers.
template <class T>
struct CLayoutCheck;

// Whether the offsets are strictly ascending: the fields lie in the order given.
constexpr bool FieldsInOrder(std::initializer_list<size_t> offsets) {
  size_t last = 0;
  bool first = true;
  for (size_t offset : offsets) {
    if (!first && offset <= last) return false;
    last = offset;
    first = false;
  }
  return true;
}
