// Single-member extraction (the wrong-password retry, members past 65,534), deleting one
// entry, the entry's deletion pattern, and creating directory paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive/enumarchive.h"
#include "resources/resource.h"
#include "support.h"
#include "transfer/archiveops.h"
#include "transfer/memberextract.h"

namespace bstest {
namespace {

// A per-file progress callback that counts its calls in the int it is given.
int CALLBACK CountCall(LPCSTR, int, void *pContext) {
  // The context is the pointer the tests pass as the argument after the callback, so it must point
  // to a living int for the whole extraction.
  ++*static_cast<int *>(pContext);
  return 0;
}

// The scripted desk comes from the base class; a test here adds a temporary directory of its own,
// in which its archives and output folders lie.
class ArchiveOpsTest : public ScriptedDeskTest {
 protected:
  zt::TempDir dir_;
};

// The identifier of the member with this name anywhere in the folder's master list.
std::vector<BYTE> MasterItem(CShellExt *pFolder, const std::string &name) {
  CComPtr<CEnumArchive> pEntries(pFolder->AcquireEntries());
  // A folder with no list to give makes the loop end at once, and the result is an empty vector,
  // which callers assert against.
  for (LONG i = 0; pEntries && i < pEntries->GetCount(); ++i) {
    LPCARCHIVEITEMID pItem = pEntries->GetItem(i);
    // The comparison is with the item's own name, without its folders: docs/sub/b.txt is found as
    // b.txt. The first match wins, so names looked up here have to be unique in the archive.
    if (name == ItemName(pItem)) {
      const BYTE *pb = reinterpret_cast<const BYTE *>(pItem);
      // The items belong to the list, which is let go on return, so the bytes are copied. The two
      // bytes past cb are the zero terminator that makes the copy a complete identifier list.
      return std::vector<BYTE>(pb, pb + pItem->cb + 2);
    }
  }
  return {};
}

TEST_F(ArchiveOpsTest, ExtractsOneMemberWithItsFoldersAndKeepsTheCurrentDirectory) {
  std::string archive = WriteArchive(dir_, "a.zip", {File("top.txt", "top"), File("docs/sub/b.txt", "inner b")});
  CComPtr<CShellExt> pFolder(OpenArchiveFolder(archive));
  ASSERT_TRUE(pFolder);
  std::vector<BYTE> item = MasterItem(pFolder.Get(), "b.txt");
  ASSERT_FALSE(item.empty());
  std::string out = dir_.PathOf("out");
  // The output folder is made beforehand; the folders docs and sub below it are left to the
  // extraction.
  mkdir(out.c_str(), 0700);
  CHAR szBefore[MAX_PATH], szAfter[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, szBefore);

  int cCalls = 0;
  // The member is named by its index in the archive, not by its path. The destination ends in a
  // backslash here and does not in other tests, so both forms have to work.
  EXPECT_EQ(ExtractOneMember(bsplatform::PosixToWin32Path(archive).c_str(),
                             ItemMemberIndex(reinterpret_cast<LPCARCHIVEITEMID>(item.data())),
                             (bsplatform::PosixToWin32Path(out) + "\\").c_str(), pFolder.Get(), CountCall, &cCalls),
            S_OK);
  EXPECT_EQ(zt::ReadFileBytes(out + "/docs/sub/b.txt"), "inner b");
  EXPECT_FALSE(Exists(out + "/top.txt")) << "only the one member";
  EXPECT_GT(cCalls, 0) << "the per-file callback is given to the library";
  // The current directory belongs to the whole process, so a change made during extraction would
  // be felt by all of it.
  GetCurrentDirectoryA(MAX_PATH, szAfter);
  EXPECT_STREQ(szBefore, szAfter);
}

// One row of the wrong-password test: what the person answers and what must come of it. The typed
// password matters only when fYes is true, since the dialog does not appear otherwise.
struct PasswordCase {
  const char *what;
  bool fYes;              // the answer to "Invalid Decryption Password"
  const char *pszTyped;   // typed into the passwords dialog's decryption field; null: Cancel
  HRESULT hrExpected;
  bool fExtracted;
};

TEST_F(ArchiveOpsTest, WrongPasswordIsOfferedForCorrection) {
  const PasswordCase cases[] = {
      {"No: one library call, nothing extracted", false, nullptr, E_FAIL, false},
      {"Yes and the right password: the call repeated with it", true, "right", S_OK, true},
      {"Yes, then Cancel in the passwords dialog: no retry", true, nullptr, E_FAIL, false},
  };
  zt::Member secret = File("secret.txt", "the secret text");
  secret.password = "right";
  std::string archive = WriteArchive(dir_, "enc.zip", {secret});
  for (const PasswordCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Each row opens the folder anew, so the password confirmed in the second row does not carry
    // over to the third.
    CComPtr<CShellExt> pFolder(OpenArchiveFolder(archive));
    ASSERT_TRUE(pFolder);
    pFolder->DecryptPassword() = "wrong";
    std::string out = bstest::MakeScratchFolder("extract-one");
    // The library shows nothing for a wrong password: the question is the only message,
    // asked once per failed call, so a second failed call would show an unexpected box.
    desk_.ExpectMessageBox("Invalid Decryption Password", c.fYes ? IDYES : IDNO);
    if (c.fYes) {
      // The dialog is queued only after a Yes: an answer left over in the No row would make Finish
      // fail.
      auto &dialog = desk_.ExpectDialog(IDD_PASSWORDS);
      if (c.pszTyped) {
        dialog.Type(IDC_PASSWORDS_DECRYPT, c.pszTyped).Click(IDOK);
      } else {
        dialog.Click(IDCANCEL);
      }
    }
    std::vector<BYTE> item = MasterItem(pFolder.Get(), "secret.txt");
    ASSERT_FALSE(item.empty());
    int cCalls = 0;
    EXPECT_EQ(ExtractOneMember(bsplatform::PosixToWin32Path(archive).c_str(),
                               ItemMemberIndex(reinterpret_cast<LPCARCHIVEITEMID>(item.data())),
                               bsplatform::PosixToWin32Path(out).c_str(), pFolder.Get(), CountCall, &cCalls),
              c.hrExpected);
    EXPECT_EQ(Exists(out + "/secret.txt"), c.fExtracted);
    if (c.fExtracted) {
      EXPECT_EQ(zt::ReadFileBytes(out + "/secret.txt"), "the secret text");
      EXPECT_STREQ(pFolder->DecryptPassword(), "right") << "the confirmed password is the folder's";
    } else {
      // Neither No nor Cancel may change the folder's password.
      EXPECT_STREQ(pFolder->DecryptPassword(), "wrong");
    }
    // Checked in every row, not just at the end of the test, so that a leftover answer is charged
    // to the row that caused it.
    EXPECT_TRUE(desk_.Finish()) << "exactly one failed call and one question, the dialog only after Yes";
    std::string command = "rm -rf '" + out + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
}

TEST_F(ArchiveOpsTest, MembersPastTheSixteenBitIndexAreReachedExactly) {
  // 65,540 members: positions 65,534 and later all carry the index 0xFFFE.
  std::vector<zt::Member> members;
  members.reserve(65540);
  // Name and content both carry the position, so extracting a neighbour by mistake shows in the
  // text.
  for (int i = 0; i < 65540; ++i) members.push_back(File("m" + std::to_string(i), "member " + std::to_string(i), 0));
  zt::Options options;
  // The count in the ordinary end record has 16 bits and stops at 65,535, so 65,540 members need
  // the zip64 record.
  options.zip64End = true;
  std::string archive = WriteArchive(dir_, "big.zip", members, options);
  CComPtr<CShellExt> pFolder(OpenArchiveFolder(archive));
  ASSERT_TRUE(pFolder);
  std::string archiveWin32 = bsplatform::PosixToWin32Path(archive);

  // The last position with a plain index, the first with the overflow value, the next one, and the
  // last member of the archive.
  for (int position : {65533, 65534, 65535, 65539}) {
    SCOPED_TRACE(position);
    std::vector<BYTE> item = MasterItem(pFolder.Get(), "m" + std::to_string(position));
    ASSERT_FALSE(item.empty());
    auto *pItem = reinterpret_cast<LPARCHIVEITEMID>(item.data());
    DWORD dwIndex = ItemMemberIndex(pItem);
    if (position < 65534) {
      EXPECT_EQ(pItem->wIndex, position);
      EXPECT_EQ(dwIndex, static_cast<DWORD>(position));
      EXPECT_EQ(pItem->wReserved1 | pItem->wReserved2, 0) << "padding stays zero below 65,534";
    } else {
      EXPECT_EQ(pItem->wIndex, ARCHIVE_OVERFLOW_INDEX) << "the documented field keeps the library's value";
      // From 65,534 on the 16-bit field can no longer tell members apart, so the position comes
      // from the reserved fields and is marked by the flag: position 65,539 gives DZ_EXACT_INDEX |
      // 65539.
      EXPECT_EQ(dwIndex, DZ_EXACT_INDEX | static_cast<DWORD>(position));
    }
    std::string out = bstest::MakeScratchFolder("extract-big");
    // Both the callback and its context may be null.
    EXPECT_EQ(ExtractOneMember(archiveWin32.c_str(), dwIndex, bsplatform::PosixToWin32Path(out).c_str(),
                               pFolder.Get(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(zt::ReadFileBytes(out + "/m" + std::to_string(position)), "member " + std::to_string(position));
    std::string command = "rm -rf '" + out + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // Two members past 65,533 never compare equal, and an identifier without the recorded
  // position (as an older one kept by the shell) extracts nothing rather than a wrong member.
  std::vector<BYTE> a = MasterItem(pFolder.Get(), "m65536"), b = MasterItem(pFolder.Get(), "m65537");
  auto *pA = reinterpret_cast<LPARCHIVEITEMID>(a.data());
  EXPECT_NE(pA->wReserved2, reinterpret_cast<LPARCHIVEITEMID>(b.data())->wReserved2);
  // Clearing the two fields removes the recorded position, which leaves the shared value 0xFFFE as
  // the only index.
  pA->wReserved1 = pA->wReserved2 = 0;
  EXPECT_EQ(ItemMemberIndex(pA), static_cast<DWORD>(ARCHIVE_OVERFLOW_INDEX));
  std::string out = bstest::MakeScratchFolder("extract-ambiguous");
  desk_.ExpectMessageBox("BundleScope", IDOK);  // the library's refusal, rebranded
  EXPECT_EQ(ExtractOneMember(archiveWin32.c_str(), ItemMemberIndex(pA), bsplatform::PosixToWin32Path(out).c_str(),
                             pFolder.Get(), nullptr, nullptr),
            E_FAIL);
  // rmdir succeeds on an empty directory only, so its success proves that nothing was written.
  std::string command = "rmdir '" + out + "'";
  EXPECT_EQ(system(command.c_str()), 0) << "nothing was extracted";
}

// Another program rewrote the archive after the folder read it: an index from the folder's
// list names another member now, and the member the person chose is not replaced by it.
TEST_F(ArchiveOpsTest, AMemberNoLongerWhereItWasListedIsNotExtracted) {
  std::string archive =
      WriteArchive(dir_, "a.zip", {File("one.txt", "one"), File("two.txt", "two"), File("three.txt", "three")});
  CComPtr<CShellExt> pFolder(OpenArchiveFolder(archive));
  ASSERT_TRUE(pFolder);
  std::vector<BYTE> item = MasterItem(pFolder.Get(), "three.txt");
  ASSERT_FALSE(item.empty());
  auto *pItem = reinterpret_cast<LPCARCHIVEITEMID>(item.data());
  const std::string archiveWin32 = bsplatform::PosixToWin32Path(archive);
  const std::string out = dir_.PathOf("out");
  mkdir(out.c_str(), 0700);
  const std::string outWin32 = bsplatform::PosixToWin32Path(out);

  // The identifier passed last lets the extraction compare the member found at the index with the
  // one that was listed. The first call shows that an unchanged archive passes this comparison.
  EXPECT_EQ(ExtractOneMember(archiveWin32.c_str(), ItemMemberIndex(pItem), outWin32.c_str(), pFolder.Get(), nullptr,
                             nullptr, pItem),
            S_OK);
  EXPECT_EQ(zt::ReadFileBytes(out + "/three.txt"), "three");
  // Removed so that the checks in the loop below can show that nothing was written again.
  ASSERT_EQ(remove((out + "/three.txt").c_str()), 0);

  // The same members in another order: the listed index is now that of two.txt.
  struct Rewrite {
    const char *what;
    std::vector<zt::Member> files;
  } rewrites[] = {
      {"reordered", {File("one.txt", "one"), File("three.txt", "three"), File("two.txt", "two")}},
      {"changed in place", {File("one.txt", "one"), File("two.txt", "two"), File("three.txt", "THREE!")}},
  };
  for (const Rewrite &r : rewrites) {
    SCOPED_TRACE(r.what);
    // The archive is rewritten under the open folder, whose list and pItem still describe the
    // first version.
    WriteArchive(dir_, "a.zip", r.files);
    desk_.ExpectMessageBox("BundleScope Error", IDOK);
    EXPECT_EQ(ExtractOneMember(archiveWin32.c_str(), ItemMemberIndex(pItem), outWin32.c_str(), pFolder.Get(),
                               nullptr, nullptr, pItem),
              E_FAIL);
    EXPECT_TRUE(desk_.Saw("the member three.txt is no longer where it was")) << desk_.TranscriptText();
    // two.txt is what the stale index reaches in the reordered archive.
    EXPECT_FALSE(Exists(out + "/two.txt"));
    EXPECT_FALSE(Exists(out + "/three.txt"));
  }
}

TEST(EntrySpec, QuotedPatternWithBackslashes) {
  struct Case {
    const char *name, *folder;
    DWORD dwAttributes;
    const char *expected;
  } cases[] = {
      {"b.txt", "a/", 0x20, "\"a\\b.txt\""},
      {"b", "a/", ARCHIVE_ATTR_FOLDER, "\"a\\b\\*\""},
      {"top.txt", "", 0x20, "\"top.txt\""},
      {"d", "x/y/", ARCHIVE_ATTR_FOLDER | ARCHIVE_ATTR_ENCRYPTED, "\"x\\y\\d\\*\""},
  };
  // For the folder b in "a/" the slash becomes a backslash and "\*" is added to take in what lies
  // below, giving a\b\* in quotes. A file gets no star, and the encrypted attribute beside the
  // folder one changes nothing.
  for (const Case &c : cases) {
    CIdList pidl(BuildArchiveItemId(c.name, c.folder, 1, 1, 8, 0, c.dwAttributes, "N/A", 3));
    CHAR sz[MAX_PATH];
    EXPECT_EQ(BuildEntrySpec(AsArchiveItem(pidl.Get()), sz, sizeof(sz)), S_OK) << c.expected;
    EXPECT_STREQ(sz, c.expected);
  }
  CIdList pidl(BuildArchiveItemId("b", "a/", 0, 0, 0, 0, ARCHIVE_ATTR_FOLDER, "N/A", 0));
  CHAR sz[8];  // "a\b\*" quoted needs 7 characters and its NUL
  EXPECT_EQ(BuildEntrySpec(AsArchiveItem(pidl.Get()), sz, 8), S_OK);
  EXPECT_EQ(BuildEntrySpec(AsArchiveItem(pidl.Get()), sz, 7), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  // After a failure the buffer holds an empty string, so a caller that goes on regardless has no
  // half-built pattern in its hands.
  EXPECT_STREQ(sz, "");
}

TEST(EntrySpec, NoPatternForAnItemItWouldNotNameAlone) {
  // Quoted, these would select other members (the quote ends early; "f\*" is the folder f
  // and all below it): no pattern is made, so nothing is deleted in their place.
  struct Case {
    const char *name, *folder;
    DWORD dwAttributes;
  } refused[] = {
      {"x\" \"y", "", 0x20},
      {"p\" *.txt \"q", "", 0x20},
      {"in.txt", "q\"d/", 0x20},
      {"a\"b", "", ARCHIVE_ATTR_FOLDER},
      {"*", "f/", 0x20},
  };
  // Quoted as it stands, the first name would read "x" "y", two patterns that select the members x
  // and y. A quote in the folder part is refused in the same way as one in the name.
  for (const Case &c : refused) {
    CIdList pidl(BuildArchiveItemId(c.name, c.folder, 1, 1, 8, 0, c.dwAttributes, "N/A", 3));
    CHAR sz[MAX_PATH];
    EXPECT_EQ(BuildEntrySpec(AsArchiveItem(pidl.Get()), sz, sizeof(sz)), HRESULT_FROM_WIN32(ERROR_INVALID_NAME))
        << c.folder << c.name;
    EXPECT_STREQ(sz, "");
  }
  // A star elsewhere in a name is matched literally inside the quotes, and a folder named
  // "*" is meant with everything below it.
  CIdList star(BuildArchiveItemId("st*r.txt", "", 1, 1, 8, 0, 0x20, "N/A", 3));
  CIdList folder(BuildArchiveItemId("*", "f/", 0, 0, 0, 0, ARCHIVE_ATTR_FOLDER, "N/A", 3));
  CHAR sz[MAX_PATH];
  EXPECT_EQ(BuildEntrySpec(AsArchiveItem(star.Get()), sz, sizeof(sz)), S_OK);
  EXPECT_STREQ(sz, "\"st*r.txt\"");
  // The result ends in two stars: the first is the folder's name, the second stands for everything
  // below it.
  EXPECT_EQ(BuildEntrySpec(AsArchiveItem(folder.Get()), sz, sizeof(sz)), S_OK);
  EXPECT_STREQ(sz, "\"f\\*\\*\"");
}

TEST_F(ArchiveOpsTest, DeletesAFolderWithEverythingBelowIt) {
  std::string archive = WriteArchive(dir_, "del.zip",
                                     {File("keep.txt", "k"), Folder("a/"), File("a/b/c.txt", "c"), File("a/d.txt", "d"),
                                      File("ab.txt", "not below a/")});
  // The identifier is built from name and parent alone, with no archive open. Its pattern is a\*
  // in quotes; the backslash in it is what keeps ab.txt from matching.
  CIdList pidl(BuildImpliedFolderId("a", ""));
  CHAR szSpec[MAX_PATH];
  ASSERT_EQ(BuildEntrySpec(AsArchiveItem(pidl.Get()), szSpec, sizeof(szSpec)), S_OK);
  EXPECT_EQ(DeleteOneEntry(bsplatform::PosixToWin32Path(archive).c_str(), szSpec, 0), S_OK);
  // Opened after the deletion, so the folder's list comes from the rewritten archive.
  CComPtr<CShellExt> pFolder(OpenArchiveFolder(archive));
  ASSERT_TRUE(pFolder);
  std::vector<std::string> names;
  for (const CIdList &item : LevelItems(pFolder->AsShellFolder())) names.push_back(ItemName(AsArchiveItem(item.Get())));
  EXPECT_EQ(names, (std::vector<std::string>{"keep.txt", "ab.txt"}));
  // Nothing left to match: the library's failure, the archive unchanged.
  std::string before = zt::ReadFileBytes(archive);
  desk_.ExpectMessageBox("BundleScope", IDOK);
  EXPECT_EQ(DeleteOneEntry(bsplatform::PosixToWin32Path(archive).c_str(), szSpec, 0), E_FAIL);
  // A deletion that matches nothing must leave the archive byte for byte as it was.
  EXPECT_EQ(zt::ReadFileBytes(archive), before);
}

TEST_F(ArchiveOpsTest, CreatesDirectoryPaths) {
  std::string base = dir_.Posix();
  dir_.Write("file", "x");
  std::string win = bsplatform::PosixToWin32Path(base);
  // An empty mustExistAsDirectory means that the row checks the return value alone.
  struct Case {
    std::string what, path;
    BOOL fExpected;
    std::string mustExistAsDirectory;
  } cases[] = {
      {"every missing level", win + "\\n1\\n2\\n3", TRUE, base + "/n1/n2/n3"},
      {"a trailing backslash", win + "\\t1\\t2\\", TRUE, base + "/t1/t2"},
      {"an existing directory", win, TRUE, base},
      {"forward slashes", win + "/f1/f2", TRUE, base + "/f1/f2"},
      // A file of that name: the directory can never exist there, so this is a failure.
      {"an existing file", win + "\\file", FALSE, ""},
      {"a level that is a file", win + "\\file\\below", FALSE, ""},
      {"longer than 260 characters", win + "\\" + std::string(260, 'x'), FALSE, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CreateDirectoryPath(c.path.c_str()), c.fExpected) << c.what;
    if (!c.mustExistAsDirectory.empty()) {
      DWORD dw = GetFileAttributesA(bsplatform::PosixToWin32Path(c.mustExistAsDirectory).c_str());
      // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it has to be
      // ruled out before that bit is tested.
      EXPECT_TRUE(dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_DIRECTORY)) << c.what;
    }
  }
  EXPECT_EQ(zt::ReadFileBytes(base + "/file"), "x") << "the file is left alone";
}

}  // namespace
}  // namespace bstest

namespace bstest {
namespace {

// Folder and name are judged level by level: "a/../../" goes down one and up two, so it ends
// outside, while "a../" and "..x" merely contain dots and are ordinary names. A leading slash or
// backslash and a drive prefix are refused because they would not start from the working
// directory.
TEST(MemberPaths, NamesThatWouldLeaveTheWorkingDirectoryAreRefused) {
  struct Case {
    const char *folder, *name;
    BOOL fContained;
  } cases[] = {
      {"", "a.txt", TRUE},          {"docs/sub/", "b.txt", TRUE},  {"", "..x", TRUE},
      {"a../", "b", TRUE},          {"../", "x", FALSE},           {"", "..", FALSE},
      {"a/../../", "x", FALSE},     {"a\\..\\", "x", FALSE},       {"/", "etc", FALSE},
      {"\\", "x", FALSE},           {"C:/", "x", FALSE},           {"", "C:x", FALSE},
      // An item named "." is the level it lies in (at the root the working directory
      // itself, which a dragged folder "." would hand on whole); a "." level on the way is
      // harmless.
      {"", ".", FALSE},             {"a/", ".", FALSE},            {"./", "a.txt", TRUE},
      {"a/./", "b", TRUE},          {"", ".x", TRUE},              {"a./", "b", TRUE},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IsContainedMemberPath(c.folder, c.name), c.fContained) << c.folder << c.name;
  }
  CIdList pidl(BuildArchiveItemId("b.txt", "docs/sub/", 1, 1, 8, 0, 0, "N/A", 3));
  CHAR sz[MAX_PATH];
  EXPECT_EQ(BuildMemberPath("C:\\tmp\\TD_0001.DIR\\", AsArchiveItem(pidl.Get()), TRUE, sz), S_OK);
  EXPECT_STREQ(sz, "C:\\tmp\\TD_0001.DIR\\docs\\sub\\b.txt");
  std::string base = "C:\\" + std::string(250, 'x') + "\\";
  // The base has 254 characters and docs\sub\b.txt adds 14; the sum of 268 does not fit a MAX_PATH
  // buffer.
  EXPECT_EQ(BuildMemberPath(base.c_str(), AsArchiveItem(pidl.Get()), TRUE, sz), HRESULT_FROM_WIN32(ERROR_MORE_DATA));
  CIdList hostile(BuildArchiveItemId("x", "../", 1, 1, 8, 0, 0, "N/A", 3));
  // BuildMemberPath makes the containment check itself, so a caller cannot get a path for such an
  // item by leaving the check out.
  EXPECT_EQ(BuildMemberPath("C:\\tmp\\", AsArchiveItem(hostile.Get()), TRUE, sz), E_INVALIDARG);
}

TEST_F(ArchiveOpsTest, OneMemberIntoTheFoldersWorkingDirectory) {
  std::string archive = WriteArchive(dir_, "open.zip", {File("docs/read me.txt", "hello"), File("top", "t")});
  CComPtr<CShellExt> pFolder(OpenArchiveFolder(archive));
  ASSERT_TRUE(pFolder);
  CComPtr<IArchiveMemberExtract> pExtract;
  ASSERT_EQ(pFolder->AsShellFolder()->QueryInterface(IID_IArchiveMemberExtract, pExtract.OutVoid()), S_OK);
  CComPtr<IShellFolder> pDocs;
  std::vector<CIdList> root = LevelItems(pFolder->AsShellFolder());
  ASSERT_EQ(pFolder->BindToObject(FindItem(root, "docs"), nullptr, IID_IShellFolder, pDocs.OutVoid()), S_OK);
  std::vector<CIdList> docs = LevelItems(pDocs.Get());
  CHAR szPath[MAX_PATH];
  EXPECT_EQ(pExtract->ExtractToTemp(FindItem(root, "docs"), szPath, MAX_PATH), E_INVALIDARG) << "a folder item";
  // The extractor came from the root folder and the item from the level below it, so the docs part
  // of the result has to come from the item.
  ASSERT_EQ(pExtract->ExtractToTemp(FindItem(docs, "read me.txt"), szPath, MAX_PATH), S_OK);
  std::string path = szPath;
  EXPECT_NE(path.find("\\TD_"), std::string::npos) << path;
  // The last 17 characters are the backslash, docs, another backslash and the 11 of the file name.
  EXPECT_EQ(path.substr(path.size() - 17), "\\docs\\read me.txt");
  std::string posix;
  ASSERT_TRUE(bsplatform::Win32ToPosixPath(path, posix));
  EXPECT_EQ(zt::ReadFileBytes(posix), "hello");
  EXPECT_EQ(pExtract->ExtractToTemp(FindItem(docs, "read me.txt"), szPath, 10), HRESULT_FROM_WIN32(ERROR_MORE_DATA));
  // Attaching null drops the reference held. The extractor goes first, to show that the file
  // depends on the folder and not on this interface.
  pExtract.Attach(nullptr);
  EXPECT_TRUE(Exists(posix)) << "the file stays while the folder lives";
  pDocs.Attach(nullptr);
  // With the level already released, this gives up the test's last reference, and the working
  // directory has to be removed within this statement.
  pFolder.Attach(nullptr);
  EXPECT_FALSE(Exists(posix)) << "the folder's working directory goes with it";
}

}  // namespace
}  // namespace bstest
