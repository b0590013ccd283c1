// The desk: the one interface that answers for the person at the screen. The platform hands
// it every modal dialog and property sheet, every message box and every popup menu, and gives
// it a turn on the visible modeless windows of a thread whenever that thread pumps messages
// (PeekMessageA, GetMessageA, and so IsDialogMessageA loops). Platform code, tests and the
// host use it; the system never includes this header.
//
// Six desks come with the platform:
// - ScriptedDesk: for tests. A queue of expected windows with their actions; anything
//   unexpected, and anything expected that never came, is an error; a transcript of every
//   window, text and answer in order.
// - ConsoleDesk: for people at a terminal. Prints each box and dialog as a text form and
//   reads the answers; modeless progress windows become a live line that a key can abort.
// - AnswersDesk: for scripts. Answers given in advance ("yes", "no", "ok", texts for ids);
//   a window that needs an answer nobody gave is an error, answered with its refusal.
// - TerminalDesk: for people at a full-screen terminal (curses). Each dialog is drawn as its
//   template lays it out, dialog units mapped onto character cells, with its controls, focus
//   and keys as the dialog manager gives them; message boxes and popup menus likewise.
// - PictureDesk: for tests and documentation. Draws every dialog and message box as a PNG
//   from its template, then answers it as the answers desk would.
// - The default desk, in force while no other is installed: it acknowledges notices,
//   refuses every question (No, else Cancel), cancels every dialog and property sheet,
//   dismisses every popup menu, and writes one line per window to stderr
//   ("bundlescope: no desk: ...").
//
// Masked edits (ES_PASSWORD) never show their text to a desk: DeskControl::text is
// "(hidden)" for a masked edit that holds text, and transcripts show typing into one as
// "(hidden)" too.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <cstdint>

namespace bsplatform {

// One control of a dialog as the desk sees it.
struct DeskControl {
  HWND hwnd = nullptr;
  int id = 0;             // -1 for a control without id (IDC_STATIC)
  std::string className;  // as registered: "Button", "Edit", "Static", "msctls_progress32", ...
  std::string kind;       // "push button", "default push button", "check box", "radio button",
                          // "group box", "text", "icon", "bitmap", "edit", "progress bar",
                          // "track bar", or the class name
  std::string text;       // the window text; "(hidden)" for a masked edit with text
  DWORD style = 0;
  bool enabled = true;
  bool visible = true;
  bool masked = false;
  int check = -1;  // BST_* for check boxes and radio buttons, else -1
  int pos = 0, low = 0, high = 0;  // progress bars and track bars
  std::string image;               // icons and bitmaps: "icon 119", "bitmap 109 (469 x 244)"
  RECT rect{};  // x, y, right, bottom in dialog units (from the template, or mapped back)
  int page = -1;  // for controls of a property sheet's page: the page's index
  bool focused = false;  // holds the keyboard focus
};

// The pixels of a control's icon or bitmap: width x height, top row first, 0xAARRGGBB.
struct DeskImage {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};
// Reads the picture shown by a static icon or bitmap control (or a button's image); false
// when it has none that can be read.
bool ReadDeskImage(HWND control, DeskImage &out);

// A dialog, property sheet or modeless window handed to the desk: read its tree, act on it.
// Every action goes through the real message flow (BM_CLICK, WM_CHAR-like typing with the
// edit's limit, WM_CLOSE, IsDialogMessageA keys); an action on a control that is missing or
// disabled does nothing and returns false, with the reason in LastError().
class DeskWindow {
 public:
  explicit DeskWindow(HWND hwnd);
  HWND hwnd() const { return hwnd_; }
  bool IsOpen() const;  // still a window, not ended
  std::string Title() const;
  int DialogId() const;  // the template's resource id; 0 for an in-memory template
  DWORD Style() const;   // the template's style (DS_SYSMODAL, DS_CENTER, ...)
  bool Modal() const;
  bool IsPropertySheet() const;
  RECT Rect() const;  // dialog units: x, y, right, bottom of the template
  std::string Font() const;  // the template's font: "MS Sans Serif 8", or "" for none
  std::vector<DeskControl> Controls() const;  // for a sheet: its buttons, then the active page
  std::optional<DeskControl> Control(int id) const;
  std::vector<std::string> Pages() const;  // a property sheet's tab captions
  int ActivePage() const;
  // Where the active page's controls are placed in the sheet (dialog units); 0,0 otherwise.
  POINT PageOrigin() const;
  // Actions.
  bool Type(int id, std::string_view text);  // replaces the edit's text as typed
  bool Click(int id);                        // a push button, check box or radio button
  bool SetCheck(int id, bool checked);       // clicks when the state differs
  bool SetPos(int id, int pos);              // a track bar, as dragged (WM_HSCROLL)
  bool SelectPage(int index);                // a property sheet's tab
  bool PressKey(UINT vk);                    // VK_RETURN, VK_ESCAPE, VK_TAB through the queue
  bool Close();                              // the caption's close box (WM_CLOSE)
  // The id of the control whose mnemonic (the letter after "&") is c, case-insensitive,
  // among enabled buttons; 0 when none.
  int MnemonicControl(char c) const;
  // A readable text form of the window: title, texts, fields, boxes, buttons.
  std::string Form() const;
  const std::string &LastError() const { return error_; }

