// SHGetFileInfoA: type names from the MIME database (the tests' own, see shelltest.cpp),
// the folder type, the Win32 form for unknown extensions, display names and icon indexes.
#include "bsplatform/shell.h"
#include "shelltest.h"

using namespace shelltest;

namespace {

std::string TypeName(const std::string &name, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  SHFILEINFOA info{};
  EXPECT_NE(SHGetFileInfoA(name.c_str(), attributes, &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES),
            0u)
      << name;
  return info.szTypeName;
}

TEST(FileInfo, TypeNames) {
  struct Case {
    const char *name;
    DWORD attributes;
    const char *type;
  } cases[] = {
      {"notes.txt", FILE_ATTRIBUTE_NORMAL, "plain text document"},
      {"C:\\some\\where\\NOTES.TXT", FILE_ATTRIBUTE_ARCHIVE, "plain text document"},  // globs ignore case
      {"backup.tar.gz", FILE_ATTRIBUTE_NORMAL, "Tar archive (gzip-compressed)"},         // the longer glob wins
      {"log.gz", FILE_ATTRIBUTE_NORMAL, "Gzip archive"},
      {"README", FILE_ATTRIBUTE_NORMAL, "README document"},  // a literal, case-sensitive name
      {"readme", FILE_ATTRIBUTE_NORMAL, "File"},             // ... so not this one: no extension
      {"data.xyz", FILE_ATTRIBUTE_NORMAL, "XYZ File"},
      {"data.\xC3\xA9t\xC3\xA9", FILE_ATTRIBUTE_NORMAL, "\xC3\x89T\xC3\x89 File"},
      {"archive.zip", FILE_ATTRIBUTE_DIRECTORY, "folder"},  // the folder bit decides
      {"docs", FILE_ATTRIBUTE_DIRECTORY | 0x8000, "folder"},
      {"cartoon.ent", FILE_ATTRIBUTE_NORMAL, "Tom & Jerry \xE2\x98\xBA"},
      {"empty.noc", FILE_ATTRIBUTE_NORMAL, "NOC File"},  // a type without a comment
  };
  for (const Case &c : cases) EXPECT_EQ(TypeName(c.name, c.attributes), c.type) << c.name;
}

TEST(FileInfo, LongTypeNamesAreCutBetweenCharacters) {
  std::string name = TypeName("x.long");
  EXPECT_EQ(name.size(), 78u);  // 79 bytes of room, two-byte characters
  EXPECT_EQ(name.substr(0, 4), "\xC3\xA9\xC3\xA9");
}

TEST(FileInfo, DisplayNamesAndIcons) {
  SHFILEINFOA info{};
  DWORD_PTR list = SHGetFileInfoA("C:\\x\\y\\Report.txt", FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                                  SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES);
  EXPECT_EQ(list, reinterpret_cast<DWORD_PTR>(bsplatform::SystemImageList()));
  EXPECT_STREQ(info.szDisplayName, "Report.txt");
  int text = info.iIcon;

  struct Case {
    const char *name;
    DWORD attributes;
    UINT flags;
    const char *icon;
  } cases[] = {
      {"dir", FILE_ATTRIBUTE_DIRECTORY, 0, "folder"},
      {"dir", FILE_ATTRIBUTE_DIRECTORY, SHGFI_OPENICON, "folder-open"},
      {"a.zip", FILE_ATTRIBUTE_NORMAL, 0, "package-x-generic"},
      {"b.tar.gz", FILE_ATTRIBUTE_NORMAL, 0, "package-x-generic"},
      {"c.png", FILE_ATTRIBUTE_NORMAL, 0, "image-x-generic"},
      {"d.xyz", FILE_ATTRIBUTE_NORMAL, 0, "unknown"},
  };
  for (const Case &c : cases) {
    SHFILEINFOA i{};
    ASSERT_NE(SHGetFileInfoA(c.name, c.attributes, &i, sizeof i, SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | c.flags),
              0u);
    EXPECT_EQ(bsplatform::SystemIconName(i.iIcon), c.icon) << c.name;
  }
  SHFILEINFOA folder{};
  SHGetFileInfoA("dir", FILE_ATTRIBUTE_DIRECTORY, &folder, sizeof folder, SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES);
  EXPECT_EQ(folder.iIcon, 3);  // the closed folder, as in the Win32 list
  EXPECT_NE(text, folder.iIcon);
  EXPECT_EQ(bsplatform::SystemIconName(-1), "");

  // SHGFI_ICON hands out an icon of the caller's own, with the same index.
  SHFILEINFOA withIcon{};
  ASSERT_NE(SHGetFileInfoA("dir", FILE_ATTRIBUTE_DIRECTORY, &withIcon, sizeof withIcon,
                           SHGFI_ICON | SHGFI_USEFILEATTRIBUTES),
            0u);
  EXPECT_EQ(withIcon.iIcon, 3);
  ASSERT_NE(withIcon.hIcon, nullptr);
  EXPECT_TRUE(DestroyIcon(withIcon.hIcon));
}

class FileInfoOnDisk : public ShellTest {};

TEST_F(FileInfoOnDisk, AttributesComeFromTheFileUnlessGiven) {
  MakeDir("box.txt");  // a folder with a file's name
  MakeFile("plain.txt");
  SHFILEINFOA info{};
  ASSERT_NE(SHGetFileInfoA(Win("box.txt").c_str(), 0, &info, sizeof info, SHGFI_TYPENAME), 0u);
  EXPECT_STREQ(info.szTypeName, "folder");
  ASSERT_NE(SHGetFileInfoA(Win("plain.txt").c_str(), 0, &info, sizeof info, SHGFI_TYPENAME | SHGFI_DISPLAYNAME), 0u);
  EXPECT_STREQ(info.szTypeName, "plain text document");
  EXPECT_STREQ(info.szDisplayName, "plain.txt");
  EXPECT_EQ(SHGetFileInfoA(Win("missing.txt").c_str(), 0, &info, sizeof info, SHGFI_TYPENAME), 0u);
  // A list in place of a path.
  Pidl pidl(Parse(Win("plain.txt")));
  ASSERT_NE(SHGetFileInfoA(reinterpret_cast<LPCSTR>(pidl.p), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME), 0u);
  EXPECT_STREQ(info.szDisplayName, "plain.txt");
  EXPECT_EQ(SHGetFileInfoA(Win("plain.txt").c_str(), 0, &info, sizeof info - 1, SHGFI_TYPENAME), 0u);
}

}  // namespace
