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

// Lines of the tests' MIME database (globs2) with patterns of every kind: literal names,
// "*.ext" suffixes (case-sensitive ones too), other patterns of several weights, one that
// needs an equivalence class, ties of weight and length.
inline constexpr char kGlobCases[] =
    "60:application/x-sharedlib:*.so.[0-9]*\n"
    "50:application/x-trash:*~\n"
    "50:application/x-troff-man:*.[1-9]\n"
    "10:text/x-makefile:makefile.*\n"
    "50:text/x-makefile:makefile\n"
    "50:text/x-csrc:*.c:cs\n"
    "50:text/x-c++src:*.C:cs\n"
    "80:application/x-heavy:*.hv\n"
    "50:application/x-light:*.lt.hv\n"
    "10:text/x-literal:x.star\n"
    "80:application/x-star:*.star\n"
    "50:text/x-first:*.dup\n"
    "50:text/x-second:*.dup\n"
    "50:video/mpeg:[0-9][0-9][0-9].vdr\n"
    "50:application/x-classy:*.[[=e=]]x\n"
    "50:text/x-bracket:*.[!a-m]z\n"
    "50:application/x-umlaut:*.t\xC3\xA4r\n"
    "55:text/x-long-other:*.lt.h?\n"
    "50:application/x-quoted:*.\\*q\n";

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
