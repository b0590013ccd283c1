// The extension object as the archive file's handler in an ordinary folder: the shell's
// selection, the two extract commands of the file's context menu, their help texts, and
// the file-bound handler.
#include <ole2.h>
#include <shlobj.h>

#include "archive/shellext.h"
#include "resources/resource.h"
#include "tests/commands/extract/fixture.h"
#include "tests/support/testdataobject.h"
#include "bsplatform/comref.h"

namespace bstest {
namespace {

using bsplatform::DeskWindow;
using bsplatform::Ref;

// A new extension object, as the class factory makes one, queried for T.
template <class T>
Ref<T> NewExtension(REFIID riid) {
  // The new object arrives with one reference that belongs to its creator. QueryInterface adds
  // another for out, and Release gives up the first, so out is left as sole owner. Without that
  // Release the object would outlive the test.
  CShellExt *pExt = new CShellExt();
  Ref<T> out;
  EXPECT_EQ(pExt->QueryInterface(riid, out.outVoid()), S_OK);
  pExt->Release();
  return out;
}

// The shell's selection of files in one folder: their identifier array.
Ref<TestDataObject> Selection(const std::vector<std::string> &posixPaths) {
  // The lists in full belong to this function until the last loop frees them, and items points
  // into them without copying. The folder is the first path's list without its last identifier, so
  // posixPaths must not be empty and its files must exist and share one folder.
  std::vector<LPITEMIDLIST> full;
  for (const std::string &p : posixPaths) full.push_back(ILCreateFromPathA(Win32(p).c_str()));
  Ref<TestDataObject> data(new TestDataObject());
  LPITEMIDLIST folder = ILClone(full[0]);
  ILRemoveLastID(folder);
  std::vector<LPCITEMIDLIST> items;
  for (LPITEMIDLIST pidl : full) items.push_back(ILFindLastID(pidl));
  data->Offer(g_cfIDList, IdArrayBlock(folder, items));
  ILFree(folder);
  for (LPITEMIDLIST pidl : full) ILFree(pidl);
  return data;
}

struct MenuItem {
  UINT id;
  std::string text;
  bool separator;
};
std::vector<MenuItem> Items(HMENU menu) {
  std::vector<MenuItem> out;
  for (int i = 0; i < GetMenuItemCount(menu); i++) {
    CHAR text[MAX_PATH] = "";
    MENUITEMINFOA mii;
    // cch is both input and output: the call replaces the buffer size with the length of the text.
    // The structure is set up afresh for each item, or a short text would shrink the buffer
    // offered for the next.
    memset(&mii, 0, sizeof(mii));
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING;
    mii.dwTypeData = text;
    mii.cch = sizeof(text);
    GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &mii);
    out.push_back({mii.wID, text, (mii.fType & MFT_SEPARATOR) != 0});
  }
  return out;
}

using ArchiveMenuTest = DeskTest;

TEST_F(ArchiveMenuTest, InitializeTakesTheFirstSelectedFile) {
  std::string dir = NewFolder("init");
  WriteFile(dir + "/A.ZIP", "");
  WriteFile(dir + "/B.ZIP", "");
  Ref<IShellExtInit> init = NewExtension<IShellExtInit>(IID_IShellExtInit);
  Ref<TestDataObject> data = Selection({dir + "/A.ZIP", dir + "/B.ZIP"});
  ASSERT_EQ(init->Initialize(nullptr, data.get(), nullptr), S_OK);
  CShellExt *pExt = static_cast<CShellExt *>(init.get());
  EXPECT_EQ(std::string(pExt->ArchivePath()), Win32(dir + "/A.ZIP"));
  ASSERT_NE(pExt->FolderIdList(), nullptr);
  ASSERT_NE(pExt->ArchiveIdList(), nullptr);
  EXPECT_NE(pExt->FolderIdList(), pExt->ArchiveIdList()) << "two lists of their own";
  // The addresses differ but the contents match. Despite its name, FolderIdList leads to the
  // archive file itself: the path read back from it below ends in A.ZIP.
  EXPECT_TRUE(ILIsEqual(pExt->FolderIdList(), pExt->ArchiveIdList()));
  CHAR path[MAX_PATH];
  ASSERT_TRUE(SHGetPathFromIDListA(pExt->FolderIdList(), path));
  EXPECT_EQ(std::string(path), Win32(dir + "/A.ZIP"));

  // A second Initialize replaces the data object and both lists.
  Ref<TestDataObject> other = Selection({dir + "/B.ZIP"});
  ASSERT_EQ(init->Initialize(nullptr, other.get(), nullptr), S_OK);
  EXPECT_EQ(std::string(pExt->ArchivePath()), Win32(dir + "/B.ZIP"));
}

TEST_F(ArchiveMenuTest, InitializeFailures) {
  Ref<IShellExtInit> init = NewExtension<IShellExtInit>(IID_IShellExtInit);
  EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), E_UNEXPECTED);

  Ref<TestDataObject> noArray(new TestDataObject());
  noArray->Offer(CF_TEXT, std::string("text", 5));
  EXPECT_EQ(init->Initialize(nullptr, noArray.get(), nullptr), DV_E_FORMATETC) << "the data object's own failure";

  // An identifier list ends with an item of size zero, so these two bytes alone form a complete,
  // empty list, which stands for the desktop.
  LPITEMIDLIST desktop = static_cast<LPITEMIDLIST>(CoTaskMemAlloc(2));
  desktop->mkid.cb = 0;
  Ref<TestDataObject> empty(new TestDataObject());
  empty->Offer(g_cfIDList, IdArrayBlock(desktop, {}));
  EXPECT_EQ(init->Initialize(nullptr, empty.get(), nullptr), E_UNEXPECTED) << "an empty selection";

  // An offset that points outside the block is refused, not followed.
  std::string broken = IdArrayBlock(desktop, {desktop});
  // The block starts with a UINT count, followed by the offsets, the folder's before the items'.
  // The first item's offset is thus the third UINT, at byte 8. A block with two lists of two bytes
  // each is nowhere near 100000 bytes long.
  UINT far = 100000;
  memcpy(&broken[2 * sizeof(UINT)], &far, sizeof(far));
  Ref<TestDataObject> bad(new TestDataObject());
  bad->Offer(g_cfIDList, broken);
  EXPECT_EQ(init->Initialize(nullptr, bad.get(), nullptr), E_UNEXPECTED);
  CoTaskMemFree(desktop);
}

