// Internal state of the user-interface area (user32 and comctl32): window classes, windows,
// dialogs, menus and the per-thread message queues. Platform code only.
//
// One process-wide recursive lock guards the tables and every field of a window. It is never
// held while a window or dialog procedure runs, nor while the desk is asked something: procs
// are looked up under the lock and called after it is released, and a window is looked up
// again by its handle after every call that may have destroyed it.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bsuser {

std::recursive_mutex &Lock();
using Guard = std::lock_guard<std::recursive_mutex>;

// ---- dialog templates ----
// One control of a template, in the form every template source (compiled resource tables,
// binary DLGTEMPLATE/DLGTEMPLATEEX in memory) is turned into.
struct ItemTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  DWORD helpId = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  int id = -1;
  std::string className;  // "Button", "Edit", "Static", ... or a registered class
  std::string text;
  WORD textId = 0;  // an ordinal text: the resource id of an icon or a bitmap
  std::vector<BYTE> creationData;
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string caption;
  std::string className;  // empty: the dialog class
  std::string menuName;
  WORD menuId = 0;
  std::string fontName;
  WORD pointSize = 0;
  std::vector<ItemTemplate> items;
};

// Reads a binary DLGTEMPLATE or DLGTEMPLATEEX; false for a malformed one.
bool ParseDialogTemplate(const void *data, DialogTemplate &out);
// Finds a dialog of a module's compiled resources; false with the last error set.
bool FindDialogTemplate(HINSTANCE instance, LPCSTR name, DialogTemplate &out, int &resourceId);

// ---- windows ----
struct WndClass {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr, iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH brush = nullptr;
  std::string menuName;
  ATOM atom = 0;
  bool system = false;  // one of the platform's own control classes
};

struct DialogState {
  DLGPROC proc = nullptr;
  LRESULT msgResult = 0;
  LONG_PTR user = 0;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  int resourceId = 0;  // the template's integer resource id, 0 for an in-memory template
  DWORD templateStyle = 0;
  int baseX = 8, baseY = 16;  // dialog base units in pixels of the dialog's font
  std::string fontName;
  WORD pointSize = 0;
  int defId = IDOK;
  bool propertySheet = false;
  HWND focusBeforeEnd = nullptr;
};

struct Wnd {
  HWND hwnd = nullptr;
  WndClass *wndClass = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  HWND parent = nullptr;  // child windows
  HWND owner = nullptr;   // top-level windows
  std::vector<HWND> children;  // in creation (z and tab) order
  UINT_PTR id = 0;
  HMENU menu = nullptr;
  HINSTANCE instance = nullptr;
  RECT rect{};  // child: in the parent's client coordinates; top level: screen coordinates
  RECT duRect{};  // the template's rectangle in dialog units, when made from a template
  bool fromTemplate = false;
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;
  std::thread::id thread;
  bool destroying = false;
  std::unique_ptr<DialogState> dialog;
  // state of the platform's controls
  int check = BST_UNCHECKED;
  bool pushed = false;
  UINT limit = 32767;
  char passwordChar = '*';
  bool modified = false;
  int selStart = 0, selEnd = 0;
  int low = 0, high = 100, pos = 0, step = 10;
  int tickFreq = 1, pageSize = 20, lineSize = 1;
  HANDLE image = nullptr;
  UINT imageType = IMAGE_ICON;
  void *sheet = nullptr;  // the property sheet's own record, for a sheet window
};

Wnd *Find(HWND hwnd);  // under Lock()
Wnd *FindOrSetError(HWND hwnd);
std::vector<HWND> Children(HWND hwnd);  // direct children in order
std::vector<HWND> TopLevelWindows();    // in creation order
HWND TopLevelOf(HWND hwnd);
WNDPROC ProcOf(HWND hwnd);
std::string ClassNameOf(HWND hwnd);
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);  // the window's procedure
void EnsureSystemClasses();
bool IsClass(HWND hwnd, const char *name);

// Creates a dialog window from a template (modal or not); NULL with the last error set.
HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate &tpl, HWND parent, DLGPROC proc,
                              LPARAM param, bool modal, int resourceId);
// Runs the modal loop of a dialog made with modal = true, then destroys it; the result of
// EndDialog. Used by DialogBoxParamA and by the property sheets.
INT_PTR RunModal(HWND dialog, HWND owner);
// The desk's turn on the visible modeless windows of the calling thread.
void GiveModelessTurns();
// A modeless window was made: signals become the person's Abort from now on, where the
// program asked for it (bsplatform::SetInterruptAborts).
void ArmForModelessWindow();
// Drops the timers of a window being destroyed.
void ForgetTimers(HWND hwnd);

// Built-in window procedures.
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TrackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DialogProcOfClass(HWND, UINT, WPARAM, LPARAM);

// The edit control's typing path: replaces the whole text as a person typing it would
// (limit, ES_NUMBER and case styles apply, EN_MAXTEXT when cut, EN_UPDATE and EN_CHANGE).
// Message private to the platform.
constexpr UINT kMsgTypeText = 0x7F01;  // wParam 0, lParam const char *

// Property sheets: a description of the sheet for the desk (pages and their captions).
struct SheetInfo {
  std::vector<std::string> captions;
  std::vector<HWND> pages;  // created pages (NULL until first shown)
  int active = -1;
};
SheetInfo *SheetOf(HWND hwnd);  // under Lock(); NULL for other windows
bool SheetSelectPage(HWND sheet, int index);

// Icons and bitmaps: handles of the platform's image objects.
HICON CreateIconObject(HINSTANCE instance, int resourceId, int width, int height, bool system);
HBITMAP CreateBitmapObject(HINSTANCE instance, int resourceId, int width, int height);
// A readable name for an image handle: "icon 101", "bitmap 109 (469 x 244)", or "".
std::string DescribeImage(HANDLE image);
// The resource bytes behind an icon or bitmap handle, for drawing it: a bitmap's DIB (header,
// colour table, bits), or the icon group's image nearest to the icon's size (a DIB with a
// doubled height and an AND mask, or a PNG stream). False for stock objects, cursors and the
// system's own icons.
bool ImageBits(HANDLE image, const BYTE *&data, DWORD &size, bool &icon);

// Screen size and cursor position of the headless screen.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
POINT CursorPos();

// Menus, for the desk.
struct MenuItem {
  UINT type = MFT_STRING;
  UINT state = 0;
  UINT id = 0;
  HMENU subMenu = nullptr;
  std::string text;
  ULONG_PTR data = 0;
  HBITMAP bitmap = nullptr;
};
struct Menu {
  HMENU handle = nullptr;
  bool popup = false;
  std::vector<MenuItem> items;
};
Menu *FindMenu(HMENU menu);  // under Lock()

}  // namespace bsuser
