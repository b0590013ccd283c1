// The extract dialog driven through the scripted desk as a person would use it, and its run
// with each kind of extraction, against archives made by Info-ZIP zip.
#include <commctrl.h>

#include <string.h>

#include "commands/extractdialog.h"
#include "commands/extractrun.h"
#include "resources/resource.h"
#include "tests/commands/extract/fixture.h"

namespace bstest {
namespace {

using bsplatform::DeskWindow;
using ExtractDialogTest = DeskTest;

// Extraction is tested at two levels: ExtractWithDialog with the desk answering the dialog, and
// ExtractWithDialogSettings with a request filled in by the test. The first returns S_OK once the
// dialog is confirmed, even if nothing could be extracted, while the second returns the outcome of
// the run. Results are therefore also read from the files on disk, the desk's transcript and the
// values under g_hkeySettings. Message boxes must be queued before the call that raises them.
// These members suit every option: root files with different extensions, one with a NUL byte, and
// files at two depths.
const std::vector<std::pair<std::string, std::string>> kMembers = {
    {"a.txt", "alpha\n"},
    {"b.dat", "bravo-data"},
    {"c.bin", std::string("\0\1\2\3", 4)},
    {"docs/readme.txt", "read me\n"},
    {"docs/sub/deep.txt", "deep down\n"},
};

// A value that cannot be read gives "(none)", which keeps a missing setting apart from one stored
// as an empty text.
std::string StoredText(const char *name) {
  CHAR sz[MAX_PATH] = "";
  return ReadSettingString(g_hkeySettings, name, sz, sizeof(sz)) == S_OK ? std::string(sz) : std::string("(none)");
}
// The marker is returned when the read leaves dw alone, that is when nothing is stored; it is far
// from the 0, 1 or extraction kind that the dialog writes.
DWORD StoredDword(const char *name, DWORD missing = 0xDEADBEEF) {
  DWORD dw = missing;
  ReadSettingDword(g_hkeySettings, name, &dw);
  return dw;
}

TEST_F(ExtractDialogTest, FirstUseShowsTheDefaultsAndCancelStoresNothing) {
  std::string archive = MakeZip("first", kMembers);
  // No box is queued for the typed folder, so cancelling must not check whether that path exists.
  desk.ExpectDialog(IDD_EXTRACT)
      .Do([](DeskWindow &w) {
        EXPECT_EQ(w.Title(), "Extract From ZIP");
        EXPECT_EQ(w.Control(IDC_EXTRACT_DESTINATION)->text, "");
        EXPECT_EQ(w.Control(IDC_EXTRACT_CRITERIA)->text, "*.*");
        EXPECT_FALSE(w.Control(IDC_EXTRACT_CRITERIA)->enabled) << "greyed while All Files is checked";
        EXPECT_EQ(w.Control(IDC_EXTRACT_ALLFILES)->check, BST_CHECKED);
        EXPECT_EQ(w.Control(IDC_EXTRACT_NORMAL)->check, BST_CHECKED);
        for (int id : {IDC_EXTRACT_FRESHEN, IDC_EXTRACT_UPDATE, IDC_EXTRACT_TEST})
          EXPECT_EQ(w.Control(id)->check, BST_UNCHECKED) << id;
        EXPECT_EQ(w.Control(IDC_EXTRACT_RECURSE)->check, BST_CHECKED);
        for (int id : {IDC_EXTRACT_OVERWRITE, IDC_EXTRACT_IGNOREPATH, IDC_EXTRACT_NODIRECTORIES})
          EXPECT_EQ(w.Control(id)->check, BST_UNCHECKED) << id;
        EXPECT_EQ(w.Control(IDC_EXTRACT_PROGRESSGROUP)->text, "Progress");
      })
      .Type(IDC_EXTRACT_DESTINATION, "C:\\somewhere")
      .Click(IDCANCEL);
  // A null second argument means no preset destination: the dialog then shows the remembered one,
  // which is empty on first use.
  EXPECT_EQ(ExtractWithDialog(Win32(archive).c_str(), nullptr), S_FALSE);
  for (const char *name : {SETTING_ICONDESTDIR, SETTING_CRITERIA}) EXPECT_EQ(StoredText(name), "(none)") << name;
  EXPECT_EQ(StoredDword(SETTING_ALLFILES), 0xDEADBEEFu);
}

// One confirmed run is followed by a second dialog on the same settings, so the round trip through
// the stored values is covered as well as the writing.
TEST_F(ExtractDialogTest, NormalRunExtractsEverythingAndRemembersTheDestination) {
  std::string archive = MakeZip("normal", kMembers);
  std::string dest = NewFolder("normal-out");
  desk.ExpectDialog(IDD_EXTRACT).Type(IDC_EXTRACT_DESTINATION, Win32(dest)).Click(IDOK);
  desk.ExpectMessageBox("Operation Complete", IDOK);
  EXPECT_EQ(ExtractWithDialog(Win32(archive).c_str(), nullptr), S_OK);
  EXPECT_TRUE(desk.Saw("The files specified were extracted successfully.")) << desk.TranscriptText();
  // Comparing whole contents also covers c.bin, whose first byte is NUL and would be lost in any
  // handling as text.
  for (const auto &m : kMembers) EXPECT_EQ(ReadWholeFile(dest + "/" + m.first), m.second) << m.first;
  EXPECT_EQ(StoredText(SETTING_ICONDESTDIR), Win32(dest));
  EXPECT_EQ(StoredText(SETTING_CRITERIA), "*.*");
  // The confirmed choices are stored along with the destination, including those left at their
  // defaults.
  EXPECT_EQ(StoredDword(SETTING_EXTRACTTYPE), static_cast<DWORD>(EXTRACTTYPE_NORMAL));

  // The next "Extract To Path..." proposes it.
  desk.ExpectDialog(IDD_EXTRACT)
      .Do([&](DeskWindow &w) { EXPECT_EQ(w.Control(IDC_EXTRACT_DESTINATION)->text, Win32(dest)); })
      .Click(IDCANCEL);
  // This dialog is cancelled, so it needs no completion box and writes nothing over the values
  // checked above.
  EXPECT_EQ(ExtractWithDialog(Win32(archive).c_str(), nullptr), S_FALSE);
}

TEST_F(ExtractDialogTest, APresetDestinationNeverChangesTheRememberedOne) {
  std::string archive = MakeZip("here", kMembers);
  // The archive's own folder: for ".../x/here.zip" the cut at the last slash leaves ".../x". The
  // path is still in POSIX form here, hence the forward slash.
  std::string here = archive.substr(0, archive.rfind('/'));
  // A remembered destination must exist beforehand, otherwise the test could not tell "left alone"
  // from "never stored".
  ASSERT_EQ(WriteSettingString(g_hkeySettings, SETTING_ICONDESTDIR, "C:\\remembered"), S_OK);
  desk.ExpectDialog(IDD_EXTRACT)
      .Do([&](DeskWindow &w) { EXPECT_EQ(w.Control(IDC_EXTRACT_DESTINATION)->text, Win32(here)); })
      .Click(IDOK);
  desk.ExpectMessageBox("Operation Complete", IDOK);
  // The second argument is the preset; it fills the destination field in place of the remembered
  // folder.
  EXPECT_EQ(ExtractWithDialog(Win32(archive).c_str(), Win32(here).c_str()), S_OK);
  EXPECT_EQ(ReadWholeFile(here + "/docs/sub/deep.txt"), "deep down\n");
  EXPECT_EQ(StoredText(SETTING_ICONDESTDIR), "C:\\remembered");
  EXPECT_EQ(StoredDword(SETTING_RECURSE), 1u) << "the other choices are stored all the same";
}

// Two runs share the stored settings. The first extracts by a list of patterns and stores it; the
// second starts with All Files on and shows that the stored list survives behind the greyed "*.*".
TEST_F(ExtractDialogTest, CriteriaWithAllFilesOffAreUsedAndRemembered) {
  std::string archive = MakeZip("criteria", kMembers);
  std::string dest = NewFolder("criteria-out");
  desk.ExpectDialog(IDD_EXTRACT)
      .Type(IDC_EXTRACT_DESTINATION, Win32(dest))
      .Check(IDC_EXTRACT_ALLFILES, false)
      .Do([](DeskWindow &w) {
        EXPECT_TRUE(w.Control(IDC_EXTRACT_CRITERIA)->enabled);
        EXPECT_EQ(w.Control(IDC_EXTRACT_CRITERIA)->text, "*.*") << "the criteria the dialog opened with";
      })
      .Type(IDC_EXTRACT_CRITERIA, "*.txt b.dat")
      .Click(IDOK);
  desk.ExpectMessageBox("Operation Complete", IDOK);
  EXPECT_EQ(ExtractWithDialog(Win32(archive).c_str(), nullptr), S_OK);
  EXPECT_EQ(ReadWholeFile(dest + "/a.txt"), "alpha\n");
  EXPECT_EQ(ReadWholeFile(dest + "/b.dat"), "bravo-data");
  EXPECT_EQ(ReadWholeFile(dest + "/docs/sub/deep.txt"), "deep down\n") << "recursion matches names at any depth";
  // c.bin matches neither "*.txt" nor "b.dat", so it is the member that shows the criteria were
  // applied at all.
  EXPECT_FALSE(Exists(dest + "/c.bin"));
  EXPECT_EQ(StoredText(SETTING_CRITERIA), "*.txt b.dat");
  EXPECT_EQ(StoredDword(SETTING_ALLFILES), 0u);

  // Next time: All Files on greys "*.*" and extracts everything; off brings the list back.
  ASSERT_EQ(WriteSettingDword(g_hkeySettings, SETTING_ALLFILES, 1), S_OK);
  // A fresh folder, so that files from the first run cannot pass for results of the second.
  std::string all = NewFolder("criteria-all");
  // Switching All Files off shows the stored list, and switching it on again replaces whatever was
  // typed meanwhile with "*.*".
  desk.ExpectDialog(IDD_EXTRACT)
      .Do([](DeskWindow &w) {
        EXPECT_EQ(w.Control(IDC_EXTRACT_CRITERIA)->text, "*.*");
        EXPECT_FALSE(w.Control(IDC_EXTRACT_CRITERIA)->enabled);
      })
      .Check(IDC_EXTRACT_ALLFILES, false)
      .Do([](DeskWindow &w) { EXPECT_EQ(w.Control(IDC_EXTRACT_CRITERIA)->text, "*.txt b.dat"); })
      .Type(IDC_EXTRACT_CRITERIA, "typed in between")
      .Check(IDC_EXTRACT_ALLFILES, true)
      .Do([](DeskWindow &w) { EXPECT_EQ(w.Control(IDC_EXTRACT_CRITERIA)->text, "*.*"); })
      .Type(IDC_EXTRACT_DESTINATION, Win32(all))
      .Click(IDOK);
  desk.ExpectMessageBox("Operation Complete", IDOK);
  EXPECT_EQ(ExtractWithDialog(Win32(archive).c_str(), nullptr), S_OK);
  // The file left out by the first run arrives now, which proves that the stored list was not used
  // for the selection.
  EXPECT_EQ(ReadWholeFile(all + "/c.bin"), std::string("\0\1\2\3", 4));
  EXPECT_EQ(StoredText(SETTING_CRITERIA), "*.txt b.dat") << "text typed while All Files was on is not kept";
}

// The edits take no more than the request keeps: a longer text would be cut silently when
// read back, and its cut form could name other members ("a.tx" for "a.txt").
TEST_F(ExtractDialogTest, TheEditsTakeExactlyWhatTheRequestKeeps) {
  std::string archive = MakeZip("limits", kMembers);
  std::string dest = NewFolder("limits-out");
  // 254 spaces and the 5 characters of "a.txt" make 259, the longest text that fits with its NUL.
  // The padding stands in front so that losing even one character at the end would damage the
  // name.
  std::string criteria = std::string(MAX_PATH - 1 - 5, ' ') + "a.txt";
  desk.ExpectDialog(IDD_EXTRACT)
      .Do([](DeskWindow &w) {
        for (int id : {IDC_EXTRACT_DESTINATION, IDC_EXTRACT_CRITERIA})
          EXPECT_EQ(SendDlgItemMessageA(w.hwnd(), id, EM_GETLIMITTEXT, 0, 0), MAX_PATH - 1) << id;
      })
      .Type(IDC_EXTRACT_DESTINATION, Win32(dest))
      .Check(IDC_EXTRACT_ALLFILES, false)
      .Type(IDC_EXTRACT_CRITERIA, criteria)
      .Click(IDOK);
  desk.ExpectMessageBox("Operation Complete", IDOK);
  EXPECT_EQ(ExtractWithDialog(Win32(archive).c_str(), nullptr), S_OK);
  EXPECT_EQ(ReadWholeFile(dest + "/a.txt"), "alpha\n");
  // The full 259 characters also survive the trip through the stored setting, not just the one
  // through the edit field.
  EXPECT_EQ(StoredText(SETTING_CRITERIA), criteria);
}

// The empty list has to reach the library as something that matches no member; the ExtractFileSpec
// test at the end checks the text handed over in this case.
TEST_F(ExtractDialogTest, EmptyCriteriaReportNothingMatchedInsteadOfExtractingOneMember) {
  std::string archive = MakeZip("empty", kMembers);
  std::string dest = NewFolder("empty-out");
  desk.ExpectDialog(IDD_EXTRACT)
      .Type(IDC_EXTRACT_DESTINATION, Win32(dest))
      .Check(IDC_EXTRACT_ALLFILES, false)
      .Type(IDC_EXTRACT_CRITERIA, "")
      .Click(IDOK);
  desk.ExpectMessageBox("nothing to extract", IDOK);  // the library's own report
  EXPECT_EQ(ExtractWithDialog(Win32(archive).c_str(), nullptr), S_OK) << "the dialog itself was confirmed";
  EXPECT_FALSE(desk.Saw("extracted successfully")) << desk.TranscriptText();
  // Checks each member, because even a single extracted file would mean the empty list had been
  // taken for something else.
  for (const auto &m : kMembers) EXPECT_FALSE(Exists(dest + "/" + m.first)) << m.first;
}

TEST_F(ExtractDialogTest, AnEncryptedArchiveIsToldWhyNothingWasExtracted) {
  // The dialog asks for no password: the library's code 44 comes with no message of its
  // own, so the run says why it failed instead of ending without a word.
  std::string src = NewFolder("crypt-src");
  WriteFile(src + "/s.txt", "secret");
  std::string archive = NewFolder("crypt-zip") + "/crypt.zip";
  // Changing into the source folder first makes zip store the bare name "s.txt" instead of a path.
  // The quoting keeps folder names with spaces or other shell characters in one piece.
  ASSERT_EQ(system(("cd " + ShellQuote(src) + " && zip -q -P pw " + ShellQuote(archive) + " s.txt").c_str()), 0);
  std::string dest = NewFolder("crypt-out");
  desk.ExpectDialog(IDD_EXTRACT).Type(IDC_EXTRACT_DESTINATION, Win32(dest)).Click(IDOK);
  desk.ExpectMessageBox("BundleScope", IDOK);
  EXPECT_EQ(ExtractWithDialog(Win32(archive).c_str(), nullptr), S_OK) << "the dialog itself was confirmed";
  EXPECT_TRUE(desk.Saw("Wrong or missing decryption password")) << desk.TranscriptText();
  EXPECT_FALSE(desk.Saw("extracted successfully"));
  // The failed run must not leave an empty or half-written file under the member's name.
  EXPECT_FALSE(Exists(dest + "/s.txt"));
}

// The call to ExtractWithDialog happens once: the second expected dialog is the first one still
// open after the message box, which is why its fields can be compared with what was typed before.
TEST_F(ExtractDialogTest, AMissingDestinationIsNamedAndTheDialogStaysOpen) {
  std::string archive = MakeZip("missing", kMembers);
  std::string dest = NewFolder("missing-out");
  // Only the last part of the path is missing, so creating it would have been easy; the check at
  // the end shows that this is not done.
  std::string missing = Win32(dest + "/not here");
  desk.ExpectDialog(IDD_EXTRACT).Type(IDC_EXTRACT_DESTINATION, missing).Check(IDC_EXTRACT_TEST).Click(IDOK);
  desk.ExpectMessageBox("Invalid Path", IDOK);
  desk.ExpectDialog(IDD_EXTRACT)
      .Do([&](DeskWindow &w) {
        EXPECT_EQ(w.Control(IDC_EXTRACT_DESTINATION)->text, missing) << "input is kept";
        EXPECT_EQ(w.Control(IDC_EXTRACT_TEST)->check, BST_CHECKED);
      })
      .Click(IDCANCEL);
  // S_FALSE because the dialog was finally cancelled; the refused OK before it leaves no trace in
  // the result.
  EXPECT_EQ(ExtractWithDialog(Win32(archive).c_str(), nullptr), S_FALSE);
  EXPECT_TRUE(desk.Saw("The path " + missing + " does not exist.")) << desk.TranscriptText();
  EXPECT_FALSE(Exists(dest + "/not here"));
}

// The destination is a real folder here, so that the missing file afterwards is due to the kind of
// run and not to a refused path.
TEST_F(ExtractDialogTest, TestOnlyReportsTheTestAndWritesNothing) {
  std::string archive = MakeZip("test", kMembers);
  std::string dest = NewFolder("test-out");
  desk.ExpectDialog(IDD_EXTRACT).Type(IDC_EXTRACT_DESTINATION, Win32(dest)).Check(IDC_EXTRACT_TEST).Click(IDOK);
  desk.ExpectMessageBox("BundleScope Archive Test Results", IDOK);
  EXPECT_EQ(ExtractWithDialog(Win32(archive).c_str(), nullptr), S_OK);
  EXPECT_TRUE(desk.Saw("The files specified were tested and found to be VALID.")) << desk.TranscriptText();
  EXPECT_FALSE(desk.Saw("extracted successfully"));
  EXPECT_FALSE(Exists(dest + "/a.txt"));
  // Testing is remembered like the other kinds, so the next dialog would open with it checked.
  EXPECT_EQ(StoredDword(SETTING_EXTRACTTYPE), static_cast<DWORD>(EXTRACTTYPE_TEST));
}

// Each stored value is the opposite of what the dialog shows on first use (Normal, no overwriting,
// recursing), so a setting that was not read would show up as its default.
TEST_F(ExtractDialogTest, TheStoredKindIsCheckedWhenTheDialogOpens) {
  std::string archive = MakeZip("kind", kMembers);
  ASSERT_EQ(WriteSettingDword(g_hkeySettings, SETTING_EXTRACTTYPE, EXTRACTTYPE_UPDATE), S_OK);
  ASSERT_EQ(WriteSettingDword(g_hkeySettings, SETTING_OVERWRITE, 1), S_OK);
  ASSERT_EQ(WriteSettingDword(g_hkeySettings, SETTING_RECURSE, 0), S_OK);
  desk.ExpectDialog(IDD_EXTRACT)
      .Do([](DeskWindow &w) {
        EXPECT_EQ(w.Control(IDC_EXTRACT_UPDATE)->check, BST_CHECKED);
        EXPECT_EQ(w.Control(IDC_EXTRACT_NORMAL)->check, BST_UNCHECKED);
        EXPECT_EQ(w.Control(IDC_EXTRACT_OVERWRITE)->check, BST_CHECKED);
        EXPECT_EQ(w.Control(IDC_EXTRACT_RECURSE)->check, BST_UNCHECKED);
      })
      .Click(IDCANCEL);
  EXPECT_EQ(ExtractWithDialog(Win32(archive).c_str(), nullptr), S_FALSE);
}

// The browse dialogs open inside the steps of the extract dialog, yet are queued after it: each
// click on Browse takes the next expectation, and the outer script goes on once that one has
// closed.
TEST_F(ExtractDialogTest, BrowsePutsThePickedFolderIntoTheDestination) {
  std::string archive = MakeZip("browse", kMembers);
  std::string picked = NewFolder("browse-picked");
  desk.ExpectDialog(IDD_EXTRACT).Click(IDC_EXTRACT_BROWSE).Do([&](DeskWindow &w) {
    EXPECT_EQ(w.Control(IDC_EXTRACT_DESTINATION)->text, Win32(picked));
  }).Click(IDC_EXTRACT_BROWSE).Do([&](DeskWindow &w) {
    EXPECT_EQ(w.Control(IDC_EXTRACT_DESTINATION)->text, Win32(picked)) << "a cancelled browse changes nothing";
  }).Click(IDCANCEL);
  desk.ExpectDialog("Browse for Folder")
      .Do([](DeskWindow &w) {
        EXPECT_NE(w.Form().find("Select a destitnation to extract to."), std::string::npos) << w.Form();
      })
      .Type(0x3744, Win32(picked))
      .Click(IDOK);
  // The second browse is cancelled, which is what the second check of the destination field relies
  // on.
  desk.ExpectDialog("Browse for Folder").Click(IDCANCEL);
  EXPECT_EQ(ExtractWithDialog(Win32(archive).c_str(), nullptr), S_FALSE);
}

// The run on its own, with the dialog's controls for the progress callbacks.
class ExtractRunTest : public DeskTest {
 protected:
  // Creates the dialog window without running it modally, so the tests can call the extraction
  // directly and still look at the controls afterwards.
  void SetUp() override {
    DeskTest::SetUp();
    // The request keeps only a pointer to this text, so it is held in a member that lives as long
    // as the request does.
    archive = Win32(MakeZip("run", kMembers));
    // Options not set below start as 0, that is off; each test then changes just the fields it is
    // about.
    memset(&request, 0, sizeof(request));
    request.m_pszArchive = archive.c_str();
    request.m_fAllFiles = 1;
    request.m_fRecurse = 1;
    request.m_ExtractType = EXTRACTTYPE_NORMAL;
    strcpy(request.m_szCriteria, "*.*");
    hwnd = CreateDialogParamA(g_hInstance, MAKEINTRESOURCEA(IDD_EXTRACT), nullptr, ExtractDialogProc,
                              reinterpret_cast<LPARAM>(&request));
    ASSERT_NE(hwnd, nullptr);
    // The dialog procedure has to note its window in the request, since the request is all that
    // the run is given.
    ASSERT_EQ(request.m_hwndDialog, hwnd);
  }
  void TearDown() override {
    // The window goes before the base fixture takes down the desk it was created on.
    DestroyWindow(hwnd);
    DeskTest::TearDown();
  }
  // Changes the destination only; the other fields keep their values from one run to the next
  // within a test.
  void To(const std::string &posix) { strcpy(request.m_szDestination, Win32(posix).c_str()); }
  std::string ProgressCaption() {
    CHAR sz[MAX_PATH] = "";
    GetDlgItemTextA(hwnd, IDC_EXTRACT_PROGRESSGROUP, sz, sizeof(sz));
    return sz;
  }
  // Asks the progress bar for its position, which remains readable after the run because the
  // window is still there.
  int Bar(int id) { return static_cast<int>(SendDlgItemMessageA(hwnd, id, PBM_GETPOS, 0, 0)); }
  std::string archive;
  EXTRACTREQUEST request;
  HWND hwnd = nullptr;
};

TEST_F(ExtractRunTest, ProgressShowsTheLastFileAndFullBarsAndTheDirectoryIsKept) {
  std::string dest = NewFolder("run-progress");
  To(dest);
  // The current directory is process-wide, so a run that left it changed would affect everything
  // after it; the comparison at the end guards against that.
  CHAR before[MAX_PATH];
  GetCurrentDirectoryA(sizeof(before), before);
  desk.ExpectMessageBox("Operation Complete", IDOK);
  EXPECT_EQ(ExtractWithDialogSettings(&request), S_OK);
  std::string caption = ProgressCaption();
  bool aMember = false;
  // Members finish in the order the engine's workers end them: the last one reported may be
  // any file, or one of the folder entries ("docs/", "docs/sub/") zip writes.
  for (const char *name : {"a.txt", "b.dat", "c.bin", "readme.txt", "deep.txt", "docs", "sub"})
    aMember = aMember || caption == name;
  EXPECT_TRUE(aMember) << "the last component of a member's path, not \"" << caption << "\"";
  // Both bars have to stand at the end of their range, the one for the single file as well as the
  // one for the whole run.
  EXPECT_EQ(Bar(IDC_EXTRACT_FILEBAR), 100);
  EXPECT_EQ(Bar(IDC_EXTRACT_ALLBAR), 100);
  CHAR after[MAX_PATH];
  GetCurrentDirectoryA(sizeof(after), after);
  EXPECT_STREQ(after, before);
}

// One request serves four runs in a row, so fields set for an earlier run must be put back where a
// later one needs them otherwise.
TEST_F(ExtractRunTest, EachKindAndOption) {
  // Freshen: only files that exist and are older; Update: those and missing ones.
  std::string dest = NewFolder("run-kinds");
  WriteFile(dest + "/a.txt", "old a");
  WriteFile(dest + "/b.dat", "old b");
  // The date puts both files well before the members, which were zipped during this test; with
  // their present time they would not count as older.
  ASSERT_EQ(system(("touch -d 2000-01-01 " + ShellQuote(dest + "/a.txt") + " " + ShellQuote(dest + "/b.dat")).c_str()),
            0);
  To(dest);
  request.m_ExtractType = EXTRACTTYPE_FRESHEN;
  desk.ExpectMessageBox("Operation Complete", IDOK);
  EXPECT_EQ(ExtractWithDialogSettings(&request), S_OK);
  EXPECT_EQ(ReadWholeFile(dest + "/a.txt"), "alpha\n");
  EXPECT_FALSE(Exists(dest + "/c.bin")) << "freshen adds no new file";
  // Only the kind changes. The folder is the one just freshened, so c.bin is still missing and can
  // show the difference between the two kinds.
  request.m_ExtractType = EXTRACTTYPE_UPDATE;
  desk.ExpectMessageBox("Operation Complete", IDOK);
  EXPECT_EQ(ExtractWithDialogSettings(&request), S_OK);
  EXPECT_EQ(ReadWholeFile(dest + "/c.bin"), std::string("\0\1\2\3", 4));

  // Ignore Path Info: every file straight into the destination.
  std::string flat = NewFolder("run-flat");
  To(flat);
  request.m_ExtractType = EXTRACTTYPE_NORMAL;
  request.m_fIgnorePath = 1;
  desk.ExpectMessageBox("Operation Complete", IDOK);
  EXPECT_EQ(ExtractWithDialogSettings(&request), S_OK);
  // docs/sub/deep.txt lands directly in the destination, two levels above its place in the
  // archive.
  EXPECT_EQ(ReadWholeFile(flat + "/deep.txt"), "deep down\n");
  EXPECT_FALSE(Exists(flat + "/docs"));

  // Not recursing: a pattern without a separator reaches only the root.
  std::string shallow = NewFolder("run-shallow");
  To(shallow);
  // Left on, this would put docs/readme.txt into the root, and the last check below would no
  // longer say anything about recursion.
  request.m_fIgnorePath = 0;
  request.m_fRecurse = 0;
  // All Files must be off, since ExtractFileSpec otherwise passes "*.*" and the pattern set below
  // is ignored.
  request.m_fAllFiles = 0;
  strcpy(request.m_szCriteria, "*.txt");
  desk.ExpectMessageBox("Operation Complete", IDOK);
  EXPECT_EQ(ExtractWithDialogSettings(&request), S_OK);
  EXPECT_TRUE(Exists(shallow + "/a.txt"));
  // The name matches "*.txt", so only its place below the root keeps it out.
  EXPECT_FALSE(Exists(shallow + "/docs/readme.txt"));
}

TEST_F(ExtractRunTest, ALibraryFailureShowsNoMessageOfTheSystemsOwn) {
  std::string dest = NewFolder("run-fail");
  To(dest);
  std::string notZip = dest + "/not.zip";
  WriteFile(notZip, "this is not an archive");
  std::string win = Win32(notZip);
  // Points the request at a local string, which stays alive through the call that follows.
  request.m_pszArchive = win.c_str();
  desk.ExpectMessageBox("", IDOK);  // the library's report, whatever it says
  // Here the library's failure does reach the caller, unlike in ExtractWithDialog, where
  // confirming the dialog decides the result.
  EXPECT_EQ(ExtractWithDialogSettings(&request), E_FAIL);
  EXPECT_FALSE(desk.Saw("Operation Complete"));
}

// Works on a bare request without window or desk, since the function only chooses between texts.
TEST(ExtractFileSpec, AllFilesOrTheCriteria) {
  EXTRACTREQUEST request;
  memset(&request, 0, sizeof(request));
  strcpy(request.m_szCriteria, "*.txt *.doc");
  request.m_fAllFiles = 1;
  // The criteria are still in the request at this point; the flag alone decides that they are
  // passed over.
  EXPECT_STREQ(ExtractFileSpec(&request), "*.*");
  request.m_fAllFiles = 0;
  EXPECT_STREQ(ExtractFileSpec(&request), "*.txt *.doc");
  request.m_szCriteria[0] = '\0';
  // Only the first character is tested, so the replacement text may change as long as it is not
  // empty.
  EXPECT_NE(ExtractFileSpec(&request)[0], '\0') << "an empty list is never handed over as no list at all";
}

}  // namespace
}  // namespace bstest
