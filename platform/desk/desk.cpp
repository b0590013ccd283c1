// The installed desk and the default desk, which is in force while no other is installed:
// nobody is there to decide, so it acknowledges notices, refuses every question (No or
// Cancel, whatever the default button), cancels every dialog and property sheet, dismisses
// every popup menu, and writes one line per window to stderr.
#include <bsplatform/desk.h>

#include <atomic>
#include <cstdio>

namespace bsplatform {
namespace {

// No, else Cancel, else the default button (Abort/Retry/Ignore has neither).
int Refusal(const DeskMessageBox &box) {
  for (int id : {IDNO, IDCANCEL})
    for (const DeskButton &b : box.buttons)
      if (b.id == id) return id;
  return box.defaultButton;
}

class DefaultDesk : public Desk {
 public:
  int AnswerMessageBox(const DeskMessageBox &box) override {
    // A question ("Are you sure?") must not be answered Yes for a person who is not there.
    int answer = box.buttons.size() > 1 ? Refusal(box) : box.defaultButton;
    std::string label;
    for (const DeskButton &b : box.buttons)
      if (b.id == answer) label = StripMnemonic(b.label);
    fprintf(stderr, "bundlescope: no desk: %s -> %s\n", MessageBoxForm(box).c_str(), label.c_str());
    return answer;
  }
  bool RunDialog(DeskWindow &window) override {
    fprintf(stderr, "bundlescope: no desk: dialog \"%s\" cancelled\n", window.Title().c_str());
    return false;
  }
  UINT TrackMenu(const DeskMenu &) override {
    fprintf(stderr, "bundlescope: no desk: popup menu dismissed\n");
    return 0;
  }
};

DefaultDesk g_default;
std::atomic<Desk *> g_desk{nullptr};

}  // namespace

void Desk::ConsoleOutput(std::string_view line) {
  std::string text(line);
  text += '\n';
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

Desk::~Desk() {
  Desk *self = this;
  g_desk.compare_exchange_strong(self, nullptr);
}

Desk *InstallDesk(Desk *desk) {
  Desk *old = g_desk.exchange(desk == &g_default ? nullptr : desk);
  return old ? old : &g_default;
}

Desk &CurrentDesk() {
  Desk *d = g_desk.load();
  return d ? *d : g_default;
}

}  // namespace bsplatform
