// SHGetFileInfoA: type names from the MIME database (the tests' own, see shelltest.cpp),
// the folder type, the Win32 form for unknown extensions, display names and icon indexes.
#include <fnmatch.h>

#include <sstream>

#include "bsplatform/convert.h"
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

// Which glob decides a name's type: a literal name before any pattern, then the highest
// weight, then the longest pattern, then the first in the database; the answers the
// "*.ext" table gives for an extension are remembered, and must not stand in for the
// patterns that look at the rest of the name.
TEST(FileInfo, GlobOrder) {
  struct Case {
    const char *name;
    const char *type;
  } cases[] = {
      {"lib.so.1", "application/x-sharedlib"},
      {"lib.so.1.gz", "application/x-sharedlib"},  // a heavier other pattern beats *.gz
      {"lib.so", ""},
      {"notes.txt~", "application/x-trash"},
      {"page.1", "application/x-troff-man"},
      {"makefile.1", "application/x-troff-man"},  // weight 50 beats makefile.* at 10
      {"makefile.am", "text/x-makefile"},
      {"other.am", ""},
      {"makefile.am", "text/x-makefile"},  // asked again after other.am
      {"Makefile", "text/x-makefile"},     // a literal name, without regard to case
      {"main.c", "text/x-csrc"},
      {"MAIN.c", "text/x-csrc"},
      {"main.C", "text/x-c++src"},  // case-sensitive suffixes
      {"main.CC", ""},
      {"a.lt.hv", "application/x-heavy"},  // weight before length
      {"a.lt.hx", "text/x-long-other"},
      {"x.star", "text/x-literal"},  // a literal beats a heavier pattern
      {"X.STAR", "text/x-literal"},
      {"y.star", "application/x-star"},
      {"a.dup", "text/x-first"},  // a tie: the first in the database
      {"123.vdr", "video/mpeg"},
      {"12a.vdr", ""},
      {"a.ex", "application/x-classy"},
      {"a.fx", ""},
      {"a.nz", "text/x-bracket"},
      {"a.bz", ""},
      {"DATA.T\xC3\x84R", "application/x-umlaut"},  // folded beyond ASCII
      {"a.*q", "application/x-quoted"},
      {"a.xq", ""},
      {".txt", "text/plain"},
      {"archive.TAR.GZ", "application/x-compressed-tar"},
      {"noext", ""},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(bsplatform::MimeTypeOfName(c.name), c.type) << c.name;
}

// The indexed look-up gives what trying every glob of the database with fnmatch gives, for
// names made of many bases and extensions, in every case.
TEST(FileInfo, IndexedGlobsAgreeWithTryingEveryGlob) {
  struct Line {
    int weight;
    std::string type, pattern;
    bool cs, literal;
  };
  std::vector<Line> lines;
  std::istringstream in(std::string("50:text/plain:*.txt\n50:application/gzip:*.gz\n"
                                    "50:application/x-compressed-tar:*.tar.gz\n50:application/zip:*.zip\n"
                                    "60:text/x-readme:README:cs\n50:image/png:*.png\n40:application/x-long:*.long\n"
                                    "50:application/x-entity:*.ent\n50:application/x-nocomment:*.noc\n") +
                        shelltest::kGlobCases);
  std::string text;
  while (std::getline(in, text)) {
    size_t a = text.find(':'), b = text.find(':', a + 1), c = text.find(':', b + 1);
    Line l;
    l.weight = std::stoi(text.substr(0, a));
    l.type = text.substr(a + 1, b - a - 1);
    l.pattern = text.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
    l.cs = c != std::string::npos;
    if (!l.cs) l.pattern = bsplatform::FoldCase(l.pattern);
    l.literal = l.pattern.find_first_of("*?[") == std::string::npos;
    lines.push_back(l);
  }
  auto reference = [&](const std::string &name) {
    std::string folded = bsplatform::FoldCase(name);
    const Line *best = nullptr;
    for (const Line &l : lines) {
      const std::string &subject = l.cs ? name : folded;
      bool match = l.literal ? subject == l.pattern : fnmatch(l.pattern.c_str(), subject.c_str(), 0) == 0;
      if (!match) continue;
      if (!best || (l.literal && !best->literal) ||
          (l.literal == best->literal &&
           (l.weight > best->weight || (l.weight == best->weight && l.pattern.size() > best->pattern.size()))))
        best = &l;
    }
    return best ? best->type : std::string();
  };
  const char *bases[] = {"a", "Makefile", "makefile", "lib", "x", "README", "readme", "123", "data.lt", "b.so", ""};
  const char *exts[] = {"", ".txt", ".TXT", ".tar.gz", ".gz", ".so.3", ".so.x", ".1", ".0", ".c", ".C", ".hv",
                        ".lt.hv", ".star", ".dup", ".vdr", ".ex", ".5x", ".qz", ".cz", ".t\xC3\xA4r", ".T\xC3\x84R", "~",
                        ".lt.hq", ".*q", ".am", ".star~"};
  int checked = 0;
  for (int round = 0; round < 2; ++round) {  // the second round meets remembered answers
    for (const char *base : bases)
      for (const char *ext : exts) {
        std::string name = std::string(base) + ext;
        EXPECT_EQ(bsplatform::MimeTypeOfName(name), reference(name)) << name;
        ++checked;
      }
  }
  EXPECT_EQ(checked, 2 * 11 * 27);
}

TEST(FileInfo, LongTypeNamesAreCutBetweenCharacters) {
  std::string name = TypeName("x.long");
  EXPECT_EQ(name.size(), 78u);  // 79 bytes of room, two-byte characters
  EXPECT_EQ(name.substr(0, 4), "\xC3\xA9\xC3\xA9");
}

// With the attributes given, the name is the path's last part (either separator), a path
// that ends with a separator names itself, and the type name is that of the last part.
TEST(FileInfo, NamesAndTypesFromPathsWithTheAttributesGiven) {
  struct Case {
    const char *path;
    const char *name;
  } cases[] = {{"C:\\x\\y\\notes.txt", "notes.txt"}, {"x/y/notes.txt", "notes.txt"}, {"a\\b/notes.txt", "notes.txt"},
               {"notes.txt", "notes.txt"}, {"C:\\", "C:\\"}, {"dir/", "dir/"}, {"", ""}};
  for (const Case &c : cases) {
    SHFILEINFOA info{};
    ASSERT_NE(SHGetFileInfoA(c.path, FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                             SHGFI_DISPLAYNAME | SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES),
              0u)
        << c.path;
    EXPECT_STREQ(info.szDisplayName, c.name) << c.path;
    if (std::string(c.name) == "notes.txt") {
      EXPECT_EQ(std::string(info.szTypeName), TypeName("notes.txt")) << c.path;
    }
  }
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
