// The engine adapter without the engine: record templates, the compression level rule, the
// rebranding of the library's texts and the message callback's answers, return codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/dzadapter.h"
#include "archive/settings.h"
#include "tests/archive/support.h"

namespace {

// The tests share the global GlobalOptions.m_dwCompression, which PrepareZipRequest reads, so a
// test that depends on the level sets it first.
class EngineAdapter : public bstest::AllocatorCheck {};

TEST_F(EngineAdapter, RecordsStartAsTheTemplates) {
  UNZIPREQUEST unzip;
  // Filled with a non-zero pattern so that a byte PrepareUnzipRequest does not write shows up in
  // the comparison below.
  memset(&unzip, 0xCC, sizeof(unzip));
  PrepareUnzipRequest(&unzip);
  EXPECT_EQ(unzip.structSize, 142u);
  EXPECT_EQ(unzip.function, 9u);
  EXPECT_EQ(unzip.index, 0xFFFFFFFFu);
  EXPECT_EQ(unzip.overWriteFlag, 1u);
  EXPECT_EQ(unzip.lpMessageDisplay, &EngineMessageCallback);
  EXPECT_EQ(unzip.lpszZIPFile, nullptr);
  EXPECT_EQ(unzip.returnCount, 0u);
  EXPECT_EQ(unzip.wOverwriteAll, 0);
  // Everything else is zero: compare with a record that sets only the listed fields.
  UNZIPREQUEST expected;
  memset(&expected, 0, sizeof(expected));
  expected.structSize = 142;
  expected.function = 9;
  expected.index = 0xFFFFFFFF;
  expected.overWriteFlag = 1;
  expected.lpMessageDisplay = EngineMessageCallback;
  // Compares every byte, any padding included, so the whole record has to be overwritten, not just
  // its named fields.
  EXPECT_EQ(memcmp(&unzip, &expected, sizeof(unzip)), 0);

  GlobalOptions.m_dwCompression = 5;
  ZIPREQUEST zip;
  memset(&zip, 0xCC, sizeof(zip));
  PrepareZipRequest(&zip);
  ZIPREQUEST zexpected;
  memset(&zexpected, 0, sizeof(zexpected));
  zexpected.structSize = 188;
  zexpected.function = 9;
  // Taken from the setting of 5 made above; the other values are fixed.
  zexpected.compFactor = 5;
  zexpected.dwOption7C = 1;
  zexpected.lpMessageDisplay = EngineMessageCallback;
  EXPECT_EQ(memcmp(&zip, &zexpected, sizeof(zip)), 0);
}

TEST_F(EngineAdapter, CompressionLevelRule) {
  struct Case {
    // Settings 0 to 9 are used as they are and larger ones give 5. The last two would be negative
    // as signed numbers, so a signed test for "at most 9" would wrongly let them through.
    DWORD setting, level;
  } cases[] = {{0, 0}, {1, 1}, {9, 9}, {10, 5}, {0xFFFFFFFF, 5}, {0x80000000, 5}};
  for (const Case &c : cases) {
    GlobalOptions.m_dwCompression = c.setting;
    ZIPREQUEST zip;
    PrepareZipRequest(&zip);
    EXPECT_EQ(zip.compFactor, c.level) << c.setting;
  }
  // The global outlives the test, so it is put back to 0.
  GlobalOptions.m_dwCompression = 0;
}

// Runs RebrandText in place on a full-size buffer. The 'Z' filling makes a lost terminating zero
// visible as extra letters in the result. The text and its zero must fit in DZ_MESSAGE_BUFFER.
std::string Rebranded(const std::string &text) {
  char buffer[DZ_MESSAGE_BUFFER];
  memset(buffer, 'Z', sizeof(buffer));
  strcpy(buffer, text.c_str());
  RebrandText(buffer);
  return buffer;
}

TEST_F(EngineAdapter, RebrandingReplacesBothSpellingsWhileTheyFit) {
  // Each replacement turns 7 characters into 11, so the text grows by 4, and 259 is the longest
  // result allowed. 248 + 7 = 255 grows to 259 and fits; 249 + 7 = 256 would need 260. With two
  // names, 240 + 14 = 254 grows to 258, and a second replacement would need 262.
  const std::string pad251(251, '.'), pad252(252, '.'), pad240(240, '.');
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"DynaZip is DynaZIP", "BundleScope is BundleScope"},
      {"DynaZipDynaZip", "BundleScopeBundleScope"},
      {"dynazip and DYNAZIP stay", "dynazip and DYNAZIP stay"},
      {"no name here", "no name here"},
      {"", ""},
      // 255 characters holding the name once become 259; 256 are left unchanged.
      {pad251.substr(0, 248) + "DynaZip", pad251.substr(0, 248) + "BundleScope"},
      {pad252.substr(0, 249) + "DynaZip", pad252.substr(0, 249) + "DynaZip"},
      // Two occurrences with room for one: the first is replaced, the later one stays.
      {pad240 + "DynaZip" + "DynaZip", pad240 + "BundleScope" + "DynaZip"},
  };
  for (const Case &c : cases) {
    std::string result = Rebranded(c.text);
    EXPECT_EQ(result, c.expected) << c.text;
    EXPECT_LE(result.size(), 259u);
  }
  // The limit itself is reached, so a result of exactly 259 characters counts as fitting.
  EXPECT_EQ(Rebranded(pad251.substr(0, 248) + "DynaZip").size(), 259u);
}

