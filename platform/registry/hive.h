// The registry's in-memory tree and its REGEDIT4 text form (parse fails as a whole on any
// malformed line, so that a damaged file is never half-loaded).
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bsreg {

// Upper-case form of a key or value name used for comparisons (ASCII and the common
// letters of Latin, Greek and Cyrillic; other characters compare as they are).
std::string FoldName(const std::string &name);

struct Value {
  std::string name;  // empty = the key's default value
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct Key {
  std::string name;  // as created (case kept)
  bool isVolatile = false;
  FILETIME lastWrite{};
  std::map<std::string, std::unique_ptr<Key>> children;  // by FoldName(name)
  std::vector<Value> values;                             // in creation order

  Key *Child(const std::string &childName) const;
  Value *FindValue(const std::string &valueName);
  Key &AddChild(const std::string &childName, bool isVolatileChild);
};

// The roots kept in a hive file; HKEY_CLASSES_ROOT is HKEY_CURRENT_USER\Software\Classes.
enum Root { kCurrentUser = 0, kLocalMachine = 1, kRootCount = 2 };
const char *RootName(Root root);

struct Hive {
  Key roots[kRootCount];
};

// Parses a whole REGEDIT4 file into |hive| (keys and values get |loadTime| as their last
// write time). Returns false with a description (line number first) when any line is bad.
bool ParseHive(const std::string &text, const FILETIME &loadTime, Hive &hive, std::string &error);

// The REGEDIT4 text of every non-volatile key and value of |hive|.
std::string FormatHive(const Hive &hive);

}  // namespace bsreg
