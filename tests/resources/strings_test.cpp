// LoadStringA over the module's string table (linked into this program), and the
// resources of a separately loaded module found through its handle.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bsplatform/convert.h"
#include "bsplatform/resources.h"
#include "resources/resource.h"
#include "tests/resources/sample.h"

namespace {

// Fills the buffer with 0x7F first, so the check at index n passes only if the call itself wrote
// the closing NUL there. The text comes back without that NUL. A missing id and an empty string
// both come back as "", so callers that must tell them apart read GetLastError afterwards.
std::string Load(HINSTANCE module, UINT id, int room = 1024) {
  std::string buf(static_cast<size_t>(room), '\x7f');
  int n = LoadStringA(module, id, buf.data(), room);
  EXPECT_GE(n, 0);
  EXPECT_EQ(buf[static_cast<size_t>(n)], '\0');
  return buf.substr(0, static_cast<size_t>(n));
}

TEST(LoadString, CopiesAtMostTheRoomLessOneAndANul) {
  // "Name" has four characters: room 4 leaves space for "Nam" and the NUL, room 5 is the first
  // that holds it whole, and larger rooms must not raise the returned count.
  struct Case {
    int room;
    int count;
    const char *text;
  } cases[] = {{1, 0, ""}, {2, 1, "N"}, {4, 3, "Nam"}, {5, 4, "Name"}, {6, 4, "Name"}, {300, 4, "Name"}};
  for (const Case &c : cases) {
    // The array must stay larger than the largest room in the table (300), because buf[c.room] is
    // read as a guard byte just past the space the call was given.
    char buf[400];
    std::memset(buf, 'x', sizeof buf);
    SetLastError(0);
    EXPECT_EQ(LoadStringA(nullptr, IDS_COLUMN_NAME, buf, c.room), c.count) << c.room;
    EXPECT_STREQ(buf, c.text) << c.room;
    EXPECT_EQ(buf[c.room], 'x') << "nothing is written past the room " << c.room;
  }
}

// Clears the last error before each call, so a code left by an earlier call cannot satisfy the
// next check. The buffer starts with text, so finding it empty proves that a failed lookup still
// writes a NUL.
TEST(LoadString, MissingIdsAndBadArguments) {
  char buf[16] = "unchanged";
  SetLastError(0);
  EXPECT_EQ(LoadStringA(nullptr, 10, buf, sizeof buf), 0);  // 10 is not in the table
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_STREQ(buf, "");
  SetLastError(0);
  // The low 16 bits of this id equal a valid one; a lookup that cut the id to 16 bits would return
  // "Name" and 4 instead of failing.
  EXPECT_EQ(LoadStringA(nullptr, 0x10000 + IDS_COLUMN_NAME, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // The read-only-pointer form of the wide call does not exist for the ANSI one.
  SetLastError(0);
  EXPECT_EQ(LoadStringA(nullptr, IDS_COLUMN_NAME, buf, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  // The room of 10 is valid, so the null buffer alone must cause the refusal.
  EXPECT_EQ(LoadStringA(nullptr, IDS_COLUMN_NAME, nullptr, 10), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The list has gaps (10, 13, 22 to 25, 44 and others), so a new string must be added here as well:
// the first check proves that each listed id has text, and the count then rules out extras. An
// entry with empty text would fail like a missing one.
TEST(StringTable, EveryIdIsPresent) {
  const UINT ids[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 14, 15, 16, 17, 18, 19, 20,
                      21, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42,
                      43, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61,
                      62, 63, 64, 65, 66, 69, 70, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 91,
                      // the system's own additions
                      92, 93, 94, 95, 96, 97, 98};
  for (UINT id : ids) EXPECT_FALSE(Load(nullptr, id).empty()) << id;
  const BsResourceTable *table = BsResourcesOf(nullptr);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->stringCount, std::size(ids)) << "no id beyond the known ones";
}

// Compares byte for byte, so the spaces in " Of " and the line breaks count. The insert %1!s! must
// come back unexpanded, as loading does no formatting.
TEST(StringTable, TextsAreExact) {
  struct Case {
    UINT id;
    const char *text;
  } cases[] = {
      {IDS_COLUMN_CRC32, "CRC-32"},
      {IDS_COUNTER_OF, " Of "},
      {IDS_ABORT_WAIT, "( Wait )"},
      {IDS_PROGRESS_COPYING, "Copying files to their final destination...."},
      {IDS_BROWSE_TITLE, "Select a destitnation to extract to."},
      {IDS_INVALIDPATH_TEXT, "The path %1!s! does not exist."},
      {IDS_HELP_EXTRACTHERE, "Same as \"Extract To Path\", but path defaults to this folder"},
      {IDS_NOVIEWER_TEXT,
       "This type of file does not have an association set up, and you\nhave selected \"No Default Viewer\" in "
       "your BundleScope\npreferences.  Therefore, the file cannot be run."},
      {IDS_VIEWERFAILED_TEXT,
       "BundleScope was unable to start your default viewer to view this\nfile (which is not of an associated "
       "filetype).  Check your \nBundleScope options to ensure a valid default viewer is specified."},
      {IDS_NOPROGRAM_TITLE, "Can't Find Program"},
      {IDS_HELP_COPY, "Copies the selected items to the clipboard.  Use Paste to put them in the new location."},
      {IDS_ARCHIVE_ROOT, "(Archive Root Directory)"},
      {IDS_YES, "Yes"},
      {IDS_NO, "No"},
      {IDS_PROGRESS_COMPRESSING, "Compressing..."},
      {IDS_HELP_OPEN, "Open"},
      {IDS_METHOD_TOKENIZED, "Tokenized"},
  };
  for (const Case &c : cases) EXPECT_EQ(Load(nullptr, c.id), c.text) << c.id;
  // The message texts fit the buffers the message routine loads them into.
  for (UINT id = 0; id < 100; ++id) EXPECT_LT(Load(nullptr, id).size(), 260u) << id;
}

// The sample module of this folder, loaded as the shell loads the system's module.
class SampleModule : public ::testing::Test {
 protected:
  // LoadLibraryA takes a Win32 path, hence the conversion. A failed assertion here makes the test
  // framework skip the test body but still run TearDown, which therefore checks the handle for
  // null.
  void SetUp() override {
    module_ = LoadLibraryA(bsplatform::PosixToWin32Path(BS_SAMPLE_MODULE).c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

// Id 1 exists in both modules with different texts, which shows that the handle picks the table.
// The last lookup must fail rather than fall back to the main program's strings.
TEST_F(SampleModule, EachModuleAnswersForItsOwnStrings) {
  EXPECT_EQ(Load(module_, 1), "module string one");
  EXPECT_EQ(Load(nullptr, 1), "Name");
  EXPECT_EQ(Load(module_, IDS_PLAIN), "plain");
  EXPECT_EQ(Load(module_, IDS_ESCAPES), "tab\there \"quoted\" \"too\" back\\slash\nline");
  EXPECT_EQ(Load(module_, IDS_JOINED), "joined from three");
  SetLastError(0);
  EXPECT_EQ(Load(module_, IDS_COLUMN_LENGTH), "");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(SampleModule, TruncationNeverSplitsACharacter) {
  // The literal is broken before "e" because a hex escape would otherwise take that letter as
  // another digit. The text is 11 bytes long: 2 for "Gr", 2 each for the next two letters, 2 for
  // "e " and 3 for the euro sign.
  const std::string full = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac";  // "Grüße €"
  EXPECT_EQ(Load(module_, IDS_UTF8), full);
  EXPECT_EQ(Load(module_, IDS_UTF8, 4), "Gr");            // "ü" needs bytes 3 and 4
  EXPECT_EQ(Load(module_, IDS_UTF8, 5), "Gr\xc3\xbc");
  // Room 11 leaves 10 bytes for text, but the euro sign would end at byte 11, so the cut falls
  // back to 8 bytes.
  EXPECT_EQ(Load(module_, IDS_UTF8, 11), "Gr\xc3\xbc\xc3\x9f" "e ");  // the euro sign needs 3
  EXPECT_EQ(Load(module_, IDS_UTF8, static_cast<int>(full.size()) + 1), full);
}

TEST_F(SampleModule, DialogTemplate) {
  const BsDialogTemplate *d = BsFindDialog(module_, MAKEINTRESOURCEA(IDD_SAMPLE));
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->extended);
  EXPECT_EQ(d->style, 0x80u | 0x800u | 0x80000000u | 0x00C00000u | 0x00080000u | 0x40u);
  EXPECT_EQ(d->exStyle, 0x80u);
  EXPECT_STREQ(d->caption, "Sample \"Dialog\"");
  EXPECT_STREQ(d->fontName, "MS Sans Serif");
  EXPECT_EQ(d->pointSize, 8);
  EXPECT_EQ(d->x, 10);
  EXPECT_EQ(d->cy, 100);
  // Stops the test on a wrong count, since the checks below index items 0 to 8.
  ASSERT_EQ(d->itemCount, 9u);
  EXPECT_STREQ(d->items[0].className, "BUTTON");
  EXPECT_EQ(d->items[0].id, static_cast<DWORD>(IDOK));
  EXPECT_EQ(d->items[0].style, 0x50010001u);
  EXPECT_EQ(d->items[1].style, 0x50000000u);  // NOT WS_TABSTOP
  // This is -1 held in a DWORD; the id must keep all 32 bits and not shrink to 0xFFFF.
  EXPECT_EQ(d->items[2].id, 0xFFFFFFFFu);
  EXPECT_EQ(d->items[5].style, 0x50810000u | 0x80u | 0x20u);
  EXPECT_STREQ(d->items[6].className, "msctls_progress32");
  EXPECT_EQ(d->items[6].id, static_cast<DWORD>(IDC_BAR));
  // An item may name a resource by number in place of text: text is then null and textId holds the
  // number, so code reading text must allow for null.
  EXPECT_EQ(d->items[7].text, nullptr);
  EXPECT_EQ(d->items[7].textId, IDI_SAMPLE);
  EXPECT_STREQ(d->items[8].text, "Right");
  EXPECT_EQ(d->items[8].cx, 30);
  // Names: "#200" is the id, a missing one sets the error.
  EXPECT_EQ(BsFindDialog(module_, "#200"), d);
  SetLastError(0);
  EXPECT_EQ(BsFindDialog(module_, MAKEINTRESOURCEA(201)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(BsFindDialog(nullptr, MAKEINTRESOURCEA(IDD_SAMPLE)), nullptr) << "the main program has no such dialog";
}

TEST_F(SampleModule, MenuIconAndBitmap) {
  const BsMenuTemplate *m = BsFindMenu(module_, MAKEINTRESOURCEA(IDR_SAMPLE));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->extended);
  ASSERT_EQ(m->itemCount, 1u);
  const BsMenuItem &popup = m->items[0];
  EXPECT_TRUE(popup.popup);
  EXPECT_STREQ(popup.text, "&Sample");
  // A popup can carry an id of its own in the extended menu format, next to its children.
  EXPECT_EQ(popup.id, static_cast<DWORD>(IDM_POPUP));
  ASSERT_EQ(popup.childCount, 3u);
  EXPECT_EQ(popup.children[0].id, static_cast<DWORD>(IDM_FIRST));
  EXPECT_EQ(popup.children[1].type, 0x800u);
  EXPECT_STREQ(popup.children[2].text, "&Second\tCtrl+S");
  EXPECT_EQ(popup.children[2].state, 0x1000u | 0x8u);

  const BsIconGroup *icon = BsFindIconGroup(module_, MAKEINTRESOURCEA(IDI_SAMPLE));
  ASSERT_NE(icon, nullptr);
  // Lookup by position and by id must yield the same object; position 1 is past the only group and
  // gives null.
  EXPECT_EQ(BsIconGroupAt(module_, 0), icon);
  EXPECT_EQ(BsIconGroupAt(module_, 1), nullptr);
  ASSERT_EQ(icon->imageCount, 1u);
  EXPECT_EQ(icon->images[0].width, 16);
  EXPECT_EQ(icon->images[0].bitCount, 4);
  // 40 bytes of header, 64 for 16 palette colours, 128 for 16 rows of 8 bytes at 4 bits a pixel,
  // and 64 for the 1-bit mask with rows padded to 4 bytes make 296.
  ASSERT_EQ(icon->images[0].size, 296u);
  DWORD headerSize;
  std::memcpy(&headerSize, icon->images[0].data, 4);
  EXPECT_EQ(headerSize, 40u);

  const BsBitmap *bmp = BsFindBitmap(module_, MAKEINTRESOURCEA(IDB_SAMPLE));
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->width, 3);
  EXPECT_EQ(bmp->height, 2);
  EXPECT_EQ(bmp->bitCount, 24);
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 3 bytes take 12, so two rows take 24,
  // and with the 40-byte header that is 64. No file header precedes it, so pixels start at offset
  // 40.
  ASSERT_EQ(bmp->size, 64u);
  EXPECT_EQ(bmp->data[40], 0x00);
  EXPECT_EQ(bmp->data[42], 0xFF);  // first pixel: blue, green, red = pure red

  SetLastError(0);
  EXPECT_EQ(BsFindBitmap(nullptr, MAKEINTRESOURCEA(IDB_SAMPLE)), nullptr);
  DWORD err = GetLastError();
  // Either code is accepted, so the test holds whether the main program has no bitmaps at all or
  // merely lacks this one.
  EXPECT_TRUE(err == ERROR_RESOURCE_TYPE_NOT_FOUND || err == ERROR_RESOURCE_NAME_NOT_FOUND) << err;
}

}  // namespace
