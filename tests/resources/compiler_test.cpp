// The resource compiler on small scripts: strings and their escapes, the preprocessor,
// dialogs, menus, pictures, resource names, and the messages for bad input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/bsrc/compiler.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// Feeds short scripts to the resource compiler and compares the parsed result, or the message
// text, with what is expected. Compile writes the script into the test's scratch folder and fills
// res_ and errors_, which the test then reads; ExpectError builds on it for scripts that must
// fail. Headers and pictures a script refers to have to be written into the folder before the
// compile. The style bits are written out here so that the expected dialog and control styles can
// be put together from names.
constexpr uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_TABSTOP = 0x00010000, WS_GROUP = 0x00020000,
                   WS_BORDER = 0x00800000, WS_POPUP = 0x80000000, WS_CAPTION = 0x00C00000, WS_SYSMENU = 0x00080000,
                   DS_SETFONT = 0x40, DS_MODALFRAME = 0x80;

class CompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = bstest::MakeScratchFolder("bsrc");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be removed does not fail the
    // test.
    fs::remove_all(dir_, ec);
  }

  void Write(const std::string &name, const std::string &text) {
    fs::create_directories((fs::path(dir_) / name).parent_path());
    // Binary mode keeps the bytes as given, which the byte order mark and picture tests depend on.
    std::ofstream out(fs::path(dir_) / name, std::ios::binary);
    out << text;
  }

  // Compiles |script| as dir/test.rc; on failure |errors_| holds the messages.
  bool Compile(const std::string &script, const bsrc::Options &options = bsrc::Options()) {
    Write("test.rc", script);
    // Both are emptied so that nothing of an earlier script remains; the string test defines id 7
    // again and again, and a repeated id is an error.
    errors_.clear();
    res_ = bsrc::Resources();
    return bsrc::CompileFile(dir_ + "/test.rc", options, res_, errors_);
  }

  // Compiling must fail with a message that names |line| of test.rc and says |what|.
  void ExpectError(const std::string &script, int line, const std::string &what) {
    EXPECT_FALSE(Compile(script)) << script;
    std::string where = dir_ + "/test.rc:" + std::to_string(line) + ": error: ";
    // rfind with position 0 matches at the start alone, so the first message has to be the one for
    // this line; the wording may stand anywhere in the text.
    EXPECT_EQ(errors_.rfind(where, 0), 0u) << errors_;
    EXPECT_NE(errors_.find(what), std::string::npos) << errors_;
  }

  std::string dir_;
  std::string errors_;
  bsrc::Resources res_;
};

