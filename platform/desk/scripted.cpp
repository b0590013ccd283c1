// The scripted desk for tests: expected windows in order, each with its actions; errors for
// every window that was not expected and every expectation that was never met; and a
// transcript of every window, text and answer in order.
#include <bsplatform/desk.h>

#include <sstream>

namespace bsplatform {
namespace {

// These names go into the error messages; a value outside the enumeration falls through to
// "window".
const char *KindName(ScriptedDesk::Kind k) {
  switch (k) {
    case ScriptedDesk::Kind::Box: return "message box";
    case ScriptedDesk::Kind::Dialog: return "dialog";
    case ScriptedDesk::Kind::Menu: return "popup menu";
    case ScriptedDesk::Kind::Modeless: return "modeless window";
  }
  return "window";
}

// Gives the transcript a readable answer: the button's label without its mnemonic mark, or the
// bare number when the box has no button with that id.
std::string Label(const DeskMessageBox &box, int id) {
  for (const DeskButton &b : box.buttons)
    if (b.id == id) return StripMnemonic(b.label);
  return std::to_string(id);
}

// A control that is not there gives an empty text, so a step can still build its transcript line
// before it tries the action.
std::string TextOf(DeskWindow &w, int id) {
  auto c = w.Control(id);
  return c ? StripMnemonic(c->text) : std::string();
}

}  // namespace

// ---- the script's steps ----
ScriptedDesk::Expectation &ScriptedDesk::Expectation::Type(int id, std::string text) {
  // Each step is stored as a closure and run later by RunSteps. It captures its arguments by value
  // because the caller's are gone by then, and fills in the line before acting so that a failure
  // can be reported with it.
  steps_.push_back([id, text](DeskWindow &w, std::string &line) {
    auto c = w.Control(id);
    // Whether the field is masked can be asked only once the window exists, so it is decided as
    // the step runs. Text typed into a masked field appears as (hidden) in the transcript.
    bool masked = c && c->masked;
    line = "type " + std::to_string(id) + " " + (masked ? std::string("(hidden)") : "\"" + text + "\"");
    return w.Type(id, text);
  });
  return *this;
}

ScriptedDesk::Expectation &ScriptedDesk::Expectation::Click(int id) {
  steps_.push_back([id](DeskWindow &w, std::string &line) {
    // The label is read before the click, which may change the text or close the window.
    line = "click " + std::to_string(id) + " \"" + TextOf(w, id) + "\"";
    return w.Click(id);
  });
  return *this;
}

ScriptedDesk::Expectation &ScriptedDesk::Expectation::Check(int id, bool checked) {
  steps_.push_back([id, checked](DeskWindow &w, std::string &line) {
    line = std::string(checked ? "check " : "uncheck ") + std::to_string(id) + " \"" + TextOf(w, id) + "\"";
    return w.SetCheck(id, checked);
  });
  return *this;
}

ScriptedDesk::Expectation &ScriptedDesk::Expectation::SetPos(int id, int pos) {
  steps_.push_back([id, pos](DeskWindow &w, std::string &line) {
    line = "move " + std::to_string(id) + " to " + std::to_string(pos);
    return w.SetPos(id, pos);
  });
  return *this;
}

ScriptedDesk::Expectation &ScriptedDesk::Expectation::SelectPage(int index) {
  steps_.push_back([index](DeskWindow &w, std::string &line) {
    line = "page " + std::to_string(index);
    return w.SelectPage(index);
  });
  return *this;
}

ScriptedDesk::Expectation &ScriptedDesk::Expectation::Key(UINT vk) {
  steps_.push_back([vk](DeskWindow &w, std::string &line) {
    // Three common keys are named; others appear as their number, so VK_SPACE is written as "key
    // 32".
    line = vk == VK_RETURN ? "key Enter" : vk == VK_ESCAPE ? "key Escape" : vk == VK_TAB ? "key Tab" : "key " + std::to_string(vk);
    return w.PressKey(vk);
  });
  return *this;
}

ScriptedDesk::Expectation &ScriptedDesk::Expectation::Close() {
  steps_.push_back([](DeskWindow &w, std::string &line) {
    line = "close";
    return w.Close();
  });
  return *this;
}

ScriptedDesk::Expectation &ScriptedDesk::Expectation::Answer(int buttonId) {
  // AnswerMessageBox checks this id against the buttons of the box that actually comes, so a wrong
  // id shows up there and not here.
  answer_ = buttonId;
  answered_ = true;
  return *this;
}

ScriptedDesk::Expectation &ScriptedDesk::Expectation::Pick(UINT commandId) {
  // An id of 0 means the menu is dismissed without a choice.
  pick_ = commandId;
  return *this;
}

ScriptedDesk::Expectation &ScriptedDesk::Expectation::Do(std::function<void(DeskWindow &)> action) {
  steps_.push_back([action](DeskWindow &w, std::string &line) {
    // An empty line tells RunSteps to record nothing. The step also counts as successful whatever
    // the action did, so the action must report its own failures.
    line.clear();
    action(w);
    return true;
  });
  return *this;
}

ScriptedDesk::Expectation &ScriptedDesk::Expectation::When(std::function<bool(DeskWindow &)> predicate) {
  // ModelessTurn asks this on each turn once the expectation is at the front and matches the
  // window. The handlers for message boxes, dialogs and menus do not consult it.
  when_ = std::move(predicate);
  return *this;
}

// ---- the desk ----
ScriptedDesk::ScriptedDesk() = default;
ScriptedDesk::~ScriptedDesk() = default;

// Appends to the end of the queue, whose front is the one expectation compared with the next
// window. The returned reference stays good while more are added, because the queue holds
// pointers, but it ends when the expectation is consumed or Finish clears the queue.
ScriptedDesk::Expectation &ScriptedDesk::Add(Kind kind, std::string title, int id) {
  auto e = std::make_unique<Expectation>();
  e->kind_ = kind;
  e->title_ = std::move(title);
  e->dialogId_ = id;
  queue_.push_back(std::move(e));
  return *queue_.back();
}

ScriptedDesk::Expectation &ScriptedDesk::ExpectMessageBox(std::string titleOrText, int answer) {
  // The string may be the box's whole title or any part of its text; an empty one accepts any box.
  return Add(Kind::Box, std::move(titleOrText), 0).Answer(answer);
}
ScriptedDesk::Expectation &ScriptedDesk::ExpectDialog(std::string title) { return Add(Kind::Dialog, std::move(title), 0); }
// The title is left empty because a nonzero id alone decides the match. An id of 0 would match any
// dialog.
ScriptedDesk::Expectation &ScriptedDesk::ExpectDialog(int dialogId) { return Add(Kind::Dialog, "", dialogId); }
ScriptedDesk::Expectation &ScriptedDesk::ExpectMenu(UINT pick) { return Add(Kind::Menu, "", 0).Pick(pick); }
ScriptedDesk::Expectation &ScriptedDesk::ExpectModeless(std::string title) {
  return Add(Kind::Modeless, std::move(title), 0);
}
ScriptedDesk::Expectation &ScriptedDesk::ExpectModeless(int dialogId) { return Add(Kind::Modeless, "", dialogId); }

void ScriptedDesk::OnError(std::function<void(const std::string &)> handler) { onError_ = std::move(handler); }

// The transcript and the error list are both updated before the handler runs, so a handler that
// looks at them finds this error there.
void ScriptedDesk::Error(std::string message) {
  Record("error: " + message);
  errors_.push_back(message);
  if (onError_) onError_(message);
}

void ScriptedDesk::Record(std::string line) { transcript_.push_back(std::move(line)); }

// Splits the form so that each transcript entry is a single line; a newline at the end adds no
// empty entry.
void ScriptedDesk::RecordForm(const std::string &form) {
  std::istringstream in(form);
  for (std::string line; std::getline(in, line);) Record(line);
}

size_t ScriptedDesk::Pending() const { return queue_.size(); }

// Turns each expectation still queued into an error, then empties the queue so that a second call
// does not report them again. The result also counts errors from earlier in the run, so it is true
// only when nothing at all went wrong.
bool ScriptedDesk::Finish() {
  for (auto &e : queue_) {
    std::string what = e->dialogId_ ? "dialog " + std::to_string(e->dialogId_) : "\"" + e->title_ + "\"";
    Error(std::string("expected ") + KindName(e->kind_) + (e->kind_ == Kind::Menu ? "" : " " + what) + " never came");
  }
  queue_.clear();
  return errors_.empty();
}

std::string ScriptedDesk::TranscriptText() const {
  std::string out;
  for (const std::string &l : transcript_) out += l + "\n";
  return out;
}

// Searches line by line, so a text that spans two lines of the transcript is not found.
bool ScriptedDesk::Saw(std::string_view text) const {
  for (const std::string &l : transcript_)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// An id, when set, overrides the title. Otherwise the title must be equal in full, unless it is
// empty, which matches every window.
bool ScriptedDesk::Matches(const Expectation &e, DeskWindow &w) const {
  if (e.dialogId_) return w.DialogId() == e.dialogId_;
  return e.title_.empty() || w.Title() == e.title_;
}

// Runs the steps in order and stops at the first failure.
bool ScriptedDesk::RunSteps(Expectation &e, DeskWindow &w) {
  for (auto &step : e.steps_) {
    // Tested before each step and not after the last, so the final step may close the window
    // without causing an error.
    if (!w.IsOpen()) {
      Error("\"" + w.Title() + "\" closed before all its steps ran");
      return false;
    }
    std::string line;
    bool ok = step(w, line);
    // Recorded before the failure is reported, so the transcript shows the attempted step above
    // its error.
    if (!line.empty()) Record("  " + line);
    if (!ok) {
      Error("\"" + w.Title() + "\": " + (line.empty() ? "a step" : line) + " failed: " + w.LastError());
      return false;
    }
  }
  return true;
}

int ScriptedDesk::AnswerMessageBox(const DeskMessageBox &box) {
  RecordForm(MessageBoxForm(box));
  // The answer for a box that was not expected, or whose scripted answer is not on it: the cancel
  // button, else No, else the default. A box with Yes and No and no cancel button is thus answered
  // No.
  int refusal = box.cancelButton;
  for (const DeskButton &b : box.buttons)
    if (!refusal && b.id == IDNO) refusal = IDNO;
  if (!refusal) refusal = box.defaultButton;
  Expectation *e = queue_.empty() ? nullptr : queue_.front().get();
  bool match = e && e->kind_ == Kind::Box &&
               (e->title_.empty() || e->title_ == box.title || box.text.find(e->title_) != std::string::npos);
  if (!match) {
    // The expectation at the front stays queued, so it can still be met by a later window or be
    // reported by Finish.
    Error("unexpected message box \"" + box.title + "\": \"" + box.text + "\"" +
          (e ? std::string(" (expected ") + KindName(e->kind_) + " \"" + e->title_ + "\")" : std::string()));
    Record("  answer " + Label(box, refusal));
    return refusal;
  }
  int answer = e->answer_;
  // Consumed even when its answer turns out to be invalid; the box is then refused and the script
  // moves on to the next expectation.
  queue_.erase(queue_.begin());
  bool valid = false;
  for (const DeskButton &b : box.buttons) valid = valid || b.id == answer;
  if (!valid) {
    Error("message box \"" + box.title + "\" has no button " + std::to_string(answer));
    answer = refusal;
  }
  Record("  answer " + Label(box, answer));
  return answer;
}

bool ScriptedDesk::RunDialog(DeskWindow &w) {
  RecordForm(w.Form());
  Expectation *e = queue_.empty() ? nullptr : queue_.front().get();
  if (!e || e->kind_ != Kind::Dialog || !Matches(*e, w)) {
    Error("unexpected dialog \"" + w.Title() + "\"" +
          (e ? std::string(" (expected ") + KindName(e->kind_) + " " +
                   (e->dialogId_ ? std::to_string(e->dialogId_) : "\"" + e->title_ + "\"") + ")"
             : std::string()));
    Record("  cancel");
    return false;
  }
  // Taken off the queue before its steps run, so that a window opened by one of them is compared
  // with the next expectation. The local pointer keeps the steps alive meanwhile.
  std::unique_ptr<Expectation> mine = std::move(queue_.front());
  queue_.erase(queue_.begin());
  // A dialog that was expected but given no steps is cancelled, which is not an error.
  if (mine->steps_.empty()) {
    Record("  cancel");
    return false;
  }
  return RunSteps(*mine, w);
}

UINT ScriptedDesk::TrackMenu(const DeskMenu &menu) {
  RecordForm(MenuForm(menu));
  Expectation *e = queue_.empty() ? nullptr : queue_.front().get();
  // Menus have no title or id to compare, so the kind alone decides.
  if (!e || e->kind_ != Kind::Menu) {
    Error("unexpected popup menu");
    Record("  dismiss");
    return 0;
  }
  UINT pick = e->pick_;
  queue_.erase(queue_.begin());
  // A command that cannot be chosen is an error and dismisses the menu, but the expectation is
  // already used up.
  if (pick && !MenuHasCommand(menu, pick)) {
    Error("the popup menu has no enabled command " + std::to_string(pick));
    pick = 0;
  }
  Record(pick ? "  pick " + std::to_string(pick) : "  dismiss");
  return pick;
}

// Called repeatedly while a modeless window is up. It remembers the last form of each window by
// handle, then lets the front expectation act on it if its time has come.
void ScriptedDesk::ModelessTurn(DeskWindow &w) {
  std::string form = w.Form();
  bool seen = false;
  for (auto &[h, f] : modelessSeen_) {
    if (h != w.hwnd()) continue;
    seen = true;
    // The form is compared with the one from the previous turn. The stored copy is updated even
    // when changes are not being recorded, because ModelessClosed takes the title from it.
    if (recordChanges_ && f != form) RecordForm(form);
    f = form;
  }
  if (!seen) {
    modelessSeen_.emplace_back(w.hwnd(), form);
    RecordForm(form);
  }
  Expectation *e = queue_.empty() ? nullptr : queue_.front().get();
  // A window that does not match is left alone without an error, since it may match on a later
  // turn. A predicate that is not yet true waits in the same way.
  if (!e || e->kind_ != Kind::Modeless || !Matches(*e, w)) return;
  if (e->when_ && !e->when_(w)) return;
  std::unique_ptr<Expectation> mine = std::move(queue_.front());
  queue_.erase(queue_.begin());
  // Puts the form the steps are about to act on into the transcript. On the first turn, or when
  // changes are recorded, it is already there.
  if (seen && !recordChanges_) RecordForm(form);
  RunSteps(*mine, w);
}

void ScriptedDesk::ConsoleOutput(std::string_view line) { Record("console: " + std::string(line)); }

void ScriptedDesk::ModelessClosed(HWND hwnd) {
  for (auto it = modelessSeen_.begin(); it != modelessSeen_.end(); ++it) {
    if (it->first != hwnd) continue;
    // The title is the first line of the last form seen, so nothing has to be asked of a window
    // that is closing. A window that never had a turn leaves no line.
    std::string title = it->second.substr(0, it->second.find('\n'));
    Record("closed " + title);
    modelessSeen_.erase(it);
    return;
  }
}

void ScriptedDesk::TrackDrag(DeskDrag &drag) { Record(DragForm(drag)); }

}  // namespace bsplatform
