// The member property sheet: its one read-only page with the values of a file, a folder and
// the edge values, and the sheet's buttons.
#include <shellapi.h>

#include "archive/itemid.h"
#include "commands/propertiespage.h"
#include "resources/resource.h"
#include "tests/commands/extract/fixture.h"

namespace bstest {
namespace {

using bsplatform::DeskWindow;
using PropertiesPageTest = DeskTest;

// With SHGFI_USEFILEATTRIBUTES the shell works from the name and attributes alone, so no file of
// that name has to exist. A failed query gives "", which a test has to rule out itself before
// comparing types.
std::string ShellTypeName(const char *name, DWORD attributes) {
  SHFILEINFOA sfi;
  memset(&sfi, 0, sizeof(sfi));
  if (!SHGetFileInfoA(name, attributes, &sfi, sizeof(sfi), SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES)) return "";
  return sfi.szTypeName;
}

struct Expected {
  std::string name, type, location, size, date, crc, index, method, packed;
  int readOnly, hidden, system;
};

void ExpectPage(DeskWindow &w, const Expected &e) {
  EXPECT_EQ(w.Title(), "ZIP Item Properties");
  EXPECT_EQ(w.Pages(), std::vector<std::string>{"General"});
  // The texts are references into e, so the caller's Expected has to live until the sheet has
  // closed; the lambdas below capture it by reference for the same reason.
  struct Value {
    int id;
    const std::string &text;
  } values[] = {{IDC_PROP_NAME, e.name},         {IDC_PROP_TYPE, e.type},     {IDC_PROP_LOCATION, e.location},
                {IDC_PROP_ORIGINALSIZE, e.size}, {IDC_PROP_DATE, e.date},     {IDC_PROP_CRC32, e.crc},
                {IDC_PROP_INDEX, e.index},       {IDC_PROP_METHOD, e.method}, {IDC_PROP_PACKEDSIZE, e.packed}};
  for (const Value &v : values) EXPECT_EQ(w.Control(v.id)->text, v.text) << v.id;
  struct Box {
    int id, check;
  } boxes[] = {{IDC_PROP_READONLY, e.readOnly}, {IDC_PROP_HIDDEN, e.hidden}, {IDC_PROP_SYSTEM, e.system}};
  for (const Box &b : boxes) {
    EXPECT_EQ(w.Control(b.id)->check, b.check) << b.id;
    // The state is compared first, then that the box is disabled: a ticked box still has to be one
    // the person cannot change.
    EXPECT_FALSE(w.Control(b.id)->enabled) << "read-only: " << b.id;
  }
  // Only the buttons that close the sheet.
  EXPECT_TRUE(w.Control(IDOK).has_value());
  EXPECT_TRUE(w.Control(IDCANCEL).has_value());
  for (const auto &c : w.Controls()) EXPECT_NE(c.text, "&Apply");
}

TEST_F(PropertiesPageTest, AFileBelowAFolder) {
  // The sizes go in as original, then packed: 1234 is expected in the size field and 567 in the
  // packed one. Method 8 reads "Deflated", and the CRC keeps its leading zeros, eight digits in
  // all.
  LPITEMIDLIST pidl = BuildArchiveItemId("readme.txt", "docs/", 1234, 567, 8, 0x00C0FFEE,
                                         ARCHIVE_ATTR_READONLY | ARCHIVE_ATTR_HIDDEN, "18-Dec-26 11:05", 3);
  ASSERT_NE(pidl, nullptr);
  Expected e{"readme.txt", ShellTypeName("readme.txt", ARCHIVE_ATTR_READONLY | ARCHIVE_ATTR_HIDDEN), "docs/", "1234",
             "18-Dec-26 11:05", "00C0FFEE", "3", "Deflated", "567", BST_CHECKED, BST_CHECKED, BST_UNCHECKED};
  ASSERT_FALSE(e.type.empty());
  // The script has to be queued before ShowMemberProperties, because the sheet is answered while
  // that call is still running.
  desk.ExpectDialog("ZIP Item Properties").Do([&](DeskWindow &w) { ExpectPage(w, e); }).Click(IDOK);
  EXPECT_EQ(ShowMemberProperties(nullptr, nullptr, AsArchiveItem(pidl)), S_OK);
  CoTaskMemFree(pidl);
}

TEST_F(PropertiesPageTest, AnImpliedFolderAtTheRoot) {
  // An implied folder is given only a name and a path, so the remaining fields show defaults: date
  // "N/A", index 65535, sizes 0. The empty path is shown as the archive root.
  LPITEMIDLIST pidl = BuildImpliedFolderId("docs", "");
  ASSERT_NE(pidl, nullptr);
  Expected e{"docs", ShellTypeName("docs", ARCHIVE_ATTR_FOLDER), "(Archive Root Directory)", "0", "N/A", "00000000",
             "65535", "Stored", "0", BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED};
  desk.ExpectDialog("ZIP Item Properties").Do([&](DeskWindow &w) { ExpectPage(w, e); }).Click(IDCANCEL);
  EXPECT_EQ(ShowMemberProperties(nullptr, nullptr, AsArchiveItem(pidl)), S_OK);
  CoTaskMemFree(pidl);
}

TEST_F(PropertiesPageTest, EdgeValues) {
  // A method the table does not know, a size past 2 GiB, the system bit.
  LPITEMIDLIST pidl = BuildArchiveItemId("big.iso", "a/b/", 0xFFFFFFFFu, 3000000000u, 99, 0xFFFFFFFFu,
                                         ARCHIVE_ATTR_SYSTEM, "01-Jan-80 00:00", 65533);
  ASSERT_NE(pidl, nullptr);
  // Both sizes exceed 2147483647, so formatting them as signed would show -1 and -1294967296 here.
  Expected e{"big.iso",       ShellTypeName("big.iso", ARCHIVE_ATTR_SYSTEM), "a/b/", "4294967295", "01-Jan-80 00:00",
             "FFFFFFFF",      "65533", "Unknown", "3000000000", BST_UNCHECKED, BST_UNCHECKED, BST_CHECKED};
  desk.ExpectDialog("ZIP Item Properties").Do([&](DeskWindow &w) { ExpectPage(w, e); }).Close();
  EXPECT_EQ(ShowMemberProperties(nullptr, nullptr, AsArchiveItem(pidl)), S_OK);
  CoTaskMemFree(pidl);
  // A null item is refused before any sheet opens, so no dialog is scripted for this call.
  EXPECT_EQ(ShowMemberProperties(nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(PropertiesPageTest, AMemberPastTheSixteenBitIndexShowsItsPosition) {
  // 70000 does not fit in 16 bits and would come out as 4464 if cut to them.
  for (DWORD position : {65534u, 70000u}) {
    LPITEMIDLIST pidl = BuildArchiveItemId("late.txt", "", 1, 1, 8, 0, 0x20, "01-Jan-80 00:00", ARCHIVE_OVERFLOW_INDEX);
    ASSERT_NE(pidl, nullptr);
    // The item carries only the overflow mark as its index; the real position is stored separately
    // and must be set before the sheet reads it.
    SetItemExactPosition(reinterpret_cast<LPARCHIVEITEMID>(pidl), position);
    std::string shown;
    desk.ExpectDialog("ZIP Item Properties")
        .Do([&](DeskWindow &w) { shown = w.Control(IDC_PROP_INDEX)->text; })
        .Click(IDOK);
    EXPECT_EQ(ShowMemberProperties(nullptr, nullptr, AsArchiveItem(pidl)), S_OK);
    EXPECT_EQ(shown, std::to_string(position));
    CoTaskMemFree(pidl);
  }
}

}  // namespace
}  // namespace bstest
