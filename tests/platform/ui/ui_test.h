// Helpers of the user-interface tests: in-memory dialog templates in the binary
// DLGTEMPLATEEX layout, and a fixture with a scripted desk whose errors fail the test.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <bsplatform/desk.h>

#include <cstring>
#include <string>
#include <vector>

namespace uitest {

// Builds a DLGTEMPLATEEX the way the resource compiler lays it out.
class DialogBuilder {
 public:
  DialogBuilder(const char *caption, DWORD style, short x, short y, short cx, short cy) {
    style |= DS_SETFONT;
    Word(1);
    Word(0xFFFF);
    Dword(0);  // help id
    Dword(0);  // extended style
    Dword(style);
    countAt_ = data_.size();
    Word(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(0);  // no menu
    Word(0);  // the dialog class
    String(caption);
    Word(8);    // point size
    Word(400);  // weight
    Word(0);    // italic, charset
    String("MS Sans Serif");
  }
  // className: "Button", "Edit", "Static" (as atoms) or any registered class name.
  DialogBuilder &Control(const char *className, const char *text, int id, DWORD style, short x, short y, short cx,
                         short cy) {
    while (data_.size() % 4) data_.push_back(0);
    Dword(0);
    Dword(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Dword(static_cast<DWORD>(id));
    WORD atom = !strcmp(className, "Button") ? 0x80 : !strcmp(className, "Edit") ? 0x81 : !strcmp(className, "Static") ? 0x82 : 0;
    if (atom) {
      Word(0xFFFF);
      Word(atom);
    } else {
      String(className);
    }
    String(text);
    Word(0);  // no creation data
    WORD n;
    memcpy(&n, &data_[countAt_], 2);
    ++n;
    memcpy(&data_[countAt_], &n, 2);
    return *this;
  }
  DialogBuilder &Button(const char *text, int id, DWORD style, short x = 0, short y = 0, short cx = 50, short cy = 14) {
    return Control("Button", text, id, style | WS_TABSTOP, x, y, cx, cy);
  }
  DialogBuilder &Edit(int id, DWORD style, short x = 0, short y = 0, short cx = 100, short cy = 14) {
    return Control("Edit", "", id, style | WS_BORDER | WS_TABSTOP, x, y, cx, cy);
  }
  DialogBuilder &Text(const char *text, int id = -1, DWORD style = SS_LEFT, short x = 0, short y = 0, short cx = 100,
                      short cy = 8) {
    return Control("Static", text, id, style, x, y, cx, cy);
  }
  LPCDLGTEMPLATEA get() const { return reinterpret_cast<LPCDLGTEMPLATEA>(data_.data()); }

 private:
  void Word(WORD w) {
    data_.push_back(static_cast<BYTE>(w & 0xFF));
    data_.push_back(static_cast<BYTE>(w >> 8));
  }
  void Dword(DWORD d) {
    Word(static_cast<WORD>(d & 0xFFFF));
    Word(static_cast<WORD>(d >> 16));
  }
  void String(const char *s) {
    for (; *s; ++s) Word(static_cast<unsigned char>(*s));  // test texts are ASCII
    Word(0);
  }
  std::vector<BYTE> data_;
  size_t countAt_ = 0;
};

// Installs a scripted desk for the test; its errors fail the test, and every expectation
// must have been met when the test ends.
class DeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk.OnError([](const std::string &e) { ADD_FAILURE() << "desk: " << e; });
    previous_ = bsplatform::InstallDesk(&desk);
  }
  void TearDown() override {
    EXPECT_TRUE(desk.Finish()) << desk.TranscriptText();
    bsplatform::InstallDesk(previous_);
  }
  bsplatform::ScriptedDesk desk;

 private:
  bsplatform::Desk *previous_ = nullptr;
};

}  // namespace uitest
