// The view callback's messages and the item formatters, on identifiers built for the case.
#include <gtest/gtest.h>

#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "archive/itemid.h"
#include "archive/settings.h"
#include "common/shellalloc.h"
#include "folder/formatters.h"
#include "folder/viewcallback.h"
#include "common/globals.h"

namespace bstest {
namespace {

// Lets a unique_ptr own an identifier list: the memory goes back through ShellFree, not delete. A
// unique_ptr skips its deleter for null, so an identifier that failed to build needs no special
// handling.
struct ItemDeleter {
  void operator()(ITEMIDLIST *p) const { ShellFree(p); }
};
using Item = std::unique_ptr<ITEMIDLIST, ItemDeleter>;

// The defaults describe an ordinary deflated file, so a test sets only the fields its column reads
// and the rest stay valid.
struct Fields {
  const char *name = "file.txt";
  const char *folder = "";
  DWORD original = 0;
  DWORD packed = 0;
  DWORD method = 8;
  DWORD crc = 0;
  DWORD attributes = 0x20;
  const char *date = "01/02/26 03:04";
};

// The last argument, the member's index, is fixed at 0 here. A test that needs another index calls
// BuildArchiveItemId itself, as IndexFormatter does.
Item Build(const Fields &f) {
  return Item(BuildArchiveItemId(f.name, f.folder, f.original, f.packed, f.method, f.crc, f.attributes, f.date, 0));
}

// The column travels as the message's first parameter and the record's address as its second. A
// null pidl asks for the column's header, a real one for that item's cell. Only info.pidl is set
// here, so values the caller planted in the other fields show whether the callback wrote them.
HRESULT Details(LPCITEMIDLIST pidl, UINT column, DETAILSINFO &info) {
  info.pidl = pidl;
  return FolderViewCallback(nullptr, nullptr, nullptr, VIEWCB_GETDETAILSOF, column, reinterpret_cast<LPARAM>(&info));
}

// Returns one cell's text as a std::string copy, since the record holding it dies with the call.
// The 77s are markers that must survive. The checks are EXPECT_ because gtest's ASSERT_ macros
// need a function returning void.
std::string Cell(const Fields &f, UINT column) {
  Item item = Build(f);
  EXPECT_TRUE(item);
  DETAILSINFO info{};
  info.fmt = 77;
  info.cxChar = 77;
  EXPECT_EQ(Details(item.get(), column, info), S_OK);
  EXPECT_EQ(info.str.uType, static_cast<UINT>(STRRET_CSTR));
  EXPECT_EQ(info.fmt, 77) << "cells leave the alignment alone";
  EXPECT_EQ(info.cxChar, 77) << "cells leave the width alone";
  return info.str.cStr;
}

TEST(ViewColumns, HeadersWidthsAndAlignment) {
  struct Column {
    const char *header;
    int width;
  } columns[] = {{"Name", 20},  {"Type", 15}, {"Length", 10}, {"Encrypted", 8}, {"Method", 10},
                 {"Size", 8},   {"Ratio", 6}, {"Date", 25},   {"CRC-32", 18}};
  for (UINT i = 0; i < 9; i++) {
    DETAILSINFO info{};
    // Starts nonzero so that the 0 expected below proves the callback wrote the alignment.
    info.fmt = 5;
    ASSERT_EQ(Details(nullptr, i, info), S_OK) << i;
    EXPECT_STREQ(info.str.cStr, columns[i].header) << i;
    EXPECT_EQ(info.cxChar, columns[i].width) << i;
    EXPECT_EQ(info.fmt, 0) << i;
    EXPECT_EQ(info.str.uType, static_cast<UINT>(STRRET_CSTR));
  }
  // Column 9 and above: refused, the record untouched.
  for (UINT column : {9u, 10u, 0xFFFFu}) {
    DETAILSINFO info{};
    info.fmt = 5;
    info.cxChar = 6;
    // A successful call would change this to STRRET_CSTR, so finding STRRET_WSTR afterwards shows
    // that the refusal came before any write.
    info.str.uType = STRRET_WSTR;
    EXPECT_EQ(Details(nullptr, column, info), E_INVALIDARG) << column;
    EXPECT_EQ(info.fmt, 5);
    EXPECT_EQ(info.cxChar, 6);
    EXPECT_EQ(info.str.uType, static_cast<UINT>(STRRET_WSTR));
  }
}

// The ratio is the share saved, 100 - packed * 100 / original: for 1000 and 250 that is 100 - 25 =
// 75%. It goes negative when packing made the member larger. With 50000000 packed the product is
// 5000000000; cut to 32 bits it would be 705032704 and the cell would read 97%.
TEST(ViewColumns, RatioCases) {
  struct Case {
    DWORD original, packed;
    const char *text;
  } cases[] = {
      {0, 0, "0%"},
      {0, 5, "0%"},  // nothing to save on an empty member
      {1000, 250, "75%"},
      {100, 120, "-20%"},
      {200000000, 50000000, "75%"},  // the product does not fit 32 bits
      {4000000000u, 4000000000u, "0%"},
      {3, 1, "67%"},  // integer quotient: 100 - 33
      {1, 4000000000u, "-399999999900%"},
  };
  for (const Case &c : cases) {
    Fields f;
    f.original = c.original;
    f.packed = c.packed;
    EXPECT_EQ(Cell(f, 6), c.text) << c.original << "/" << c.packed;
  }
}

TEST(ViewColumns, MethodNames) {
  const char *names[] = {"Stored",   "Shrunk",    "Reduced",  "Reduced",   "Reduced", "Reduced", "Imploded",
                         "Tokenized", "Deflated", "Deflate64", "Unknown", "Unknown", "BZip2",   "Unknown",
                         "LZMA",     "Unknown"};
  // The array index is the method number, so the order of names matters: 2 to 5 share "Reduced",
  // and the gaps at 10, 11, 13 and 15 are "Unknown".
  for (DWORD method = 0; method < std::size(names); method++) {
    Fields f;
    f.method = method;
    EXPECT_EQ(Cell(f, 4), names[method]) << method;
  }
  for (DWORD method : {93u, 94u, 98u, 99u}) {
    Fields f;
    f.method = method;
    EXPECT_EQ(Cell(f, 4), method == 93 ? "Zstandard" : "Unknown") << method;
  }
  Fields f;
  // The largest DWORD must also reach "Unknown"; a lookup that took it as -1 or indexed a table
  // with it would read out of bounds.
  f.method = 0xFFFFFFFF;
  EXPECT_EQ(Cell(f, 4), "Unknown");
}

TEST(ViewColumns, SizesCrcEncryptedAndDate) {
  Fields f;
  f.original = 1234;
  f.packed = 567;
  f.crc = 255;
  EXPECT_EQ(Cell(f, 2), "567") << "Length is the packed size";
  EXPECT_EQ(Cell(f, 5), "1234") << "Size is the original size";
  // The CRC is padded to eight uppercase hex digits, so 255 keeps its leading zeros.
  EXPECT_EQ(Cell(f, 8), "000000FF");
  f.crc = 0xDEADBEEF;
  EXPECT_EQ(Cell(f, 8), "DEADBEEF");
  // Sizes of 2 GiB and more are shown as the unsigned numbers they are.
  f.original = 3000000000u;
  // Read as a signed 32-bit number, this size would show as -1294967296.
  EXPECT_EQ(Cell(f, 5), "3000000000");
  EXPECT_EQ(Cell(f, 7), "01/02/26 03:04");
  f.date = "123456789012345";  // the longest date the identifier holds
  EXPECT_EQ(Cell(f, 7), "123456789012345");
  // Only bit 0x8000 decides the Encrypted column. 0x7FFF sets every bit below it and must still
  // give "No".
  for (DWORD attributes : {0x0u, 0x20u, 0x7FFFu, 0x10u}) {
    f.attributes = attributes;
    EXPECT_EQ(Cell(f, 3), "No") << attributes;
    f.attributes = attributes | 0x8000;
    EXPECT_EQ(Cell(f, 3), "Yes") << attributes;
  }
  EXPECT_EQ(Cell(f, 0), "(Error!)") << "the view takes names from GetDisplayNameOf";
}

// Expected names are asked of the shell at run time, so the test does not depend on the system's
// language or registered types. SHGFI_USEFILEATTRIBUTES makes the shell go by name and attributes,
// so the files need not exist.
TEST(ViewColumns, TypeNamesComeFromTheShell) {
  auto shellType = [](const char *name, DWORD attributes) {
    SHFILEINFOA sfi{};
    SHGetFileInfoA(name, attributes, &sfi, sizeof(sfi), SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES);
    return std::string(sfi.szTypeName);
  };
  Fields folder;
  folder.name = "docs";
  folder.attributes = ARCHIVE_ATTR_FOLDER;
  std::string folderType = shellType("docs", FILE_ATTRIBUTE_DIRECTORY);
  // Without this, two failed lookups would compare equal as empty strings.
  ASSERT_FALSE(folderType.empty());
  EXPECT_EQ(Cell(folder, 1), folderType);
  Fields text;
  text.name = "notes.txt";
  EXPECT_EQ(Cell(text, 1), shellType("notes.txt", 0x20));
  EXPECT_NE(Cell(text, 1), folderType);
}

TEST(ViewColumns, IndexFormatter) {
  Item item(BuildArchiveItemId("a", "", 0, 0, 0, 0, 0, "", 4321));
  char text[MAX_PATH];
  FormatIndex(AsArchiveItem(item.get()), text, sizeof(text));
  EXPECT_STREQ(text, "4321");
  // A small buffer gets what fits and a NUL.
  char small[3] = "xx";
  // The size passed counts the NUL, so three bytes hold two digits of 4321.
  FormatIndex(AsArchiveItem(item.get()), small, sizeof(small));
  EXPECT_STREQ(small, "43");
}

TEST(ViewCallback, OtherMessages) {
  EXPECT_EQ(FolderViewCallback(nullptr, nullptr, nullptr, VIEWCB_BACKGROUNDENUM, 0, 0), S_OK);
  for (UINT message : {0u, 3u, 22u, 24u, 33u, 35u, 99u})
    EXPECT_EQ(FolderViewCallback(nullptr, nullptr, nullptr, message, 0, 0), E_FAIL) << message;
  // 101, 103, 104 and 106 are the menu's commands, and these are numbers around them. The last is
  // 104 with the menu offset still added: the callback expects the offset already removed.
  for (UINT command : {0u, 100u, 102u, 105u, 107u, 0x7000u + 104u})
    EXPECT_EQ(FolderViewCallback(nullptr, nullptr, nullptr, VIEWCB_INVOKECOMMAND, command, 0), E_UNEXPECTED)
        << command;
}

TEST(ViewCallback, MergesTheViewMenuWithTheViewsOffset) {
  // A zeroed record has no menu to merge into, and the callback still reports success.
  QCMINFO none{};
  EXPECT_EQ(FolderViewCallback(nullptr, nullptr, nullptr, VIEWCB_MERGEMENU, 0, reinterpret_cast<LPARAM>(&none)),
            S_OK);
  HMENU bar = CreateMenu();
  ASSERT_TRUE(bar);
  AppendMenuA(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), "&File");
  AppendMenuA(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), "&Help");
  QCMINFO info{};
  info.hmenu = bar;
  // Position 1 puts the new popup between File and Help.
  info.indexMenu = 1;
  info.idCmdFirst = 0x7000;
  info.idCmdLast = 0x7FFF;
  EXPECT_EQ(FolderViewCallback(nullptr, nullptr, nullptr, VIEWCB_MERGEMENU, 0, reinterpret_cast<LPARAM>(&info)),
            S_OK);
  ASSERT_EQ(GetMenuItemCount(bar), 3);
  char text[64] = "";
  GetMenuStringA(bar, 1, text, sizeof(text), MF_BYPOSITION);
  EXPECT_STREQ(text, "BundleScope");
  HMENU popup = GetSubMenu(bar, 1);
  ASSERT_TRUE(popup);
  std::vector<UINT> ids;
  for (int i = 0; i < GetMenuItemCount(popup); i++) ids.push_back(GetMenuItemID(popup, i));
  // Each identifier is idCmdFirst plus the command's own number, such as 0x7000 + 101 = 0x7065.
  // The comparison also fixes the order of the entries, which is not numeric.
  EXPECT_EQ(ids, (std::vector<UINT>{0x7000 + 101, 0x7000 + 104, 0x7000 + 106, 0x7000 + 103}));
  // Destroying the bar destroys its popups too, so they are not freed separately.
  DestroyMenu(bar);
}

