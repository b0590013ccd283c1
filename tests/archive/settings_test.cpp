// The settings store: the accessors' results by type and size, the defaults of every group,
// and the order and stopping rules of the writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/settings.h"
#include "tests/archive/support.h"

namespace {

// Each test gets a key of its own below the settings key's parent.
class Settings : public bstest::AllocatorCheck {
 protected:
  // The key is named after the running test, so no test sees the values of another.
  void SetUp() override {
    bstest::AllocatorCheck::SetUp();
    name_ = std::string("Software\\Fernbrook\\BundleScopeTest-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what an interrupted run may have left. The key is usually absent, so the result is
    // ignored.
    RegDeleteKeyA(HKEY_CURRENT_USER, name_.c_str());
    DWORD disposition;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &hkey_, &disposition),
              ERROR_SUCCESS);
  }
  // The handle is closed before the key is deleted by name, and the allocator check of the base
  // class comes last so that it covers the whole test.
  void TearDown() override {
    RegCloseKey(hkey_);
    RegDeleteKeyA(HKEY_CURRENT_USER, name_.c_str());
    bstest::AllocatorCheck::TearDown();
  }
  // Goes past the accessors to store types and sizes that they would not write. cb is stored as
  // given: a text includes its NUL only if the caller counts it, as "12" with 3 does and "abc"
  // with 3 does not.
  void SetRaw(const char *name, DWORD type, const void *data, DWORD cb) {
    ASSERT_EQ(RegSetValueExA(hkey_, name, 0, type, static_cast<const BYTE *>(data), cb), ERROR_SUCCESS);
  }
  std::string name_;
  HKEY hkey_ = nullptr;
};

// A missing value gives E_FAIL, while one that exists but is no DWORD gives E_INVALIDARG. "12"
// with its NUL is 3 bytes and would fit into a DWORD, so it is the type that refuses it. The
// caller's variable changes only on success, which lets a default be set beforehand.
TEST_F(Settings, DwordAccessorResults) {
  DWORD dw = 77;
  EXPECT_EQ(ReadSettingDword(hkey_, "missing", &dw), E_FAIL);
  SetRaw("text", REG_SZ, "12", 3);
  EXPECT_EQ(ReadSettingDword(hkey_, "text", &dw), E_INVALIDARG);
  SetRaw("long", REG_BINARY, "12345678", 8);
  EXPECT_EQ(ReadSettingDword(hkey_, "long", &dw), E_INVALIDARG);
  EXPECT_EQ(dw, 77u);  // untouched by failed reads
  ASSERT_EQ(WriteSettingDword(hkey_, "n", 0xDEADBEEF), S_OK);
  EXPECT_EQ(ReadSettingDword(hkey_, "n", &dw), S_OK);
  EXPECT_EQ(dw, 0xDEADBEEFu);
}

