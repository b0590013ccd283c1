// bsrc: compiles a Win32 resource script (.rc) into the tables of bsplatform/resources.h.
// The compiler is a library so that tests can run it on small scripts; main.cpp is the
// command-line front end the build runs.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bsrc {

// Where a statement stood, for messages ("file:line").
struct Location {
  std::string file;
  int line = 0;
  std::string Text() const { return file + ":" + std::to_string(line); }
};

// A resource name: an integer id or a text name (kept in upper case, as rc does).
struct ResName {
  bool isId = true;
  uint16_t id = 0;
  std::string name;
  std::string Text() const { return isId ? std::to_string(id) : "\"" + name + "\""; }
};
// Resource-directory order: text names first (case-insensitively), then ids ascending.
bool operator<(const ResName &a, const ResName &b);
bool operator==(const ResName &a, const ResName &b);

struct StringEntry {
  uint16_t id = 0;
  std::string text;
  Location where;
};

struct DialogItem {
  uint32_t style = 0, exStyle = 0, helpId = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t id = 0xFFFF;
  std::string className;
  bool textIsId = false;  // the text names a resource (ICON controls)
  uint16_t textId = 0;
  std::string text;
};

struct Dialog {
  ResName name;
  Location where;
  bool extended = false;
  uint32_t style = 0, exStyle = 0, helpId = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string caption;
  bool hasClass = false;
  std::string className;
  bool hasMenu = false;
  ResName menu;
  bool hasFont = false;
  std::string fontName;
  uint16_t pointSize = 0, weight = 0;
  uint8_t italic = 0, charset = 1;
  std::vector<DialogItem> items;
};

struct MenuItem {
  uint32_t type = 0, state = 0, id = 0, helpId = 0;
  std::string text;
  bool popup = false;
  std::vector<MenuItem> children;
};

struct Menu {
  ResName name;
  Location where;
  bool extended = false;
  uint32_t helpId = 0;
  std::vector<MenuItem> items;
};

struct IconImage {
  uint8_t width = 0, height = 0, colorCount = 0;
  uint16_t planes = 0, bitCount = 0;
  std::vector<uint8_t> data;
};

struct IconGroup {
  ResName name;
  Location where;
  std::string file;
  std::vector<IconImage> images;
};

struct Bitmap {
  ResName name;
  Location where;
  std::string file;
  int32_t width = 0, height = 0;
  uint16_t bitCount = 0;
  std::vector<uint8_t> data;  // without the 14-byte file header
};

struct Resources {
  std::map<uint16_t, StringEntry> strings;
  std::vector<Dialog> dialogs;  // sorted by name when compiled
  std::vector<Menu> menus;
  std::vector<IconGroup> icons;
  std::vector<Bitmap> bitmaps;
  std::set<std::string> dependencies;  // every file read (script, headers, pictures)
};

struct Options {
  std::vector<std::string> includeDirs;          // searched after the including file's folder
  std::map<std::string, std::string> defines;   // -D NAME=VALUE
};

// Compiles the script at |path|. Returns false with one message per line in |errors|
// ("file:line: error: ...") when the script is bad; nothing is half-filled on success.
bool CompileFile(const std::string &path, const Options &options, Resources &out, std::string &errors);

// The same for a script held in memory; |path| names it in messages and is the folder
// that relative #include and picture names start from.
bool CompileText(const std::string &text, const std::string &path, const Options &options, Resources &out,
                 std::string &errors);

// The C++ source of the tables, defining `extern "C" const BsResourceTable *symbol(void)`.
std::string EmitCpp(const Resources &resources, const std::string &symbol);

// Reads the images of an .ico file / the bits of a .bmp file; false with a reason.
bool ReadIconFile(const std::vector<uint8_t> &bytes, std::vector<IconImage> &images, std::string &error);
bool ReadBitmapFile(const std::vector<uint8_t> &bytes, Bitmap &bitmap, std::string &error);

// The value of a style or id constant the compiler knows without a header (WS_CHILD,
// BS_AUTOCHECKBOX, IDOK, ...); false when the name is unknown.
bool BuiltinConstant(const std::string &name, int64_t &value);

}  // namespace bsrc
