// Owning holders for locals: a COM reference released when it goes out of scope, and an
// item identifier list freed with the shell's task allocator. Members of the system's
// classes keep their documented raw fields; these are for the code in between.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include "common/shellalloc.h"

// One counted reference. Out() hands the slot to a call that fills an out parameter (what
// was held is released first); Detach() gives the reference away, CopyTo() hands out an
// added one.
template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  // Takes over a reference the caller already counted.
  explicit CComPtr(T *p) : m_p(p) {}
  CComPtr(const CComPtr &) = delete;
  CComPtr &operator=(const CComPtr &) = delete;
  CComPtr(CComPtr &&o) noexcept : m_p(o.Detach()) {}
  CComPtr &operator=(CComPtr &&o) noexcept {
    Attach(o.Detach());
    return *this;
  }
  ~CComPtr() { Attach(nullptr); }

  // Releases what is held and takes over p (already counted).
  void Attach(T *p) {
    T *pOld = m_p;
    m_p = p;
    if (pOld) pOld->Release();
  }
  T *Detach() {
    T *p = m_p;
    m_p = nullptr;
    return p;
  }
  // Hands an added reference to *pp (none when empty).
  void CopyTo(T **pp) const {
    *pp = m_p;
    if (m_p) m_p->AddRef();
  }
  T **Out() {
    Attach(nullptr);
    return &m_p;
  }
  void **OutVoid() { return reinterpret_cast<void **>(Out()); }
  T *Get() const { return m_p; }
  T *operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T *m_p = nullptr;
};

// One item identifier list of the task allocator.
class CIdList {
 public:
  CIdList() = default;
  explicit CIdList(LPITEMIDLIST pidl) : m_pidl(pidl) {}
  CIdList(const CIdList &) = delete;
  CIdList &operator=(const CIdList &) = delete;
  CIdList(CIdList &&o) noexcept : m_pidl(o.Detach()) {}
  CIdList &operator=(CIdList &&o) noexcept {
    Attach(o.Detach());
    return *this;
  }
  ~CIdList() { Attach(nullptr); }

  void Attach(LPITEMIDLIST pidl) {
    LPITEMIDLIST pOld = m_pidl;
    m_pidl = pidl;
    ShellFree(pOld);
  }
  LPITEMIDLIST Detach() {
    LPITEMIDLIST pidl = m_pidl;
    m_pidl = nullptr;
    return pidl;
  }
  LPITEMIDLIST *Out() {
    Attach(nullptr);
    return &m_pidl;
  }
  LPITEMIDLIST Get() const { return m_pidl; }
  explicit operator bool() const { return m_pidl != nullptr; }

 private:
  LPITEMIDLIST m_pidl = nullptr;
};
