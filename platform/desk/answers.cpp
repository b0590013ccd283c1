// The answers desk for scripts: answers given in advance; a window that needs an answer that
// was not given is an error (written to stderr unless a handler is set) and is answered with
// its refusal (No, Cancel, or the dialog cancelled).
#include <bsplatform/desk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <bsplatform/convert.h>

namespace bsplatform {
namespace {

bool Has(const DeskMessageBox &box, int id) {
  return std::any_of(box.buttons.begin(), box.buttons.end(), [id](const DeskButton &b) { return b.id == id; });
}

int Pick(const DeskMessageBox &box, std::initializer_list<int> ids) {
  for (int id : ids)
    if (Has(box, id)) return id;
  return 0;
}

bool ParseInt(std::string_view s, long &out) {
  std::string t(s);
  if (t.empty()) return false;
  char *end = nullptr;
  out = strtol(t.c_str(), &end, 10);
  return end && *end == 0;
}

}  // namespace

AnswersDesk &AnswersDesk::Questions(Reply reply) {
  questions_ = reply;
  return *this;
}
AnswersDesk &AnswersDesk::Dialogs(Reply reply) {
  dialogs_ = reply;
  return *this;
}
AnswersDesk &AnswersDesk::Text(int id, std::string text) {
  // One answer per field: a later one for the same field replaces the earlier.
  for (auto &[given, old] : texts_)
    if (given == id) return old = std::move(text), *this;
  texts_.emplace_back(id, std::move(text));
  return *this;
}
AnswersDesk &AnswersDesk::Check(int id, bool checked) {
  checks_.emplace_back(id, checked);
  return *this;
}
AnswersDesk &AnswersDesk::MenuPick(UINT id) {
  menu_ = id;
  menuGiven_ = true;
  return *this;
}

bool AnswersDesk::Parse(std::string_view a, std::string *error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (a == "yes") return Questions(Reply::Yes), true;
  if (a == "no") return Questions(Reply::No), true;
  if (a == "ok") return Questions(Reply::Ok), Dialogs(Reply::Ok), true;
  if (a == "cancel") return Questions(Reply::Cancel), Dialogs(Reply::Cancel), true;
  if (a == "dialogs=ok") return Dialogs(Reply::Ok), true;
  if (a == "dialogs=cancel") return Dialogs(Reply::Cancel), true;
  long v;
  if (a.substr(0, 5) == "menu=") {
    if (!ParseInt(a.substr(5), v) || v < 0) return fail("menu=ID needs a command id");
    return MenuPick(static_cast<UINT>(v)), true;
  }
  if (a.substr(0, 8) == "textenv:") {
    // The text comes from an environment variable, so that a password need not be
    // written on a command line where other users of the machine can read it.
    size_t eq = a.find('=');
    if (eq == std::string_view::npos || !ParseInt(a.substr(8, eq - 8), v) || eq + 1 >= a.size())
      return fail("\"" + std::string(a) + "\": expected textenv:ID=VARIABLE");
    std::string name(a.substr(eq + 1));
    const char *value = getenv(name.c_str());
    if (!value) return fail("textenv: the environment has no variable " + name);
    return Text(static_cast<int>(v), value), true;
  }
  if (a.substr(0, 5) == "text:" || a.substr(0, 6) == "check:") {
    size_t colon = a.find(':'), eq = a.find('=');
    if (eq == std::string_view::npos || !ParseInt(a.substr(colon + 1, eq - colon - 1), v))
      return fail("\"" + std::string(a) + "\": expected " + (a[0] == 't' ? "text:ID=VALUE" : "check:ID=0|1"));
    std::string value(a.substr(eq + 1));
    if (a[0] == 't') return Text(static_cast<int>(v), value), true;
    if (value != "0" && value != "1") return fail("check:ID= takes 0 or 1");
    return Check(static_cast<int>(v), value == "1"), true;
  }
  return fail("unknown answer \"" + std::string(a) + "\" (yes, no, ok, cancel, dialogs=ok, dialogs=cancel, "
              "text:ID=VALUE, textenv:ID=VARIABLE, check:ID=0|1, menu=ID)");
}

void AnswersDesk::Error(std::string message) {
  errors_.push_back(message);
  if (onError_) {
    onError_(message);
  } else {
    BlankControls(message);  // the questions' texts may hold names from an archive
    fprintf(stderr, "bundlescope: %s\n", message.c_str());
  }
}

int AnswersDesk::AnswerMessageBox(const DeskMessageBox &box) {
  if (box.buttons.size() == 1) return box.buttons[0].id;  // a notice needs no decision
  int refusal = Pick(box, {IDNO, IDCANCEL});
  if (!refusal) refusal = box.defaultButton;
  // Answers given in advance never change: a question that comes back again and again with
  // nothing else asked between (a wrong password given, then "try again?" answered Yes)
  // would be answered the same way for ever. After a few rounds it is refused, once said.
  std::string question = box.title + '\n' + box.text;
  if (question == lastQuestion_) {
    if (++repeats_ >= kMaxRepeats) {
      if (repeats_ == kMaxRepeats)
        Error("the question \"" + box.title + "\" came back " + std::to_string(kMaxRepeats) +
              " times with the answers given; refused");
      return refusal;
    }
  } else {
    lastQuestion_ = std::move(question);
    repeats_ = 1;
  }
  int answer = 0;
  switch (questions_) {
    case Reply::Yes: answer = Pick(box, {IDYES, IDOK, IDRETRY}); break;
    case Reply::No: answer = Pick(box, {IDNO, IDCANCEL}); break;
    case Reply::Ok: answer = Pick(box, {IDOK, IDYES}); break;
    case Reply::Cancel: answer = Pick(box, {IDCANCEL, IDNO}); break;
    case Reply::None: break;
  }
  if (!answer) {
    Error("no answer was given for the question \"" + box.title + "\": " + box.text);
    return refusal;
  }
  return answer;
}

bool AnswersDesk::RunDialog(DeskWindow &w) {
  if (std::find(answered_.begin(), answered_.end(), w.hwnd()) != answered_.end()) {
    Error("the dialog \"" + w.Title() + "\" did not accept the answers given; cancelled");
    return false;
  }
  answered_.push_back(w.hwnd());
  for (const auto &answer : texts_)
    if (w.Control(answer.first)) met_.push_back(answer.first);
  for (const auto &answer : checks_)
    if (w.Control(answer.first)) met_.push_back(answer.first);
  if (dialogs_ == Reply::None) {
    Error("no answer was given for the dialog \"" + w.Title() + "\"; cancelled");
    return false;
  }
  if (dialogs_ == Reply::Cancel || dialogs_ == Reply::No) return false;
  // Texts go into the fields that take them now; a field that a check box enables (or that
  // one disables) gets its text after the boxes are set, as a person would type it.
  // An answer the dialog cannot take (a text for a check box, a text its field takes only in
  // part) would confirm something else than was asked: the dialog is cancelled instead.
  bool refused = false;
  auto type = [&](int id, const std::string &text) {
    std::optional<DeskControl> c = w.Control(id);
    if (c && c->kind == "track bar") {  // a number: the position, as the console desk takes it
      char *end = nullptr;
      long pos = strtol(text.c_str(), &end, 10);
      bool number = !text.empty() && !*end && pos >= c->low && pos <= c->high;
      if (!number || !w.SetPos(id, static_cast<int>(pos))) {
        Error("dialog \"" + w.Title() + "\": " +
              (number ? w.LastError()
                      : "track bar " + std::to_string(id) + " takes a number from " + std::to_string(c->low) +
                            " to " + std::to_string(c->high)) +
              "; cancelled");
        refused = true;
      }
      return;
    }
    if (!w.Type(id, text) || !w.LastError().empty()) {
      Error("dialog \"" + w.Title() + "\": " + w.LastError() + "; cancelled");
      refused = true;
    }
  };
  std::vector<std::pair<int, std::string>> later;
  for (auto &[id, text] : texts_) {
    std::optional<DeskControl> c = w.Control(id);
    if (!c) continue;
    if (!c->enabled)
      later.emplace_back(id, text);
    else
      type(id, text);
  }
  for (auto &[id, on] : checks_) {
    if (w.Control(id) && !w.SetCheck(id, on)) {
      Error("dialog \"" + w.Title() + "\": " + w.LastError() + "; cancelled");
      refused = true;
    }
  }
  for (auto &[id, text] : later) type(id, text);
  if (refused) return false;
  int def = IDOK;
  LRESULT r = SendMessageA(w.hwnd(), DM_GETDEFID, 0, 0);
  if (HIWORD(r) == DC_HASDEFID) def = LOWORD(r);
  if (!w.Click(def)) {
    Error("dialog \"" + w.Title() + "\": " + w.LastError() + "; cancelled");
    return false;
  }
  return true;
}

std::vector<int> AnswersDesk::UnusedAnswers() const {
  std::vector<int> unused;
  auto note = [&](int id) {
    if (std::find(met_.begin(), met_.end(), id) == met_.end() &&
        std::find(unused.begin(), unused.end(), id) == unused.end())
      unused.push_back(id);
  };
  for (const auto &answer : texts_) note(answer.first);
  for (const auto &answer : checks_) note(answer.first);
  return unused;
}

UINT AnswersDesk::TrackMenu(const DeskMenu &menu) {
  if (!menuGiven_) {
    Error("no answer was given for a popup menu; dismissed");
    return 0;
  }
  if (menu_ && !MenuHasCommand(menu, menu_)) {
    Error("the popup menu has no enabled command " + std::to_string(menu_) + "; dismissed");
    return 0;
  }
  return menu_;
}

}  // namespace bsplatform