TEST_F(Settings, StringAccessorResults) {
  char buffer[SETTINGS_TEXT_SIZE] = "untouched";
  EXPECT_EQ(ReadSettingString(hkey_, "missing", buffer, sizeof(buffer)), E_FAIL);
  DWORD one = 1;
  SetRaw("number", REG_DWORD, &one, sizeof(one));
  EXPECT_EQ(ReadSettingString(hkey_, "number", buffer, sizeof(buffer)), E_INVALIDARG);
  // 259 characters and a NUL are 260 bytes and just fit the buffer; 260 characters need 261.
  // Writing accepts both, so the limit shows only when reading.
  std::string text259(259, 'v'), text260(260, 'w');
  ASSERT_EQ(WriteSettingString(hkey_, "fits", text259.c_str()), S_OK);
  ASSERT_EQ(WriteSettingString(hkey_, "toolong", text260.c_str()), S_OK);
  // A text that is too long is neither cut nor partly copied. It gives the same code as a missing
  // value and leaves the buffer alone.
  EXPECT_EQ(ReadSettingString(hkey_, "toolong", buffer, sizeof(buffer)), E_FAIL);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(ReadSettingString(hkey_, "fits", buffer, sizeof(buffer)), S_OK);
  EXPECT_EQ(std::string(buffer), text259);
  // A stored text without its NUL still reads whole.
  SetRaw("nonul", REG_SZ, "abc", 3);
  EXPECT_EQ(ReadSettingString(hkey_, "nonul", buffer, sizeof(buffer)), S_OK);
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(Settings, EmptyKeyGivesTheDefaults) {
  GLOBALOPTIONS options;
  // Filled with a non-zero pattern so that a field the loader forgets shows up as garbage; zeroed
  // memory would pass for a default of 0. The two structures below are treated alike.
  memset(&options, 0xCC, sizeof(options));
  LoadGlobalOptions(hkey_, &options);
  EXPECT_STREQ(options.m_szViewer, "notepad.exe");
  EXPECT_STREQ(options.m_szVScan, "\\DOS\\msav.exe");
  EXPECT_STREQ(options.m_szVScanOpt, "/P");
  EXPECT_EQ(options.m_fNoViewer, 0u);
  EXPECT_EQ(options.m_dwCompression, 5u);

  EXTRACTSETTINGS extract;
  memset(&extract, 0xCC, sizeof(extract));
  // FALSE says that the caller brings no destination of its own, so the stored one would be used.
  // The key is empty, hence the empty text.
  LoadExtractSettings(hkey_, &extract, FALSE);
  EXPECT_EQ(extract.m_fOverwrite, 0u);
  EXPECT_EQ(extract.m_fRecurse, 1u);
  EXPECT_EQ(extract.m_fIgnorePath, 0u);
  EXPECT_EQ(extract.m_fNoDirectories, 0u);
  EXPECT_EQ(extract.m_fAllFiles, 1u);
  EXPECT_STREQ(extract.m_szCriteria, "*.*");
  EXPECT_STREQ(extract.m_szIconDestDir, "");
  EXPECT_EQ(extract.m_ExtractType, 1026u);

  DESTINATIONSETTINGS dest;
  memset(&dest, 0xCC, sizeof(dest));
  LoadDestinationSettings(hkey_, &dest);
  EXPECT_EQ(dest.m_fConfirmOverwrite, 0u);
  EXPECT_EQ(dest.m_fRenameOnCollision, 0u);
  EXPECT_STREQ(dest.m_szDestDir, "");
}

// Loading reports no error: each value that cannot be read falls back to its own default. The
// three cases are a text where a number belongs, a text of 300 characters, and a number where a
// text belongs.
TEST_F(Settings, WrongTypesAndLongTextsReadAsMissing) {
  SetRaw(SETTING_COMPRESSION, REG_SZ, "9", 2);
  std::string viewer300(300, 'x');
  ASSERT_EQ(WriteSettingString(hkey_, SETTING_VIEWER, viewer300.c_str()), S_OK);
  DWORD one = 1;
  SetRaw(SETTING_VSCAN, REG_DWORD, &one, sizeof(one));
  GLOBALOPTIONS options;
  LoadGlobalOptions(hkey_, &options);
  EXPECT_EQ(options.m_dwCompression, 5u);
  EXPECT_STREQ(options.m_szViewer, "notepad.exe");
  EXPECT_STREQ(options.m_szVScan, "\\DOS\\msav.exe");
}

TEST_F(Settings, OptionsAreWrittenAndBecomeTheModuleOptions) {
  // Zeroing matters for the memcmp calls below, which compare whole structures including the bytes
  // after each text's NUL. The structure loaded later is zeroed for the same reason.
  GLOBALOPTIONS options = {};
  strcpy(options.m_szViewer, "C:\\bin\\view");
  strcpy(options.m_szVScan, "C:\\bin\\scan");
  strcpy(options.m_szVScanOpt, "-r");
  options.m_fNoViewer = 1;
  options.m_dwCompression = 9;
  ASSERT_EQ(SaveGlobalOptions(hkey_, &options), S_OK);
  EXPECT_EQ(memcmp(&GlobalOptions, &options, sizeof(options)), 0);
  GLOBALOPTIONS loaded = {};
  LoadGlobalOptions(hkey_, &loaded);
  EXPECT_EQ(memcmp(&loaded, &options, sizeof(options)), 0);
  // The module options are shared by the whole program, so they are cleared before the next test.
  memset(&GlobalOptions, 0, sizeof(GlobalOptions));
}

TEST_F(Settings, FailedOptionWritesStopButTheOptionsStillApply) {
  GLOBALOPTIONS options = {};
  strcpy(options.m_szViewer, "viewer");
  options.m_dwCompression = 3;
  HKEY hkeyRead;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, KEY_READ, &hkeyRead), ERROR_SUCCESS);
  EXPECT_EQ(SaveGlobalOptions(hkeyRead, &options), E_FAIL);  // a key opened for reading only
  RegCloseKey(hkeyRead);
  // The module options are replaced even though storing failed, so the choice holds for the
  // running program. A caller cannot take E_FAIL to mean that nothing changed.
  EXPECT_EQ(GlobalOptions.m_dwCompression, 3u);
  EXPECT_STREQ(GlobalOptions.m_szViewer, "viewer");
  DWORD dw;
  EXPECT_EQ(ReadSettingDword(hkey_, SETTING_NOVIEWER, &dw), E_FAIL);  // nothing was written
  memset(&GlobalOptions, 0, sizeof(GlobalOptions));
}