TEST_F(CompilerTest, StringTableTextsEscapesAndJoining) {
  struct Case {
    const char *source;  // the string as written in the script
    std::string text;    // the text it stands for
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("tab\there")", "tab\there"},
      {R"("line\nbreak")", "line\nbreak"},
      {R"("say ""hi""")", "say \"hi\""},
      {R"("say \"hi\"")", "say \"hi\""},
      {R"("back\\slash")", "back\\slash"},
      {R"("oct\101\x42")", "octAB"},
      {R"("accel\aCtrl+A")", "accel\bCtrl+A"},
      {R"("joined " "from "   "three")", "joined from three"},
      {R"(L"wide")", "wide"},
      {R"(" Of ")", " Of "},
      {R"("%1!s! and %2!d!%%")", "%1!s! and %2!d!%%"},
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
      {R"("")", ""},
  };
  // Id 7 carries the text each time. Octal 101 is 65, an A, and hex 42 is 66, a B, so that case
  // reads octAB; \a becomes a backspace, the character 8.
  for (const Case &c : cases) {
    ASSERT_TRUE(Compile(std::string("STRINGTABLE\nBEGIN\n  7, ") + c.source + "\nEND\n")) << c.source << errors_;
    ASSERT_EQ(res_.strings.count(7), 1u) << c.source;
    EXPECT_EQ(res_.strings[7].text, c.text) << c.source;
  }
  // A byte order mark and a LANGUAGE statement change nothing.
  ASSERT_TRUE(Compile("\xEF\xBB\xBFLANGUAGE LANG_NEUTRAL, SUBLANG_DEFAULT\nSTRINGTABLE { 3 \"x\" }")) << errors_;
  EXPECT_EQ(res_.strings[3].text, "x");
  // The length is given because the text holds null bytes, at which the constructor would
  // otherwise stop: two bytes of mark and two each for S and T make 6.
  EXPECT_FALSE(Compile(std::string("\xFF\xFE" "S\0T\0", 6)));
  EXPECT_NE(errors_.find("UTF-16"), std::string::npos);
  // A string may continue on the next line only as a new literal.
  ASSERT_TRUE(Compile("STRINGTABLE { 1 \"a\"\n \"b\" 2, \"c\" }"));
  EXPECT_EQ(res_.strings[1].text, "ab");
  EXPECT_EQ(res_.strings[2].text, "c");
}

TEST_F(CompilerTest, PreprocessorIncludesDefinesAndConditions) {
  // The header gives 10, 11 and, through a continued line, 12. The redefinition to 99 is skipped
  // because APSTUDIO_INVOKED is not defined, and PICKED becomes 20 because 10 > 5 holds. The C
  // declaration has to be passed over without an error.
  Write("inc/ids.h",
        "#pragma once\n"
        "#ifndef IDS_H\n#define IDS_H\n"
        "#define IDS_FIRST 10\n"
        "#define IDS_SECOND (IDS_FIRST + 1) /* comment */\n"
        "#define IDS_LONG \\\n  12\n"
        "int declarations_in_headers_are_ignored(void);\n"
        "#ifdef APSTUDIO_INVOKED\n#define IDS_FIRST 99\n#endif\n"
        "#if defined(IDS_FIRST) && IDS_FIRST > 5 || 0\n#define PICKED 20\n#elif 1\n#define PICKED 30\n#else\n"
        "#define PICKED 40\n#endif\n"
        "#endif\n");
  bsrc::Options options;
  options.includeDirs.push_back(dir_ + "/inc");
  options.defines["FROM_COMMAND_LINE"] = "50";
  // PICKED is undefined after its own entry, so id 20 stays but 77 is dropped. ids.h is included
  // twice and must not lead to complaints about repeated macros.
  ASSERT_TRUE(Compile("#include \"ids.h\"\n#include <windows.h>\n#include \"ids.h\"\n"
                      "// a comment\n"
                      "STRINGTABLE\nBEGIN\n"
                      "  IDS_FIRST \"first\"\n  IDS_SECOND \"second\"\n  IDS_LONG \"long\"\n  PICKED \"picked\"\n"
                      "  FROM_COMMAND_LINE \"defined\"\n"
                      "#undef PICKED\n#ifdef PICKED\n  77 \"not compiled\"\n#endif\n"
                      "  IDS_FIRST * 2 + 1 | 0x100 \"expression\"\n"
                      "END\n",
                      options))
      << errors_;
  std::vector<uint16_t> ids;
  for (const auto &e : res_.strings) ids.push_back(e.first);
  // The last id is 10 * 2 + 1 = 21, or'ed with 256, which gives 277: the multiplication and the
  // sum bind tighter than the bar.
  EXPECT_EQ(ids, (std::vector<uint16_t>{10, 11, 12, 20, 50, 277}));
  EXPECT_EQ(res_.dependencies.count(dir_ + "/inc/ids.h"), 1u);
}

TEST_F(CompilerTest, DialogExControlsAndTheirStyles) {
  ASSERT_TRUE(Compile(R"(#define IDC_EDIT 1020
#define IDC_BAR 1011
300 DIALOGEX 50, 50, 211, 126, 77
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
EXSTYLE WS_EX_TOOLWINDOW
CAPTION "Extract From ZIP"
FONT 8, "MS Sans Serif", FW_BOLD, 1, ANSI_CHARSET
BEGIN
    DEFPUSHBUTTON   "OK", IDOK, 262, 203, 50, 14
    PUSHBUTTON      "&Abort", 1017, 152, 106, 50, 14, NOT WS_TABSTOP
    GROUPBOX        "Current File", IDC_STATIC, 7, 7, 196, 45
    LTEXT           "Left", -1, 1, 2, 3, 4
    CTEXT           "[ ... Please Wait ... ]", 1013, 13, 18, 184, 9
    RTEXT           "This File", IDC_STATIC, 14, 212, 27, 8, SS_NOPREFIX, WS_EX_STATICEDGE, 5
    EDITTEXT        IDC_EDIT, 13, 64, 237, 15, ES_AUTOHSCROLL | ES_PASSWORD
    CHECKBOX        "Plain", 1, 0, 0, 1, 1
    AUTOCHECKBOX    "&All Files", 1015, 255, 101, 50, 10
    RADIOBUTTON     "Radio", 2, 0, 0, 1, 1
    AUTORADIOBUTTON "&Normal", 1026, 15, 138, 38, 10, WS_GROUP
    CONTROL         "", IDC_BAR, "msctls_progress32", WS_BORDER, 14, 31, 183, 10
    CONTROL         "Tick", 1041, "msctls_trackbar32", TBS_AUTOTICKS | WS_TABSTOP, 14, 188, 237, 17, WS_EX_CLIENTEDGE
    CONTROL         "Button", 5, button, BS_AUTOCHECKBOX, 1, 1, 1, 1
    ICON            122, IDC_STATIC, 7, 7, 21, 20
    ICON            "NAMED", 9, 7, 7
END
)")) << errors_;
  ASSERT_EQ(res_.dialogs.size(), 1u);
  const bsrc::Dialog &d = res_.dialogs[0];
  EXPECT_TRUE(d.extended);
  EXPECT_EQ(d.name.id, 300);
  EXPECT_EQ(d.helpId, 77u);
  // DS_SETFONT is not in the script's STYLE line; the FONT statement adds it.
  EXPECT_EQ(d.style, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT);
  EXPECT_EQ(d.exStyle, 0x80u);
  EXPECT_EQ(d.caption, "Extract From ZIP");
  EXPECT_EQ(d.fontName, "MS Sans Serif");
  EXPECT_EQ(d.pointSize, 8);
  EXPECT_EQ(d.weight, 700);
  EXPECT_EQ(d.italic, 1);
  EXPECT_EQ(d.charset, 0);
  EXPECT_EQ((std::vector<int16_t>{d.x, d.y, d.cx, d.cy}), (std::vector<int16_t>{50, 50, 211, 126}));

  // One row per control in script order. Short forms bring their own defaults: push buttons, check
  // boxes and radio buttons get a tab stop, which NOT takes away from Abort, and texts get
  // WS_GROUP. CONTROL adds just child and visible, so the Button row has no tab stop. An id of -1
  // becomes 0xFFFFFFFF, and a null text marks the icon given by number.
  struct Expected {
    const char *cls;
    uint32_t id;
    uint32_t style;
    const char *text;
  } expected[] = {
      {"BUTTON", 1, WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x1, "OK"},
      {"BUTTON", 1017, WS_CHILD | WS_VISIBLE | 0x0, "&Abort"},
      {"BUTTON", 0xFFFFFFFF, WS_CHILD | WS_VISIBLE | 0x7, "Current File"},
      {"STATIC", 0xFFFFFFFF, WS_CHILD | WS_VISIBLE | WS_GROUP | 0x0, "Left"},
      {"STATIC", 1013, WS_CHILD | WS_VISIBLE | WS_GROUP | 0x1, "[ ... Please Wait ... ]"},
      {"STATIC", 0xFFFFFFFF, WS_CHILD | WS_VISIBLE | WS_GROUP | 0x2 | 0x80, "This File"},
      {"EDIT", 1020, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | 0x80 | 0x20, ""},
      {"BUTTON", 1, WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x2, "Plain"},
      {"BUTTON", 1015, WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x3, "&All Files"},
      {"BUTTON", 2, WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x4, "Radio"},
      {"BUTTON", 1026, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | 0x9, "&Normal"},
      {"msctls_progress32", 1011, WS_CHILD | WS_VISIBLE | WS_BORDER, ""},
      {"msctls_trackbar32", 1041, WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x1, "Tick"},
      {"BUTTON", 5, WS_CHILD | WS_VISIBLE | 0x3, "Button"},
      {"STATIC", 0xFFFFFFFF, WS_CHILD | WS_VISIBLE | 0x3, nullptr},
      {"STATIC", 9, WS_CHILD | WS_VISIBLE | 0x3, "NAMED"},
  };
  ASSERT_EQ(d.items.size(), std::size(expected));
  for (size_t i = 0; i < d.items.size(); ++i) {
    SCOPED_TRACE(i);
    const bsrc::DialogItem &it = d.items[i];
    EXPECT_EQ(it.className, expected[i].cls);
    EXPECT_EQ(it.id, expected[i].id);
    EXPECT_EQ(it.style, expected[i].style);
    if (expected[i].text) {
      EXPECT_FALSE(it.textIsId);
      EXPECT_EQ(it.text, expected[i].text);
    } else {
      EXPECT_TRUE(it.textIsId);
      EXPECT_EQ(it.textId, 122);
    }
  }
  // Item 5 is the RTEXT line, whose extended style and help id follow its size; item 12 is the
  // trackbar.
  EXPECT_EQ(d.items[5].exStyle, 0x20000u);
  EXPECT_EQ(d.items[5].helpId, 5u);
  EXPECT_EQ(d.items[12].exStyle, 0x200u);
  EXPECT_EQ((std::vector<int16_t>{d.items[14].x, d.items[14].y, d.items[14].cx, d.items[14].cy}),
            (std::vector<int16_t>{7, 7, 21, 20}));
  // The named icon is written without a size, which leaves 0.
  EXPECT_EQ(d.items[15].cx, 0);
}

TEST_F(CompilerTest, PlainDialogDefaultsAndIds) {
  ASSERT_TRUE(Compile("10 DIALOG 0, 0, 100, 50\nBEGIN\n  LTEXT \"x\", -1, 0, 0, 10, 10\nEND\n"
                      "11 DIALOG DISCARDABLE 0, 0, 10, 10\nSTYLE DS_MODALFRAME | WS_POPUP\nCAPTION \"C\"\n"
                      "FONT 8, \"MS Sans Serif\"\nBEGIN\nEND\n"))
      << errors_;
  ASSERT_EQ(res_.dialogs.size(), 2u);
  EXPECT_FALSE(res_.dialogs[0].extended);
  // Style given to a dialog without a STYLE statement. The second dialog has one, which replaces
  // this default; CAPTION and FONT then add their own bits to it.
  EXPECT_EQ(res_.dialogs[0].style, WS_POPUP | WS_BORDER | WS_SYSMENU);
  EXPECT_EQ(res_.dialogs[0].items[0].id, 0xFFFFu);  // a DIALOG keeps 16-bit ids
  EXPECT_EQ(res_.dialogs[1].style, DS_MODALFRAME | WS_POPUP | WS_CAPTION | DS_SETFONT);
}

TEST_F(CompilerTest, MenuExAndMenu) {
  ASSERT_TRUE(Compile(R"(107 MENUEX
BEGIN
    POPUP "BundleScope", 100
    BEGIN
        MENUITEM "&Help Topics", 101
        MENUITEM "&Options...", 104, MFT_STRING, MFS_DEFAULT
        MENUITEM "", 0, MFT_SEPARATOR
        MENUITEM "Set &Passwords...", 106,, MFS_GRAYED
        POPUP "More", 200, MFT_STRING, MFS_ENABLED, 9
        BEGIN
            MENUITEM SEPARATOR
            MENUITEM "&About BundleScope", 103, MFT_RADIOCHECK
        END
    END
END
108 MENU
BEGIN
    POPUP "&File"
    BEGIN
        MENUITEM "&Open", 1, CHECKED, GRAYED
        MENUITEM SEPARATOR
        MENUITEM "&Exit\tAlt+F4", 2 INACTIVE MENUBREAK
    END
    MENUITEM "&Help", 3, HELP
END
)")) << errors_;
  ASSERT_EQ(res_.menus.size(), 2u);
  const bsrc::Menu &ex = res_.menus[0];
  EXPECT_TRUE(ex.extended);
  ASSERT_EQ(ex.items.size(), 1u);
  const bsrc::MenuItem &popup = ex.items[0];
  EXPECT_TRUE(popup.popup);
  EXPECT_EQ(popup.text, "BundleScope");
  EXPECT_EQ(popup.id, 100u);
  ASSERT_EQ(popup.children.size(), 5u);
  EXPECT_EQ(popup.children[0].id, 101u);
  EXPECT_EQ(popup.children[1].state, 0x1000u);
  EXPECT_EQ(popup.children[2].type, 0x800u);
  EXPECT_EQ(popup.children[3].id, 106u);
  // Set &Passwords leaves the type empty between two commas: the type stays 0 and MFS_GRAYED, 3,
  // lands in the state.
  EXPECT_EQ(popup.children[3].type, 0u);
  EXPECT_EQ(popup.children[3].state, 3u);
  const bsrc::MenuItem &more = popup.children[4];
  EXPECT_EQ(more.helpId, 9u);
  ASSERT_EQ(more.children.size(), 2u);
  EXPECT_EQ(more.children[0].type, 0x800u);
  EXPECT_EQ(more.children[1].type, 0x200u);
  EXPECT_EQ(more.children[1].text, "&About BundleScope");

  const bsrc::Menu &plain = res_.menus[1];
  EXPECT_FALSE(plain.extended);
  ASSERT_EQ(plain.items.size(), 2u);
  const auto &file = plain.items[0].children;
  ASSERT_EQ(file.size(), 3u);
  // A plain MENU has one list of options, which is split here: CHECKED, GRAYED and INACTIVE go to
  // the state, MENUBREAK and HELP to the type. Commas between them are optional.
  EXPECT_EQ(file[0].state, 0x8u | 0x1u);
  EXPECT_EQ(file[1].type, 0x800u);
  EXPECT_EQ(file[2].text, "&Exit\tAlt+F4");
  EXPECT_EQ(file[2].state, 0x2u);
  EXPECT_EQ(file[2].type, 0x40u);
  EXPECT_EQ(plain.items[1].type, 0x4000u);
}

TEST_F(CompilerTest, IconsAndBitmapsAreReadFromTheirFiles) {
  const char *source = std::getenv("BS_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  fs::create_directories(fs::path(dir_) / "pics");
  fs::copy_file(fs::path(source) / "tests/resources/sample.ico", fs::path(dir_) / "pics/a.ico");
  fs::copy_file(fs::path(source) / "tests/resources/sample.bmp", fs::path(dir_) / "b.bmp");
  bsrc::Options options;
  // a.ico lies in this folder and is found through it, while pics/a.ico and b.bmp are found from
  // the script's own folder.
  options.includeDirs.push_back(dir_ + "/pics");
  ASSERT_TRUE(Compile("122 ICON \"a.ico\"\n101 ICON DISCARDABLE \"pics/a.ico\"\nNamed ICON \"a.ico\"\n"
                      "109 BITMAP \"b.bmp\"\n",
                      options))
      << errors_;
  // Resource order: text names first, then ids ascending (index 0 is what ExtractIcon gives).
  ASSERT_EQ(res_.icons.size(), 3u);
  EXPECT_FALSE(res_.icons[0].name.isId);
  EXPECT_EQ(res_.icons[0].name.name, "NAMED");
  EXPECT_EQ(res_.icons[1].name.id, 101);
  EXPECT_EQ(res_.icons[2].name.id, 122);
  ASSERT_EQ(res_.icons[1].images.size(), 1u);
  const bsrc::IconImage &img = res_.icons[1].images[0];
  EXPECT_EQ(img.width, 16);
  EXPECT_EQ(img.height, 16);
  EXPECT_EQ(img.colorCount, 16);
  EXPECT_EQ(img.bitCount, 4);
  // A 40-byte header, 16 colours of 4 bytes, 16 rows of 8 bytes at 4 bits a pixel, and a mask of
  // 16 rows padded to 4 bytes: 296 in total.
  EXPECT_EQ(img.data.size(), 40u + 64 + 128 + 64);
  ASSERT_EQ(res_.bitmaps.size(), 1u);
  EXPECT_EQ(res_.bitmaps[0].width, 3);
  EXPECT_EQ(res_.bitmaps[0].height, 2);
  EXPECT_EQ(res_.bitmaps[0].bitCount, 24);
  // The 14-byte file header is dropped. What stays is a 40-byte header and two rows of 9 bytes
  // padded to 12, 64 in total.
  EXPECT_EQ(res_.bitmaps[0].data.size(), 78u - 14);
  EXPECT_EQ(res_.dependencies.count(dir_ + "/b.bmp"), 1u);
}

TEST_F(CompilerTest, DamagedPicturesAreRefused) {
  const char *source = std::getenv("BS_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(fs::path(source) / "tests/resources/sample.ico", std::ios::binary);
  std::string ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string cut = ico.substr(0, ico.size() - 10);  // the image runs past the end
  std::string badType = ico;
  badType[2] = 2;  // a cursor file
  std::string hugeCount = ico;
  // Low byte of the image count: the file now claims 50 images but holds one.
  hugeCount[4] = 50;
  for (const std::string &bytes : {cut, badType, hugeCount, std::string("BM")}) {
    Write("x.ico", bytes);
    ExpectError("1 ICON \"x.ico\"\n", 1, "is not a usable icon file");
  }
  Write("x.bmp", "BM not really");
  ExpectError("\n1 BITMAP \"x.bmp\"\n", 2, "is not a usable bitmap file");
  ExpectError("1 ICON \"missing.ico\"\n", 1, "cannot find the file \"missing.ico\"");
}

TEST_F(CompilerTest, NamesAndSortOrder) {
  // Names are turned to upper case, quoted or not, while IDD_B is a macro and so counts as id 20.
  // Names come first in alphabetical order, then ids by number, whatever the script's order.
  ASSERT_TRUE(Compile("#define IDD_B 20\nzeta DIALOG 0,0,1,1\nBEGIN\nEND\n\"Alpha\" DIALOG 0,0,1,1\nBEGIN\nEND\n"
                      "IDD_B DIALOG 0,0,1,1\nBEGIN\nEND\n5 DIALOG 0,0,1,1\nBEGIN\nEND\n"))
      << errors_;
  ASSERT_EQ(res_.dialogs.size(), 4u);
  EXPECT_EQ(res_.dialogs[0].name.name, "ALPHA");
  EXPECT_EQ(res_.dialogs[1].name.name, "ZETA");
  EXPECT_EQ(res_.dialogs[2].name.id, 5);
  EXPECT_EQ(res_.dialogs[3].name.id, 20);
}

TEST_F(CompilerTest, BadInputGivesFileAndLine) {
  // Lines count from 1, and the number is where the fault is noticed. An unclosed table or a
  // missing comma shows up at the next token or the end of the script, one line further on; an
  // unclosed #if or comment is reported where it opened.
  ExpectError("STRINGTABLE\nBEGIN\n  1 \"open\n END\n", 3, "unterminated string");
  ExpectError("STRINGTABLE\nBEGIN\n  1 \"a\"\n  1 \"b\"\nEND\n", 4, "string id 1 is already defined at");
  ExpectError("STRINGTABLE\nBEGIN\n  IDS_MISSING \"a\"\nEND\n", 3, "'IDS_MISSING' is not defined");
  // Ids have 16 bits, so 65535 is the highest and 70000 does not fit.
  ExpectError("STRINGTABLE\nBEGIN\n  70000 \"a\"\nEND\n", 3, "out of range");
  ExpectError("STRINGTABLE\nBEGIN\n  1 \"a\"\n", 4, "STRINGTABLE is not closed");
  ExpectError("STRINGTABLE\nBEGIN\n  1 \"bad \\q escape\"\nEND\n", 3, "unknown escape sequence");
  ExpectError("\n\n1 DIALOGEX 0, 0, 10\nBEGIN\nEND\n", 4, "',' expected after the dialog's width");
  ExpectError("1 DIALOG 0, 0, 10, 10\nBEGIN\n  BUTTONX \"a\", 1, 0, 0, 1, 1\nEND\n", 3, "unknown control BUTTONX");
  ExpectError("1 DIALOG 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 1\nEND\n", 4, "',' expected after the control's width");
  ExpectError("1 MENUEX\nBEGIN\n  MENUITEM 5\nEND\n", 3, "a string expected for the MENUITEM's text");
  ExpectError("1 MENU\nBEGIN\n  POPUP \"a\"\n  BEGIN\n", 5, "is not closed");
  ExpectError("1 ACCELERATORS\nBEGIN\nEND\n", 1, "resource type ACCELERATORS is not supported");
  ExpectError("#include \"nowhere.h\"\n", 1, "cannot find the included file \"nowhere.h\"");
  ExpectError("#if 1\nSTRINGTABLE { 1 \"a\" }\n", 1, "#if without #endif");
  ExpectError("\n#endif\n", 2, "#endif without #if");
  ExpectError("\n#error stop here\n", 2, "#error stop here");
  ExpectError("/* never closed\n", 1, "unterminated comment");
  ExpectError("0 DIALOG 0,0,1,1\nBEGIN\nEND\n", 1, "resource id 0 is not allowed");
  ExpectError("1 DIALOG 0,0,1,1\nBEGIN\nEND\n1 DIALOG 0,0,1,1\nBEGIN\nEND\n", 4, "dialog 1 is already defined at");
  // Errors inside an included file name that file.
  Write("bad.h", "#define A\n#if\n#endif\n");
  EXPECT_FALSE(Compile("#include \"bad.h\"\n"));
  EXPECT_EQ(errors_.rfind(dir_ + "/bad.h:2: error: ", 0), 0u) << errors_;
}

TEST_F(CompilerTest, EmittedSourceDefinesTheEntryPoint) {
  ASSERT_TRUE(Compile("STRINGTABLE { 1 \"quote \"\" and \\\\ and \\n and caf\xc3\xa9\" }\n")) << errors_;
  std::string cpp = bsrc::EmitCpp(res_, "MyResources");
  EXPECT_NE(cpp.find("#include \"bsplatform/resources.h\""), std::string::npos);
  EXPECT_NE(cpp.find("const BsResourceTable *MyResources(void)"), std::string::npos);
  // 29 counts bytes, not characters: the accented e takes two, \303\251. The line break becomes
  // \012; octal escapes of three digits end by themselves, so a digit after them would not be
  // taken in.
  EXPECT_NE(cpp.find("{1, 29, \"quote \\\" and \\\\ and \\012 and caf\\303\\251\"}"), std::string::npos) << cpp;
}

}  // namespace
