// Writing the compiled resources as a C++ source of constant tables.
#include <cstdio>
#include <sstream>

#include "tools/bsrc/compiler.h"

namespace bsrc {

namespace {

// A C string literal; every byte that is not plain printable ASCII becomes an octal escape.
std::string Literal(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08Xu", v);
  return buf;
}

std::string NameFields(const ResName &n) {
  return n.isId ? std::to_string(n.id) + ", nullptr" : "0, " + Literal(n.name);
}

void Bytes(std::ostringstream &o, const std::string &var, const std::vector<uint8_t> &data) {
  o << "const BYTE " << var << "[] = {";
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 16 == 0) o << "\n   ";
    o << " " << static_cast<unsigned>(data[i]) << ",";
  }
  o << "\n};\n";
}

// Emits the arrays of a menu level (children first) and returns the array's name.
std::string MenuLevel(std::ostringstream &o, const std::vector<MenuItem> &items, const std::string &var) {
  std::vector<std::string> childVars(items.size());
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].popup && !items[i].children.empty())
      childVars[i] = MenuLevel(o, items[i].children, var + "_" + std::to_string(i));
  o << "const BsMenuItem " << var << "[] = {\n";
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem &m = items[i];
    o << "    {" << Hex(m.type) << ", " << Hex(m.state) << ", " << m.id << "u, " << m.helpId << "u, "
      << Literal(m.text) << ", " << (m.popup ? "TRUE" : "FALSE") << ", " << m.children.size() << ", "
      << (childVars[i].empty() ? "nullptr" : childVars[i]) << "},\n";
  }
  o << "};\n";
  return var;
}

template <class T>
void NamedTable(std::ostringstream &o, const char *var, const std::vector<T> &items, const char *prefix) {
  if (items.empty()) return;
  o << "const BsNamedResource " << var << "[] = {\n";
  for (size_t i = 0; i < items.size(); ++i)
    o << "    {" << NameFields(items[i].name) << ", &" << prefix << i << "},\n";
  o << "};\n";
}

}  // namespace

std::string EmitCpp(const Resources &res, const std::string &symbol) {
  std::ostringstream o;
  o << "// Compiled resources, written by bsrc. Do not edit: change the resource script.\n"
    << "#include \"bsplatform/resources.h\"\n\nnamespace {\n\n";

  if (!res.strings.empty()) {
    o << "const BsStringResource kStrings[] = {\n";
    for (const auto &entry : res.strings)
      o << "    {" << entry.first << ", " << entry.second.text.size() << ", " << Literal(entry.second.text) << "},\n";
    o << "};\n\n";
  }

  for (size_t d = 0; d < res.dialogs.size(); ++d) {
    const Dialog &dlg = res.dialogs[d];
    std::string items = "kDialog" + std::to_string(d) + "Items";
    if (!dlg.items.empty()) {
      o << "const BsDialogItem " << items << "[] = {\n";
      for (const DialogItem &it : dlg.items) {
        o << "    {" << Hex(it.style) << ", " << Hex(it.exStyle) << ", " << it.helpId << "u, " << it.x << ", " << it.y
          << ", " << it.cx << ", " << it.cy << ", " << it.id << "u, " << Literal(it.className) << ", "
          << (it.textIsId ? "nullptr" : Literal(it.text)) << ", " << it.textId << "},\n";
      }
      o << "};\n";
    }
    o << "const BsDialogTemplate kDialog" << d << " = {" << (dlg.extended ? "TRUE" : "FALSE") << ", "
      << Hex(dlg.style) << ", " << Hex(dlg.exStyle) << ", " << dlg.helpId << "u, " << dlg.x << ", " << dlg.y << ", "
      << dlg.cx << ", " << dlg.cy << ", " << Literal(dlg.caption) << ", "
      << (dlg.hasClass ? Literal(dlg.className) : "nullptr") << ", "
      << (dlg.hasMenu && !dlg.menu.isId ? Literal(dlg.menu.name) : "nullptr") << ", "
      << (dlg.hasMenu && dlg.menu.isId ? dlg.menu.id : 0) << ", "
      << (dlg.hasFont ? Literal(dlg.fontName) : "nullptr") << ", " << dlg.pointSize << ", " << dlg.weight << ", "
      << static_cast<unsigned>(dlg.italic) << ", " << static_cast<unsigned>(dlg.charset) << ", "
      << dlg.items.size() << ", " << (dlg.items.empty() ? "nullptr" : items) << "};\n\n";
  }

  for (size_t m = 0; m < res.menus.size(); ++m) {
    const Menu &menu = res.menus[m];
    std::string items = menu.items.empty() ? "nullptr" : MenuLevel(o, menu.items, "kMenu" + std::to_string(m) + "Items");
    o << "const BsMenuTemplate kMenu" << m << " = {" << (menu.extended ? "TRUE" : "FALSE") << ", " << menu.helpId
      << "u, " << menu.items.size() << ", " << items << "};\n\n";
  }

  for (size_t g = 0; g < res.icons.size(); ++g) {
    const IconGroup &group = res.icons[g];
    for (size_t i = 0; i < group.images.size(); ++i)
      Bytes(o, "kIcon" + std::to_string(g) + "Image" + std::to_string(i), group.images[i].data);
    o << "const BsIconImage kIcon" << g << "Images[] = {\n";
    for (size_t i = 0; i < group.images.size(); ++i) {
      const IconImage &img = group.images[i];
      o << "    {" << static_cast<unsigned>(img.width) << ", " << static_cast<unsigned>(img.height) << ", "
        << static_cast<unsigned>(img.colorCount) << ", " << img.planes << ", " << img.bitCount << ", "
        << img.data.size() << ", kIcon" << g << "Image" << i << "},\n";
    }
    o << "};\n";
    o << "const BsIconGroup kIcon" << g << " = {" << group.images.size() << ", kIcon" << g << "Images};\n\n";
  }

  for (size_t b = 0; b < res.bitmaps.size(); ++b) {
    const Bitmap &bmp = res.bitmaps[b];
    Bytes(o, "kBitmap" + std::to_string(b) + "Bits", bmp.data);
    o << "const BsBitmap kBitmap" << b << " = {" << bmp.width << ", " << bmp.height << ", " << bmp.bitCount << ", "
      << bmp.data.size() << ", kBitmap" << b << "Bits};\n\n";
  }

  NamedTable(o, "kDialogs", res.dialogs, "kDialog");
  NamedTable(o, "kMenus", res.menus, "kMenu");
  NamedTable(o, "kIcons", res.icons, "kIcon");
  NamedTable(o, "kBitmaps", res.bitmaps, "kBitmap");

  auto field = [](size_t n, const char *var) { return std::to_string(n) + ", " + (n ? var : "nullptr"); };
  o << "\nconst BsResourceTable kTable = {\n    BS_RESOURCE_TABLE_VERSION,\n"
    << "    " << field(res.strings.size(), "kStrings") << ",\n"
    << "    " << field(res.dialogs.size(), "kDialogs") << ",\n"
    << "    " << field(res.menus.size(), "kMenus") << ",\n"
    << "    " << field(res.icons.size(), "kIcons") << ",\n"
    << "    " << field(res.bitmaps.size(), "kBitmaps") << ",\n};\n\n"
    << "}  // namespace\n\n"
    << "extern \"C\" __attribute__((visibility(\"default\"))) const BsResourceTable *" << symbol << "(void) {\n"
    << "  return &kTable;\n}\n";
  return o.str();
}

}  // namespace bsrc