 private:
  HWND FindControl(int id) const;
  bool Fail(std::string reason) const;
  HWND hwnd_;
  mutable std::string error_;
};

// A message box.
struct DeskButton {
  int id = 0;         // IDOK, IDYES, ...
  std::string label;  // "&Yes", "OK", ...
};
struct DeskMessageBox {
  HWND owner = nullptr;
  std::string title;
  std::string text;
  UINT style = 0;
  std::string icon;  // "", "information", "question", "exclamation", "stop"
  std::vector<DeskButton> buttons;
  int defaultButton = IDOK;
  int cancelButton = 0;  // what Escape answers: IDCANCEL, or IDOK for an OK-only box; 0 none
};

// A popup menu being tracked.
struct DeskMenuItem {
  UINT id = 0;
  std::string text;
  bool separator = false;
  bool grayed = false;
  bool checked = false;
  bool isDefault = false;
  std::vector<DeskMenuItem> items;  // a popup's items
  bool popup = false;
};
struct DeskMenu {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  UINT flags = 0;
  POINT pt{};
  std::vector<DeskMenuItem> items;
};

// A drag (DoDragDrop): the pointer's stops in order, each with the window under it, the
// point and the keys held (MK_* buttons and modifiers); after the last stop the buttons are
// released there, which drops, unless `escape` ends the drag with Escape instead. The
// platform fills it from SetDragPath (or bsplatform::SetDragDropTarget); the desk sees it,
// and may change it, before the drag runs.
struct DeskDragStop {
  HWND window = nullptr;
  DWORD keys = MK_LBUTTON;
  POINT pt{};
};
struct DeskDrag {
  DWORD okEffects = 0;  // DROPEFFECT_* the source allows
  std::vector<DeskDragStop> stops;
  bool escape = false;
};
// The path of every following DoDragDrop of the process (until set again).
void SetDragPath(std::vector<DeskDragStop> stops, bool escape = false);

// Ctrl+C (SIGINT) and SIGTERM as a person's Abort: once a program turns this on, the
// signals are caught from the moment a modeless window (a progress window) is made until
// none is left, unless the process ignores them, and the next turn of a shown window presses
// its cancel button (IDCANCEL, else its one push button) for the person, so the work stops
// through its own abort path and cleans up after itself. A signal that finds no turn within
// two seconds, a second signal, or one while no such window is up ends the process as before.
void SetInterruptAborts(bool on);

// A question with buttons of its own (for example "Yes to &All"), handed to the desk as a
// message box is; the owner's window is disabled while it is up. Answers the id of the
// button chosen, the default button for an answer that is none of them.
int AskDesk(const DeskMessageBox &box);
// The id of a "Yes to All" button in such a question.
inline constexpr int kIdYesToAll = 12;

// Formats shared by every desk and transcript: "[Y]es" for "&Yes", a box's form, a menu.
std::string MnemonicLabel(std::string_view text);
std::string StripMnemonic(std::string_view text);
std::string MessageBoxForm(const DeskMessageBox &box);
std::string MenuForm(const DeskMenu &menu);
// "drag: onto \"title\" with the right button, Ctrl (copy, move allowed)"
std::string DragForm(const DeskDrag &drag);
// Whether id names a choosable item (enabled, not a separator or popup) of the menu tree.
bool MenuHasCommand(const DeskMenu &menu, UINT id);

class Desk {
 public:
  virtual ~Desk();  // a desk that is still installed uninstalls itself
  // Returns the id of the button pressed; an id that is not one of the box's buttons is
  // replaced by the platform with the default button.
  virtual int AnswerMessageBox(const DeskMessageBox &box) = 0;
  // A turn on a modal dialog or property sheet. Return true after acting; the platform asks
  // again while the dialog stays open. Return false when there is nothing more to do: the
  // platform then closes the dialog as its close box would, and ends it with IDCANCEL if its
  // procedure keeps it open.
  virtual bool RunDialog(DeskWindow &window) = 0;
  // The chosen command id, or 0 to dismiss the menu.
  virtual UINT TrackMenu(const DeskMenu &menu) = 0;
  // A turn on a visible modeless window while its thread pumps messages; may do nothing.
  virtual void ModelessTurn(DeskWindow &window) { (void)window; }
  // A modeless window that was handed to ModelessTurn() is being destroyed.
  virtual void ModelessClosed(HWND hwnd) { (void)hwnd; }
  // A drag is about to run along `drag`; the desk may change its stops or end it with
  // Escape. The default follows it as it is.
  virtual void TrackDrag(DeskDrag &drag) { (void)drag; }
  // One line that a program started with a console of its own (CREATE_NEW_CONSOLE) wrote
  // there, handed over on the thread that waits for the program. By default it is written
  // to standard output, where the person sees it.
  virtual void ConsoleOutput(std::string_view line);
};

// Installs a desk for the whole process (not owned; nullptr restores the default desk).
// Returns the desk that was installed before.
Desk *InstallDesk(Desk *desk);
Desk &CurrentDesk();

// The scripted desk for tests.
class ScriptedDesk : public Desk {
 public:
  enum class Kind { Box, Dialog, Menu, Modeless };
  struct Step;
  // One expected window: matched by title (or, for a message box, title or text), or by
  // the dialog's resource id; its steps run in order when it comes.
  class Expectation {
   public:
    Expectation &Type(int id, std::string text);
    Expectation &Click(int id);
    Expectation &Check(int id, bool checked = true);
    Expectation &SetPos(int id, int pos);
    Expectation &SelectPage(int index);
    Expectation &Key(UINT vk);
    Expectation &Close();
    Expectation &Answer(int buttonId);  // a message box's answer
    Expectation &Pick(UINT commandId);  // a menu's choice (0 dismisses)
    Expectation &Do(std::function<void(DeskWindow &)> action);
    // Modeless windows: act only at a turn where the predicate holds.
    Expectation &When(std::function<bool(DeskWindow &)> predicate);

