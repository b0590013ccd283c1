// Shared fixture of the shell tests: a scratch folder on disk in Win32 form, and a check
// that every block of the task allocator taken during a test was given back.
#pragma once
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "bsplatform/alloc.h"

namespace shelltest {

// The program registered as the default application of plain text (see shelltest.cpp).
const std::string &ViewerScript();
// Text of a STRRET, freeing what it holds.
std::string StrRet(STRRET &str, LPCITEMIDLIST pidl);
std::u16string Wide(const std::string &s);
// Creates a file with the given contents (POSIX path).
void WriteFile(const std::string &posix, const std::string &contents);
// Writes registry default values under HKEY_CLASSES_ROOT.
void SetClassesValue(const std::string &subkey, const std::string &value);

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // POSIX and Win32 paths of the scratch folder, and of a name below it.
  std::string Posix(const std::string &rel = "") const { return rel.empty() ? posix_ : posix_ + "/" + rel; }
  std::string Win(const std::string &rel = "") const;
  void MakeDir(const std::string &rel) const;
  void MakeFile(const std::string &rel, const std::string &contents = "x") const;
  bool Exists(const std::string &rel) const;
  std::string Read(const std::string &rel) const;
  // Parses a Win32 path through the desktop; none on failure (hr receives the result).
  LPITEMIDLIST Parse(const std::string &win32, HRESULT *hr = nullptr) const;

  std::string posix_;
  SIZE_T liveBlocks_ = 0;
};

// A COM reference released at the end of its scope.
template <class T>
struct Ref {
  T *p = nullptr;
  Ref() = default;
  Ref(const Ref &) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  T *operator->() const { return p; }
  T **out() { return &p; }
  void **outVoid() { return reinterpret_cast<void **>(&p); }
};

// An item identifier list freed at the end of its scope.
struct Pidl {
  LPITEMIDLIST p = nullptr;
  Pidl() = default;
  explicit Pidl(LPITEMIDLIST q) : p(q) {}
  Pidl(const Pidl &) = delete;
  ~Pidl() { ILFree(p); }
  LPITEMIDLIST *out() { return &p; }
};

}  // namespace shelltest