// Inserting at index 1 puts the additions between the two existing items: the separator at 1, the
// commands at 2 and 3, and Print pushed from 1 to 4.
TEST_F(ArchiveMenuTest, TheMenuGainsASeparatorAndTheTwoCommands) {
  Ref<IContextMenu> menu = NewExtension<IContextMenu>(IID_IContextMenu);
  HMENU hmenu = CreatePopupMenu();
  AppendMenuA(hmenu, MF_STRING, 1, "&Open");
  AppendMenuA(hmenu, MF_STRING, 2, "Print");
  HRESULT hr = menu->QueryContextMenu(hmenu, 1, 100, 200, CMF_NORMAL);
  // The code part of the result is the highest id offset used plus one: offsets 0 and 1 give 2.
  EXPECT_EQ(hr, MAKE_HRESULT(SEVERITY_SUCCESS, 0, 2));
  std::vector<MenuItem> items = Items(hmenu);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].text, "&Open");
  EXPECT_TRUE(items[1].separator);
  EXPECT_EQ(items[2].text, "Extract To Path...");
  EXPECT_EQ(items[2].id, 100u);
  EXPECT_EQ(items[3].text, "Extract Here...");
  EXPECT_EQ(items[3].id, 101u);
  EXPECT_EQ(items[4].text, "Print");
  EXPECT_EQ(GetMenuDefaultItem(hmenu, FALSE, 0), static_cast<UINT>(-1)) << "no default item is set";

  // Only the default item asked for: nothing is added.
  HMENU other = CreatePopupMenu();
  EXPECT_EQ(menu->QueryContextMenu(other, 0, 100, 200, CMF_DEFAULTONLY), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0));
  EXPECT_EQ(GetMenuItemCount(other), 0);
  // A range with room for one id only: nothing is added either.
  EXPECT_EQ(menu->QueryContextMenu(other, 0, 100, 100, CMF_NORMAL), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0));
  EXPECT_EQ(GetMenuItemCount(other), 0);
  DestroyMenu(other);
  DestroyMenu(hmenu);
}