   private:
    friend class ScriptedDesk;
    Kind kind_ = Kind::Dialog;
    std::string title_;
    int dialogId_ = 0;
    std::vector<std::function<bool(DeskWindow &, std::string &)>> steps_;
    std::vector<std::string> stepNames_;
    std::function<bool(DeskWindow &)> when_;
    int answer_ = 0;
    bool answered_ = false;
    UINT pick_ = 0;
  };

  ScriptedDesk();
  ~ScriptedDesk() override;
  ScriptedDesk(const ScriptedDesk &) = delete;
  ScriptedDesk &operator=(const ScriptedDesk &) = delete;

  Expectation &ExpectMessageBox(std::string titleOrText, int answer);
  Expectation &ExpectDialog(std::string title);
  Expectation &ExpectDialog(int dialogId);
  Expectation &ExpectMenu(UINT pick);
  Expectation &ExpectModeless(std::string title);
  Expectation &ExpectModeless(int dialogId);

  // Called with each error as it happens (for example with a gtest ADD_FAILURE); errors are
  // also kept in Errors().
  void OnError(std::function<void(const std::string &)> handler);
  const std::vector<std::string> &Errors() const { return errors_; }
  // Records every expectation not yet met as an error; true when there were no errors.
  bool Finish();
  size_t Pending() const;
  // Every window, text and answer in order, one entry per line.
  const std::vector<std::string> &Transcript() const { return transcript_; }
  std::string TranscriptText() const;
  // Whether the transcript contains a line holding the given text.
  bool Saw(std::string_view text) const;
  // Records a modeless window's full form at each turn when its form changed (off by
  // default: only its first appearance and the actions are recorded).
  void RecordModelessChanges(bool on) { recordChanges_ = on; }

