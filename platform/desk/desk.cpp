// The installed desk and the default desk, which is in force while no other is installed:
// it answers every message box with its default button, cancels every dialog and property
// sheet, dismisses every popup menu, and writes one line per window to stderr.
#include <bsplatform/desk.h>

#include <atomic>
#include <cstdio>

namespace bsplatform {
namespace {

class DefaultDesk : public Desk {
 public:
  int AnswerMessageBox(const DeskMessageBox &box) override {
    std::string label;
    for (const DeskButton &b : box.buttons)
      if (b.id == box.defaultButton) label = StripMnemonic(b.label);
    fprintf(stderr, "bundlescope: no desk: %s -> %s\n", MessageBoxForm(box).c_str(), label.c_str());
    return box.defaultButton;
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
