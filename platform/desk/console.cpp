// The console desk for people: each message box, dialog and popup menu becomes a text form on
// the terminal and the person answers by typing; a modeless window (the progress window)
// becomes one live line, and a button's mnemonic key (or Escape for the close box) acts on it.
// Masked edits are read with the terminal's echo off and are never printed.
#include <bsplatform/desk.h>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <functional>
#include <cstdlib>

#include <bsplatform/convert.h>

namespace bsplatform {
namespace {

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which the bytes of a UTF-8 character are where char is signed.
std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Takes blanks and tabs off both ends, but a carriage return only off the end. Text that is all
// blanks is emptied by the first loop.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// The letter after a label's "&" (lower case), 0 when it has none.
char MarkedLetter(std::string_view label) {
  for (size_t i = 0; i + 1 < label.size(); ++i) {
    if (label[i] == '&' && label[i + 1] != '&') return static_cast<char>(tolower(static_cast<unsigned char>(label[i + 1])));
    if (label[i] == '&') ++i;
  }
  return 0;
}

// The letters the labels of one form answer to: a label's "&" letter, else its first letter
// when no label of the form has that letter by "&" and no earlier label took it as its
// first; else none (the label is then chosen by its whole text). So a template's "&Overwrite"
// is never shadowed by another button's first letter ("OK"), and two labels never share one.
class FormKeys {
 public:
  explicit FormKeys(const std::vector<std::string> &labels) : labels_(labels), keys_(labels.size(), 0) {
    std::string marked;
    for (size_t i = 0; i < labels_.size(); ++i)
      if (char m = MarkedLetter(labels_[i])) keys_[i] = m, marked += m;
    std::string taken = marked;
    for (size_t i = 0; i < labels_.size(); ++i) {
      if (keys_[i] || labels_[i].find('&') != std::string::npos) continue;
      const std::string plain = StripMnemonic(labels_[i]);
      const char first = plain.empty() ? 0 : static_cast<char>(tolower(static_cast<unsigned char>(plain[0])));
      if (first && taken.find(first) == std::string::npos) {
        keys_[i] = first;
        taken += first;
      }
    }
  }
  char Key(size_t i) const { return keys_[i]; }
  // As the form shows it: "[O]verwrite", "[C]ancel", or "OK" when it has no letter.
  std::string Label(size_t i) const {
    const std::string &label = labels_[i];
    if (label.find('&') != std::string::npos) return MnemonicLabel(label);
    if (!keys_[i] || label.empty()) return label;
    return "[" + label.substr(0, 1) + "]" + label.substr(1);
  }
  // The label typed as its letter or its whole text; labels_.size() for none.
  size_t Find(const std::string &typed) const {
    for (size_t i = 0; i < labels_.size(); ++i)
      if ((typed.size() == 1 && typed[0] == keys_[i]) || typed == Lower(StripMnemonic(labels_[i]))) return i;
    return labels_.size();
  }