  int AnswerMessageBox(const DeskMessageBox &box) override;
  bool RunDialog(DeskWindow &window) override;
  UINT TrackMenu(const DeskMenu &menu) override;
  void ModelessTurn(DeskWindow &window) override;
  void ModelessClosed(HWND hwnd) override;
  void TrackDrag(DeskDrag &drag) override;  // recorded in the transcript
  void ConsoleOutput(std::string_view line) override;  // recorded as "console: LINE"

 private:
  Expectation &Add(Kind kind, std::string title, int id);
  void Error(std::string message);
  bool Matches(const Expectation &e, DeskWindow &w) const;
  void Record(std::string line);
  void RecordForm(const std::string &form);
  bool RunSteps(Expectation &e, DeskWindow &w);
  std::vector<std::unique_ptr<Expectation>> queue_;
  std::vector<std::string> transcript_;
  std::vector<std::string> errors_;
  std::function<void(const std::string &)> onError_;
  std::vector<std::pair<HWND, std::string>> modelessSeen_;
  bool recordChanges_ = false;
};

// The console desk for people: reads answers from `in` and writes forms to `out` (file
// descriptors; a terminal or plain pipes). Masked edits are read without echo on a terminal.
class ConsoleDesk : public Desk {
 public:
  explicit ConsoleDesk(int in = 0, int out = 1);
  int AnswerMessageBox(const DeskMessageBox &box) override;
  bool RunDialog(DeskWindow &window) override;
  UINT TrackMenu(const DeskMenu &menu) override;
  void ModelessTurn(DeskWindow &window) override;
  void ModelessClosed(HWND hwnd) override;
  void TrackDrag(DeskDrag &drag) override;  // one line telling where the drag goes
  void ConsoleOutput(std::string_view line) override;

 private:
  bool ReadLine(std::string &line, bool echo, std::string_view prompt = {});
  // Writes text whose control characters but line breaks become blanks (names from archives
  // reach it); WriteRaw writes the desk's own terminal sequences as they are.
  void Write(std::string_view text);
  void WriteRaw(std::string_view text);
  int in_, out_;
  bool eof_ = false;
  std::string progressLine_;
  HWND progressWindow_ = nullptr;
};

// The answers desk for scripts.
class AnswersDesk : public Desk {
 public:
  enum class Reply { None, Yes, No, Ok, Cancel };
  AnswersDesk() = default;
  // Message boxes: the reply to every question (Yes/No, Yes/No/Cancel, OK/Cancel).
  AnswersDesk &Questions(Reply reply);
  // Dialogs: Ok presses the default button (IDOK), Cancel closes them.
  AnswersDesk &Dialogs(Reply reply);
  AnswersDesk &Text(int id, std::string text);  // typed into control id of every dialog
  AnswersDesk &Check(int id, bool checked);
  AnswersDesk &MenuPick(UINT id);
  // Parses one answer as the host's flags give it: "yes", "no", "ok", "cancel",
  // "dialogs=ok", "dialogs=cancel", "text:ID=VALUE", "textenv:ID=VARIABLE" (the text of an
  // environment variable: for passwords, which should not stand on a command line),
  // "check:ID=0|1", "menu=ID".
  bool Parse(std::string_view answer, std::string *error = nullptr);
  const std::vector<std::string> &Errors() const { return errors_; }
  // The controls answers were given for (Text, Check) that no dialog run so far had: a
  // mistyped number, say, which would otherwise go unnoticed.
  std::vector<int> UnusedAnswers() const;
  // Called with each error (default: written to stderr).
  void OnError(std::function<void(const std::string &)> handler) { onError_ = std::move(handler); }

  int AnswerMessageBox(const DeskMessageBox &box) override;
  bool RunDialog(DeskWindow &window) override;
  UINT TrackMenu(const DeskMenu &menu) override;