TEST(ViewCallback, ColumnStateStreamOverTheSettingsValue) {
  IStream *stream = nullptr;
  ASSERT_EQ(FolderViewCallback(nullptr, nullptr, nullptr, VIEWCB_GETCOLSAVESTREAM, STGM_WRITE,
                               reinterpret_cast<LPARAM>(&stream)),
            S_OK);
  ASSERT_TRUE(stream);
  const char state[] = "columns";
  ULONG written = 0;
  EXPECT_EQ(stream->Write(state, sizeof(state), &written), S_OK);
  // Released before the registry is read, because a registry stream may store its data only on
  // release.
  stream->Release();
  BYTE value[64] = {};
  DWORD type = 0, size = sizeof(value);
  HKEY hkey = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, 0, KEY_READ, &hkey), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(hkey, "DetailsColumnNames", nullptr, &type, value, &size), ERROR_SUCCESS);
  RegCloseKey(hkey);
  // The size is 8, the seven letters and the NUL, which lets the value be compared as a string
  // below.
  EXPECT_EQ(size, sizeof(state));
  EXPECT_STREQ(reinterpret_cast<const char *>(value), state);
  EXPECT_EQ(FolderViewCallback(nullptr, nullptr, nullptr, VIEWCB_GETCOLSAVESTREAM, STGM_READ, 0), E_INVALIDARG);
}