TEST_F(ArchiveMenuTest, CommandStrings) {
  Ref<IContextMenu> menu = NewExtension<IContextMenu>(IID_IContextMenu);
  // offset counts from the first id given to QueryContextMenu, so 0 is Extract To Path and 1 is
  // Extract Here. A null text means the buffer isn't compared. An unknown offset gives
  // E_INVALIDARG for help text but E_FAIL for validation.
  struct Case {
    UINT_PTR offset;
    UINT kind;
    HRESULT expected;
    const char *text;
  } cases[] = {
      {0, GCS_HELPTEXTA, S_OK, "Extracts items to a path you specify"},
      {1, GCS_HELPTEXTA, S_OK, "Same as \"Extract To Path\", but path defaults to this folder"},
      {2, GCS_HELPTEXTA, E_INVALIDARG, nullptr},
      {0, GCS_VALIDATEA, S_OK, nullptr},
      {1, GCS_VALIDATEA, S_OK, nullptr},
      {2, GCS_VALIDATEA, E_FAIL, nullptr},
      {0, GCS_VERBA, E_INVALIDARG, nullptr},
  };
  for (const Case &c : cases) {
    CHAR buf[MAX_PATH] = "unchanged";
    EXPECT_EQ(menu->GetCommandString(c.offset, c.kind, nullptr, buf, sizeof(buf)), c.expected)
        << c.offset << " kind " << c.kind;
    if (c.text) {
      EXPECT_STREQ(buf, c.text);
    }
  }
  // The text is cut to the buffer; the wide kind gets wide characters.
  CHAR small[8];
  // Eight bytes hold seven characters and the terminating zero, so the text stops before the s of
  // Extracts.
  EXPECT_EQ(menu->GetCommandString(0, GCS_HELPTEXTA, nullptr, small, sizeof(small)), S_OK);
  EXPECT_STREQ(small, "Extract");
  WCHAR wide[64];
  // The size is counted in characters for the wide kind, hence 64 and not the array's 128 bytes.
  EXPECT_EQ(menu->GetCommandString(0, GCS_HELPTEXTW, nullptr, reinterpret_cast<CHAR *>(wide), 64), S_OK);
  EXPECT_EQ(std::u16string(wide), u"Extracts items to a path you specify");
}

TEST_F(ArchiveMenuTest, ExtractHereProposesTheArchivesDirectory) {
  std::string dir = NewFolder("zips");
  std::string archive = MakeZip("A", {{"x.txt", "x"}});
  std::string target = dir + "/A.ZIP";
  ASSERT_EQ(system(("cp " + ShellQuote(archive) + " " + ShellQuote(target)).c_str()), 0);
  Ref<IShellExtInit> init = NewExtension<IShellExtInit>(IID_IShellExtInit);
  Ref<TestDataObject> data = Selection({target});
  ASSERT_EQ(init->Initialize(nullptr, data.get(), nullptr), S_OK);
  Ref<IContextMenu> menu;
  ASSERT_EQ(init->QueryInterface(IID_IContextMenu, menu.outVoid()), S_OK);
  // A remembered destination that differs from dir shows which source each command uses: Extract
  // Here must propose dir and leave this setting alone, while Extract To Path must propose the
  // setting.
  ASSERT_EQ(WriteSettingString(g_hkeySettings, SETTING_ICONDESTDIR, "C:\\last"), S_OK);

  CMINVOKECOMMANDINFO ici;
  memset(&ici, 0, sizeof(ici));
  ici.cbSize = sizeof(ici);
  ici.lpVerb = MAKEINTRESOURCEA(1);
  // InvokeCommand returns only after its windows have closed, so the answers to the dialog and the
  // message box are queued beforehand, in order of appearance.
  desk.ExpectDialog(IDD_EXTRACT)
      .Do([&](DeskWindow &w) { EXPECT_EQ(w.Control(IDC_EXTRACT_DESTINATION)->text, Win32(dir)); })
      .Click(IDOK);
  desk.ExpectMessageBox("Operation Complete", IDOK);
  EXPECT_EQ(menu->InvokeCommand(&ici), S_OK);
  EXPECT_EQ(ReadWholeFile(dir + "/x.txt"), "x");
  CHAR stored[MAX_PATH] = "";
  ReadSettingString(g_hkeySettings, SETTING_ICONDESTDIR, stored, sizeof(stored));
  EXPECT_STREQ(stored, "C:\\last");

  // "Extract To Path..." proposes the destination last used; a cancel is passed back.
  ici.lpVerb = MAKEINTRESOURCEA(0);
  desk.ExpectDialog(IDD_EXTRACT)
      .Do([](DeskWindow &w) { EXPECT_EQ(w.Control(IDC_EXTRACT_DESTINATION)->text, "C:\\last"); })
      .Click(IDCANCEL);
  EXPECT_EQ(menu->InvokeCommand(&ici), S_FALSE);

  // A test run from the menu reports the test.
  desk.ExpectDialog(IDD_EXTRACT).Type(IDC_EXTRACT_DESTINATION, Win32(dir)).Check(IDC_EXTRACT_TEST).Click(IDOK);
  desk.ExpectMessageBox("BundleScope Archive Test Results", IDOK);
  EXPECT_EQ(menu->InvokeCommand(&ici), S_OK);

  // Offset 2 lies just past the two commands. The string below has a nonzero high word, so it
  // counts as a verb name and gets a different error.
  ici.lpVerb = MAKEINTRESOURCEA(2);
  EXPECT_EQ(menu->InvokeCommand(&ici), E_FAIL);
  ici.lpVerb = "extract";
  EXPECT_EQ(menu->InvokeCommand(&ici), E_INVALIDARG) << "no verb names";
}