 private:
  void Error(std::string message);
  Reply questions_ = Reply::None;
  Reply dialogs_ = Reply::None;
  std::vector<std::pair<int, std::string>> texts_;
  std::vector<std::pair<int, bool>> checks_;
  UINT menu_ = 0;
  bool menuGiven_ = false;
  std::vector<std::string> errors_;
  std::function<void(const std::string &)> onError_;
  std::vector<HWND> answered_;
  std::vector<int> met_;  // controls answered that a dialog had
  // The last question asked and how many times in a row it came.
  static constexpr int kMaxRepeats = 16;
  std::string lastQuestion_;
  int repeats_ = 0;
};

// The terminal desk: a full-screen curses screen on standard input and output. It starts the
// screen when the first window comes (or uses the one its owner started) and draws each
// window over a backdrop that its owner paints (for example a file manager's panes).
//
// Keys in dialogs, as the dialog manager gives them: Tab and Shift+Tab move the focus in the
// template's tab order, arrows move within a group (and choose radio buttons, move track
// bars), Enter presses the focused or default button, Escape cancels, Space toggles, Alt+a
// letter (or the letter alone where the focus takes no typing) is a mnemonic, Page Up and
// Page Down change a property sheet's tab; typing goes to the focused edit, masked edits
// show one '*' per character. A modeless window (the progress window) is drawn again as it
// changes; Escape or its button's mnemonic acts on it while the work runs.
class TerminalDesk : public Desk {
 public:
  TerminalDesk();
  ~TerminalDesk() override;
  TerminalDesk(const TerminalDesk &) = delete;
  TerminalDesk &operator=(const TerminalDesk &) = delete;
  // Paints the screen behind the windows (on curses' standard screen, ending with
  // wnoutrefresh); called before the windows are drawn over it.
  void SetBackdrop(std::function<void()> paint) { backdrop_ = std::move(paint); }
  // Whether standard input and output are a terminal the desk can draw on.
  static bool Available();
  // Starts the screen if it is not started yet; false when there is no terminal.
  bool Begin();
  // Ends the screen if this desk started it.
  void End();

  int AnswerMessageBox(const DeskMessageBox &box) override;
  bool RunDialog(DeskWindow &window) override;
  UINT TrackMenu(const DeskMenu &menu) override;
  void ModelessTurn(DeskWindow &window) override;
  void ModelessClosed(HWND hwnd) override;

  // Draws the window as the desk shows it into a text block (for tests and notes): one
  // string per row, the window's frame included.
  static std::vector<std::string> RenderText(DeskWindow &window, int maxColumns = 200, int maxRows = 100);

 private:
  void Redraw(HWND skip = nullptr);
  bool Act(DeskWindow &w, int key);
  std::function<void()> backdrop_;
  std::vector<HWND> stack_;  // open windows, bottom first
  bool started_ = false;
  unsigned long long lastModelessDraw_ = 0;
  std::string lastModelessForm_;
};

// The picture desk: every dialog, property sheet and message box is drawn as a PNG in a
// folder ("001-dialog-124.png", "002-box-Confirm_Delete.png", ...) from its template, at
// the dialog font's scale, then answered by the answers desk given.
class PictureDesk : public Desk {
 public:
  PictureDesk(std::string folder, Desk &answers);
  ~PictureDesk() override;
  PictureDesk(const PictureDesk &) = delete;
  PictureDesk &operator=(const PictureDesk &) = delete;
  // The pictures written so far, in order (full paths).
  const std::vector<std::string> &Pictures() const { return pictures_; }
  const std::vector<std::string> &Errors() const { return errors_; }
  // Draws one window or box to a PNG file; false with a reason in errors.
  bool DrawWindow(DeskWindow &window, const std::string &path);
  bool DrawMessageBox(const DeskMessageBox &box, const std::string &path);

  int AnswerMessageBox(const DeskMessageBox &box) override;
  bool RunDialog(DeskWindow &window) override;
  UINT TrackMenu(const DeskMenu &menu) override;
  void ModelessTurn(DeskWindow &window) override;
  void ModelessClosed(HWND hwnd) override;
  void TrackDrag(DeskDrag &drag) override { answers_.TrackDrag(drag); }

 private:
  std::string NextName(const std::string &what);
  std::string folder_;
  Desk &answers_;
  std::vector<std::string> pictures_;
  std::vector<std::string> errors_;
  std::vector<HWND> drawn_;
  unsigned number_ = 0;
};

}  // namespace bsplatform