TEST(ViewCallback, HelpFileBesideTheModule) {
  char module[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(g_hInstance, module, sizeof(module)), 0u);
  std::string expected(module);
  expected = expected.substr(0, expected.find_last_of('\\')) + "\\bundlescope.hlp";
  char help[MAX_PATH];
  ASSERT_TRUE(GetHelpFilePath(help, sizeof(help)));
  EXPECT_EQ(std::string(help), expected);
  char tiny[4];
  // Four bytes cannot hold the path, and the call must report failure instead of returning a
  // shortened one.
  EXPECT_FALSE(GetHelpFilePath(tiny, sizeof(tiny)));
}

TEST(ModuleState, SetUpByTheLoadCode) {
  EXPECT_STREQ(g_szYes, "Yes");
  EXPECT_STREQ(g_szNo, "No");
  // Registering a clipboard format gives 0 on failure. The names read back below show that each
  // identifier belongs to the right format.
  EXPECT_NE(g_cfIDList, 0);
  EXPECT_NE(g_cfFileGroupDescriptor, 0);
  EXPECT_NE(g_cfFileContents, 0);
  char name[64] = "";
  GetClipboardFormatNameA(g_cfIDList, name, sizeof(name));
  EXPECT_STREQ(name, "Shell IDList Array");
  GetClipboardFormatNameA(g_cfFileGroupDescriptor, name, sizeof(name));
  EXPECT_STREQ(name, "FileGroupDescriptor");
  GetClipboardFormatNameA(g_cfFileContents, name, sizeof(name));
  EXPECT_STREQ(name, "FileContents");
  EXPECT_TRUE(g_pMalloc);
  EXPECT_TRUE(g_hkeySettings);
  EXPECT_TRUE(g_shell.pfnMergeMenus && g_shell.pfnOpenRegStream && g_shell.pfnViewCreated && g_shell.pfnCreateView);
}

}  // namespace
}  // namespace bstest