TEST_F(ArchiveMenuTest, AnArchiveAtTheRootProposesTheRoot) {
  Ref<IPersistFile> file = NewExtension<IPersistFile>(IID_IPersistFile);
  // Load alone supplies the path, with no Initialize before it. Cutting off the name must keep the
  // backslash here, since C: by itself means that drive's current directory, not its root.
  ASSERT_EQ(file->Load(u"C:\\A.ZIP", STGM_READ), S_OK);
  Ref<IContextMenu> menu;
  ASSERT_EQ(file->QueryInterface(IID_IContextMenu, menu.outVoid()), S_OK);
  CMINVOKECOMMANDINFO ici;
  memset(&ici, 0, sizeof(ici));
  ici.cbSize = sizeof(ici);
  ici.lpVerb = MAKEINTRESOURCEA(1);
  desk.ExpectDialog(IDD_EXTRACT)
      .Do([](DeskWindow &w) { EXPECT_EQ(w.Control(IDC_EXTRACT_DESTINATION)->text, "C:\\"); })
      .Click(IDCANCEL);
  EXPECT_EQ(menu->InvokeCommand(&ici), S_FALSE);
}

TEST_F(ArchiveMenuTest, PersistFileLoadsTheNameAndNothingElse) {
  Ref<IPersistFile> file = NewExtension<IPersistFile>(IID_IPersistFile);
  CShellExt *pExt = static_cast<CShellExt *>(file.get());
  EXPECT_EQ(file->IsDirty(), S_FALSE);
  EXPECT_EQ(file->Save(u"C:\\x.zip", TRUE), E_FAIL);
  EXPECT_EQ(file->SaveCompleted(u"C:\\x.zip"), E_FAIL);
  // The pointer starts out non-null so that the later check proves GetCurFile cleared it although
  // the call failed.
  LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
  EXPECT_EQ(file->GetCurFile(&name), E_FAIL);
  EXPECT_EQ(name, nullptr);

  EXPECT_EQ(file->Load(u"C:\\zips\\Ärchiv.zip", 0), S_OK);
  // The UTF-16 name is kept as UTF-8, where Ä becomes the two bytes C3 84.
  EXPECT_EQ(std::string(pExt->ArchivePath()), "C:\\zips\\\xC3\x84rchiv.zip");
  EXPECT_EQ(pExt->FolderIdList(), nullptr) << "Load touches no other field";
  EXPECT_EQ(file->Load(u"", 0), S_OK);
  EXPECT_STREQ(pExt->ArchivePath(), "");

  // 259 characters fit; a longer name leaves the path empty rather than cut.
  std::u16string fits = u"C:\\" + std::u16string(256, u'a');
  // Three characters of root and 256 letters make 259, which with the terminating zero fills
  // MAX_PATH, 260.
  EXPECT_EQ(file->Load(fits.c_str(), 0), S_OK);
  EXPECT_EQ(strlen(pExt->ArchivePath()), 259u);
  std::u16string tooLong = fits + u"b";
  // Load returns S_OK even when it drops the name, so a caller has to look at the path itself.
  EXPECT_EQ(file->Load(tooLong.c_str(), 0), S_OK);
  EXPECT_STREQ(pExt->ArchivePath(), "");
  // Non-ASCII characters take more bytes than characters: the byte count decides.
  std::u16string wideLong = u"C:\\" + std::u16string(200, u'\u00e9');
  // Each é takes two bytes in UTF-8, so these 203 characters need 403 bytes.
  EXPECT_EQ(file->Load(wideLong.c_str(), 0), S_OK);
  EXPECT_STREQ(pExt->ArchivePath(), "");
}

}  // namespace
}  // namespace bstest