 private:
  std::vector<std::string> labels_;
  std::vector<char> keys_;
};

}  // namespace

ConsoleDesk::ConsoleDesk(int in, int out) : in_(in), out_(out) {}

void ConsoleDesk::Write(std::string_view text) {
  // Names from archives reach the forms: a control character in one would act on the
  // terminal (an escape sequence, a carriage return that overwrites the line).
  std::string safe(text);
  BlankControls(safe, "\n");
  WriteRaw(safe);
}

void ConsoleDesk::WriteRaw(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(out_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads one byte at a time so that nothing past the newline is consumed and the next prompt or key
// poll still finds it. A last line without a newline is returned as true; after that eof_ makes
// later calls return false at once. A read error counts as the end of input.
bool ConsoleDesk::ReadLine(std::string &line, bool echo, std::string_view prompt) {
  line.clear();
  if (eof_) return false;
  termios saved{};
  bool tty = isatty(in_) && tcgetattr(in_, &saved) == 0;
  if (tty && !echo) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still shows the newline when the person presses Enter, so the next output starts on a
    // fresh line although the typed characters stay unseen.
    quiet.c_lflag |= ECHONL;
    // Echo goes off before the prompt is shown, and what was typed already is kept: a person
    // (or a script) typing as soon as the prompt appears is never echoed nor lost.
    tcsetattr(in_, TCSANOW, &quiet);
  }
  Write(prompt);
  bool got = false;
  for (;;) {
    char c;
    ssize_t n = read(in_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      got = !line.empty();
      break;
    }
    got = true;
    if (c == '\n') break;
    line += c;
  }
  // The loop is left only by break, so the terminal gets its echo back after the end of input as
  // well as after a normal line.
  if (tty && !echo) tcsetattr(in_, TCSANOW, &saved);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return got;
}

int ConsoleDesk::AnswerMessageBox(const DeskMessageBox &box) {
  if (progressWindow_) Write("\n");
  std::string form = "\n== " + box.title + " ==\n";
  if (!box.icon.empty()) form += "(" + box.icon + ") ";
  form += box.text + "\n  ";
  std::vector<std::string> labels;
  for (const DeskButton &b : box.buttons) labels.push_back(b.label);
  const FormKeys keys(labels);
  for (size_t i = 0; i < labels.size(); ++i) form += " " + keys.Label(i);
  std::string def;
  for (const DeskButton &b : box.buttons)
    if (b.id == box.defaultButton) def = StripMnemonic(b.label);
  form += "   (Enter: " + def + ")\n";
  Write(form);
  for (;;) {
    Write("> ");
    std::string line;
    if (!ReadLine(line, true)) {
      // Nobody is left to answer: a question is refused (No, else Cancel), never taken as
      // its default button, which is often Yes.
      Write("\n");
      for (int refusal : {IDNO, IDCANCEL})
        for (const DeskButton &b : box.buttons)
          if (b.id == refusal) return refusal;
      return box.cancelButton ? box.cancelButton : box.defaultButton;
    }
    line = Lower(Trim(line));
    if (line.empty()) return box.defaultButton;
    if (size_t i = keys.Find(line); i < box.buttons.size()) return box.buttons[i].id;
    std::string choices;
    for (size_t i = 0; i < labels.size(); ++i) choices += " " + keys.Label(i);
    Write("Please answer one of:" + choices + "\n");
  }
}

bool ConsoleDesk::RunDialog(DeskWindow &w) {
  if (progressWindow_) Write("\n");
  std::string form = "\n== " + w.Title() + " ==\n";
  if (w.IsPropertySheet()) {
    auto pages = w.Pages();
    form += "  Tabs:";
    for (size_t i = 0; i < pages.size(); ++i)
      form += static_cast<int>(i) == w.ActivePage() ? " <" + std::to_string(i + 1) + ": " + pages[i] + ">"
                                                    : " " + std::to_string(i + 1) + ": " + pages[i];
    form += "\n";
  }
  std::string buttons;
  // The controls a letter or a label presses or toggles, in the form's order.
  const std::vector<DeskControl> controls = w.Controls();
  std::vector<const DeskControl *> pressable;
  std::vector<std::string> labels;
  for (const DeskControl &c : controls) {
    if (!c.visible || c.hwnd == nullptr || c.check < -1) continue;
    if (c.kind != "push button" && c.kind != "default push button" && c.kind != "check box" && c.kind != "radio button")
      continue;
    pressable.push_back(&c);
    labels.push_back(c.text);
  }
  const FormKeys keys(labels);
  auto label = [&](const DeskControl &c) {
    for (size_t i = 0; i < pressable.size(); ++i)
      if (pressable[i] == &c) return keys.Label(i);
    return StripMnemonic(c.text);
  };
  for (const DeskControl &c : controls) {
    if (!c.visible) continue;
    std::string off = c.enabled ? "" : " (disabled)";
    if (c.kind == "push button" || c.kind == "default push button") {
      buttons += "  <" + label(c) + (c.kind == "default push button" ? "*" : "") + ">" + off;
    } else if (c.kind == "check box") {
      form += std::string("  ") + (c.check == BST_CHECKED ? "[x] " : "[ ] ") + label(c) + off + "\n";
    } else if (c.kind == "radio button") {
      form += std::string("  ") + (c.check == BST_CHECKED ? "(o) " : "( ) ") + label(c) + off + "\n";
    } else if (c.kind == "group box") {
      form += " " + StripMnemonic(c.text) + ":\n";
    } else if (c.kind == "text") {
      if (!c.text.empty()) form += "  " + StripMnemonic(c.text) + "\n";
    } else if (c.kind == "edit") {
      form += "  #" + std::to_string(c.id) + " [" + (c.masked ? (c.text.empty() ? "" : "********") : c.text) + "]" + off + "\n";
    } else if (c.kind == "progress bar") {
      int span = c.high - c.low;
      form += "  [progress " + std::to_string(span > 0 ? (c.pos - c.low) * 100 / span : 0) + "%]\n";
    } else if (c.kind == "track bar") {
      form += "  #" + std::to_string(c.id) + " <" + std::to_string(c.pos) + " of " + std::to_string(c.low) + ".." +
              std::to_string(c.high) + ">" + off + "\n";
    }
  }
  form += buttons + "\n";
  form += "(a letter presses or toggles; #ID edits a field; Enter presses the default button; Esc or \"cancel\" closes)\n";
  Write(form);
  for (;;) {
    Write("> ");
    std::string line;
    if (!ReadLine(line, true)) {
      Write("\n");
      return false;
    }
    line = Trim(line);
    if (line.empty()) return w.PressKey(VK_RETURN);
    std::string low = Lower(line);
    if (low == "esc" || low == "\x1b" || low == "cancel" || low == "close") return w.Close();
    if (low == "?") return true;
    if (low.rfind("tab ", 0) == 0 && w.IsPropertySheet()) {
      if (w.SelectPage(atoi(low.c_str() + 4) - 1)) return true;
      Write(w.LastError() + "\n");
      continue;
    }
    if (line[0] == '#') {
      std::string rest = line.substr(1);
      size_t eq = rest.find('=');
      int id = atoi(rest.c_str());
      auto c = w.Control(id);
      if (!c || (c->kind != "edit" && c->kind != "track bar")) {
        Write("No field #" + std::to_string(id) + "\n");
        continue;
      }
      std::string value;
      if (eq != std::string::npos && !c->masked) {
        value = rest.substr(eq + 1);
      } else {
        if (!ReadLine(value, !c->masked,
                      c->masked ? "#" + std::to_string(id) + " (not shown)> " : "#" + std::to_string(id) + "> "))
          return false;
      }
      bool ok = c->kind == "edit" ? w.Type(id, value) : w.SetPos(id, atoi(value.c_str()));
      if (!ok) {
        Write(w.LastError() + "\n");
        continue;
      }
      if (!w.LastError().empty()) Write(w.LastError() + "\n");
      return true;
    }
    int id = 0;
    if (size_t i = keys.Find(low); i < pressable.size()) id = pressable[i]->id;
    if (!id) {
      Write("Nothing answers to \"" + line + "\"; \"?\" shows the form again.\n");
      continue;
    }
    if (w.Click(id)) return true;
    Write(w.LastError() + "\n");
  }
}

UINT ConsoleDesk::TrackMenu(const DeskMenu &menu) {
  if (progressWindow_) Write("\n");
  // The items to pick, in the menu's order, then each line of the form: an item's lines are
  // written once the letters of every item are known.
  std::vector<const DeskMenuItem *> flat;
  struct Line {
    std::string text;            // a separator or a submenu's title
    const DeskMenuItem *item;    // else the item
    size_t depth;
  };
  std::vector<Line> lines;
  std::function<void(const std::vector<DeskMenuItem> &, size_t)> walk = [&](const std::vector<DeskMenuItem> &items,
                                                                            size_t depth) {
    for (const DeskMenuItem &i : items) {
      if (i.separator) {
        lines.push_back({"----", nullptr, depth});
      } else if (i.popup) {
        lines.push_back({StripMnemonic(i.text) + " >", nullptr, depth});
        walk(i.items, depth + 1);
      } else {
        flat.push_back(&i);
        lines.push_back({std::string(), &i, depth});
      }
    }
  };
  walk(menu.items, 0);
  std::vector<std::string> labels;
  for (const DeskMenuItem *i : flat) labels.push_back(i->text);
  const FormKeys keys(labels);
  std::string form = "\n== Menu ==\n";
  size_t k = 0;
  for (const Line &l : lines) {
    form += std::string(l.depth * 2 + 2, ' ');
    if (!l.item) {
      form += l.text + "\n";
      continue;
    }
    const DeskMenuItem &i = *l.item;
    form += std::to_string(k + 1) + ". " + keys.Label(k) + (i.isDefault ? " (default)" : "") +
            (i.checked ? " (checked)" : "") + (i.grayed ? " (disabled)" : "") + "\n";
    k++;
  }
  form += "(a number or letter picks; Enter picks the default; Esc dismisses)\n";
  Write(form);
  for (;;) {
    Write("> ");
    std::string line;
    if (!ReadLine(line, true)) return 0;
    line = Lower(Trim(line));
    if (line == "esc" || line == "\x1b" || line == "cancel") return 0;
    const DeskMenuItem *pick = nullptr;
    if (line.empty()) {
      for (const DeskMenuItem *i : flat)
        if (i->isDefault) pick = i;
      if (!pick) return 0;
    } else if (isdigit(static_cast<unsigned char>(line[0]))) {
      size_t n = static_cast<size_t>(atoi(line.c_str()));
      if (n >= 1 && n <= flat.size()) pick = flat[n - 1];
    } else if (size_t k = keys.Find(line); k < flat.size()) {
      pick = flat[k];
    }
    if (pick && !pick->grayed) return pick->id;
    Write("No such item.\n");
  }
}

void ConsoleDesk::ModelessTurn(DeskWindow &w) {
  std::string line = w.Title();
  for (const DeskControl &c : w.Controls()) {
    if (!c.visible) continue;
    if (c.kind == "text" && !c.text.empty()) {
      line += " | " + StripMnemonic(c.text);
    } else if (c.kind == "progress bar") {
      int span = c.high - c.low;
      line += " " + std::to_string(span > 0 ? (c.pos - c.low) * 100 / span : 0) + "%";
    } else if ((c.kind == "push button" || c.kind == "default push button") ) {
      line += c.enabled ? "  " + FormKeys({c.text}).Label(0) : "  " + StripMnemonic(c.text);
    }
  }
  bool tty = isatty(out_);
  if (line != progressLine_ || progressWindow_ != w.hwnd()) {
    BlankControls(line);
    WriteRaw(tty ? "\r" + line + "\x1b[K" : line + "\n");
    progressLine_ = line;
    progressWindow_ = w.hwnd();
  }
  if (eof_) return;
  // A key waiting on the input acts on the window; nothing waits otherwise.
  termios saved{};
  bool itty = isatty(in_) && tcgetattr(in_, &saved) == 0;
  if (itty) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(in_, TCSANOW, &raw);
  }
  pollfd p{in_, POLLIN, 0};
  char c = 0;
  bool got = false;
  if (poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP))) {
    ssize_t n = read(in_, &c, 1);
    got = n == 1;
    if (n == 0 && !itty) eof_ = true;  // the input is closed: stop asking it
  }
  if (itty) tcsetattr(in_, TCSANOW, &saved);
  if (!got || c == '\n' || c == '\r') return;
  if (c == 0x1b) {
    w.Close();
    return;
  }
  if (int id = w.MnemonicControl(c)) w.Click(id);
}

void ConsoleDesk::ModelessClosed(HWND hwnd) {
  // Only the window that owns the live line ends it. Clearing the stored text and handle then
  // makes the next window print its line even when the words are the same.
  if (hwnd != progressWindow_) return;
  if (isatty(out_)) Write("\n");
  progressWindow_ = nullptr;
  progressLine_.clear();
}

void ConsoleDesk::TrackDrag(DeskDrag &drag) { Write(DragForm(drag) + "\n"); }

void ConsoleDesk::ConsoleOutput(std::string_view line) {
  Write(line);
  Write("\n");
}

}  // namespace bsplatform