TEST_F(Settings, ExtractDestinationIsKeptOnlyWithoutACallerDestination) {
  EXTRACTSETTINGS extract = {};
  extract.m_fOverwrite = 1;
  extract.m_ExtractType = EXTRACTTYPE_TEST;
  strcpy(extract.m_szCriteria, "*.txt *.doc");
  strcpy(extract.m_szIconDestDir, "C:\\out");
  // With TRUE the destination is left out of what is stored, so a folder given for one extraction
  // does not become the remembered one. The other settings are written either way.
  SaveExtractSettings(hkey_, &extract, TRUE);  // the caller gave a destination
  char buffer[SETTINGS_TEXT_SIZE];
  EXPECT_EQ(ReadSettingString(hkey_, SETTING_ICONDESTDIR, buffer, sizeof(buffer)), E_FAIL);
  SaveExtractSettings(hkey_, &extract, FALSE);
  EXTRACTSETTINGS loaded;
  LoadExtractSettings(hkey_, &loaded, FALSE);
  EXPECT_STREQ(loaded.m_szIconDestDir, "C:\\out");
  EXPECT_STREQ(loaded.m_szCriteria, "*.txt *.doc");
  // EXTRACTTYPE_TEST as stored; its number must stay the same, or settings saved earlier would
  // read as something else.
  EXPECT_EQ(loaded.m_ExtractType, 1029u);
  EXPECT_EQ(loaded.m_fOverwrite, 1u);
  // The flag also works when loading: the stored "C:\out" is still there, but the field comes back
  // empty for the caller to fill.
  LoadExtractSettings(hkey_, &loaded, TRUE);
  EXPECT_STREQ(loaded.m_szIconDestDir, "");
}

// This test uses the module's real settings key, not the fixture's. Closing and reopening shows
// that the value lasts beyond the handle, and only the test's own value is deleted afterwards, so
// other settings there survive.
TEST_F(Settings, SettingsKeyIsCreatedAndKept) {
  HKEY hkey;
  ASSERT_EQ(OpenSettingsKey(&hkey), S_OK);
  ASSERT_EQ(WriteSettingDword(hkey, "BundleScopeTestValue", 42), S_OK);
  CloseSettingsKey(hkey);
  ASSERT_EQ(OpenSettingsKey(&hkey), S_OK);
  DWORD dw = 0;
  EXPECT_EQ(ReadSettingDword(hkey, "BundleScopeTestValue", &dw), S_OK);
  EXPECT_EQ(dw, 42u);
  RegDeleteValueA(hkey, "BundleScopeTestValue");
  CloseSettingsKey(hkey);
}

}  // namespace
