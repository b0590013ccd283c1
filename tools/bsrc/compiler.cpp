// The resource script compiler: the preprocessor (preprocessor.cpp, over the scanner of
// scanner.cpp and the expressions of expression.cpp) turns the script and its includes
// into one token list, and the statement parser (parser.cpp) reads STRINGTABLE,
// DIALOG/DIALOGEX, MENU/MENUEX, ICON and BITMAP from it. Stops at the first error. This
// file holds the entry points and the small helpers every part uses.
#include "tools/bsrc/compiler.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/bsrc/internal.h"
#include "tools/bsrc/parser.h"
#include "tools/bsrc/preprocessor.h"

namespace bsrc {

namespace detail {

std::string Upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool ReadWholeFile(const std::string &path, std::string &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

bool FileExists(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return static_cast<bool>(in);
}

void Warn(const Location &loc, const std::string &what) {
  std::cerr << loc.Text() << ": warning: " << what << "\n";
}

}  // namespace detail

namespace {

using namespace detail;

template <class T>
void SortByName(std::vector<T> &v) {
  std::stable_sort(v.begin(), v.end(), [](const T &a, const T &b) { return a.name < b.name; });
}

}  // namespace

bool operator<(const ResName &a, const ResName &b) {
  if (a.isId != b.isId) return !a.isId;  // text names first
  if (a.isId) return a.id < b.id;
  return Upper(a.name) < Upper(b.name);
}

bool operator==(const ResName &a, const ResName &b) {
  if (a.isId != b.isId) return false;
  return a.isId ? a.id == b.id : Upper(a.name) == Upper(b.name);
}

bool CompileText(const std::string &text, const std::string &path, const Options &options, Resources &out,
                 std::string &errors) {
  Resources res;
  res.dependencies.insert(path);
  if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
    errors += path + ":1: error: the script is in UTF-16; save it as UTF-8\n";
    return false;
  }
  // A UTF-8 byte order mark is allowed and skipped.
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  try {
    Preprocessor pp(options, res.dependencies);
    pp.Run(text.substr(start), path);
    Parser parser(pp.out, options, res);
    parser.Run();
  } catch (const CompileError &e) {
    errors += e.where.Text() + ": error: " + e.what() + "\n";
    return false;
  }
  SortByName(res.dialogs);
  SortByName(res.menus);
  SortByName(res.icons);
  SortByName(res.bitmaps);
  out = std::move(res);
  return true;
}

bool CompileFile(const std::string &path, const Options &options, Resources &out, std::string &errors) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    errors += path + ": error: cannot read the resource script\n";
    return false;
  }
  return CompileText(text, path, options, out, errors);
}

}  // namespace bsrc