TEST_F(EngineAdapter, MessageCallbackTitleAndAnswer) {
  // The text is rebranded for all four kinds, while the title and the answer depend on the kind: 9
  // alone answers 2, and 13 alone keeps its title.
  struct Case {
    UINT kind;
    const char *title;
    int answer;
  } cases[] = {
      {1, "BundleScope Error", 0},
      {9, "BundleScope Question", 2},
      {13, "DynaZIP Error", 0},  // the title is left as it is
      {3, "BundleScope Error", 0},
  };
  for (const Case &c : cases) {
    // Both buffers have the full message size because the callback rewrites them in place and the
    // new name is longer.
    char text[DZ_MESSAGE_BUFFER] = "DynaZip could not open the file";
    char title[DZ_MESSAGE_BUFFER];
    strcpy(title, c.kind == 9 ? "DynaZIP Question" : "DynaZIP Error");
    EXPECT_EQ(EngineMessageCallback(c.kind, 1, 2, 3, text, title, 4), c.answer) << c.kind;
    EXPECT_STREQ(text, "BundleScope could not open the file") << c.kind;
    EXPECT_STREQ(title, c.title) << c.kind;
  }
}

TEST_F(EngineAdapter, ReturnCodes) {
  EXPECT_EQ(EngineStatusFromCode(0), S_OK);
  EXPECT_EQ(EngineStatusFromCode(2), static_cast<HRESULT>(0x20000002));
  // The code sits in the low bits under the customer bit: 44 is 0x2C, giving 0x2000002C.
  EXPECT_EQ(EngineStatusFromCode(44), static_cast<HRESULT>(0x2000002C));
  EXPECT_TRUE(SUCCEEDED(EngineStatusFromCode(2)));  // the status alone passes a sign test
  EXPECT_TRUE(IsEngineStatusError(EngineStatusFromCode(2)));
  EXPECT_FALSE(IsEngineStatusError(S_OK));
  // E_FAIL is 0x80004005, a failure without the customer bit, so it does not count as an engine
  // status.
  EXPECT_FALSE(IsEngineStatusError(E_FAIL));
  EXPECT_EQ(EngineResultFromCode(0), S_OK);
  // Unlike the status, this result drops the code: 44 and 3 both become E_FAIL, which an ordinary
  // FAILED() test catches.
  EXPECT_EQ(EngineResultFromCode(44), E_FAIL);
  EXPECT_EQ(EngineResultFromCode(3), E_FAIL);
}

TEST_F(EngineAdapter, StatusTextComesFromTheLibrarysCodeTable) {
  for (int code : {DZ_ERR_FORMAT, DZ_ERR_TRUNCATED, DZ_ERR_PASSWORD}) {
    const HRESULT hr = EngineStatusFromCode(code);
    // The code survives the trip into a status and back, which is what lets the text be looked up
    // from the status alone.
    EXPECT_EQ(EngineCodeFromStatus(hr), code);
    EXPECT_STREQ(EngineStatusText(hr), DzErrorText(code));
    EXPECT_STREQ(EngineStatusText(hr), DzCodeRow(code)->text);
  }
}

}  // namespace
