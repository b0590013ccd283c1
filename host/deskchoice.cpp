// The desk a host command runs with, chosen on its command line: the console desk, the
// terminal desk, the answers desk (answers given as flags) or the picture desk before it.
#include "host/host.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>

#include "bsplatform/convert.h"
#include "bsplatform/desk.h"

namespace host {
namespace {

// The answers desk as the program uses it: a notice (a message box with one button) needs
// no answer, but the person running a dialog command still reads it, on standard error,
// since it says why a dialog did not accept the answers given. Listing keeps to its own
// one-line reports and does not echo notices.
class NoticingAnswersDesk : public bsplatform::AnswersDesk {
 public:
  explicit NoticingAnswersDesk(bool echo) : echo_(echo) {}
  int AnswerMessageBox(const bsplatform::DeskMessageBox &box) override {
    if (echo_ && box.buttons.size() == 1) {
      std::string title = box.title, text = box.text;
      bsplatform::BlankControls(title);
      bsplatform::BlankControls(text);
      fprintf(stderr, "bundlescope: %s: %s\n", title.c_str(), text.c_str());
    }
    return AnswersDesk::AnswerMessageBox(box);
  }

 private:
  bool echo_;
};

}  // namespace

// "--desk KIND" (and the picture desk's folder) at argv[i]; false when it is not.
bool TakeDesk(int argc, char **argv, int &i, DeskChoice &desk) {
  if (strcmp(argv[i], "--desk") != 0 || i + 1 >= argc) return false;
  desk.kind = argv[++i];
  if (desk.kind == "picture" && i + 1 < argc) desk.pictureDir = argv[++i];
  return true;
}

bool AnswersFailed(const bsplatform::AnswersDesk &answers) {
  const std::vector<int> unused = answers.UnusedAnswers();
  for (int id : unused) fprintf(stderr, "bundlescope: no dialog of this run has control %d: that answer was not used\n", id);
  return !answers.Errors().empty() || !unused.empty();
}

bool DeskFailed(const bsplatform::Desk *desk) {
  const auto *answers = dynamic_cast<const bsplatform::AnswersDesk *>(AnswersBehind(desk));
  return answers && AnswersFailed(*answers);
}

// Installs the chosen desk for the rest of the run; false with a message for bad answers.
bool InstallChosenDesk(const DeskChoice &choice, bool echoNotices, std::unique_ptr<bsplatform::Desk> &holder) {
  std::string kind = choice.kind;
  if (kind.empty()) kind = isatty(0) ? "console" : "answers";
  if (kind == "console") {
    if (!choice.answers.empty()) {
      fputs("bundlescope: answers are given to the answers desk only (--desk answers)\n", stderr);
      return false;
    }
    holder = std::make_unique<bsplatform::ConsoleDesk>(0, 1);
  } else if (kind == "terminal") {
    if (!choice.answers.empty()) {
      fputs("bundlescope: answers are given to the answers desk only (--desk answers)\n", stderr);
      return false;
    }
    const DrawnCalls *drawn = Drawn();
    if (!drawn) return false;
    if (!drawn->terminalAvailable()) {
      fputs("bundlescope: the terminal desk needs a terminal on standard input and output\n", stderr);
      return false;
    }
    holder = drawn->makeTerminalDesk();
  } else if (kind == "answers" || kind == "picture") {
    auto desk = std::make_unique<NoticingAnswersDesk>(echoNotices);
    for (const std::string &answer : choice.answers) {
      std::string error;
      if (!desk->Parse(answer, &error)) {
        fprintf(stderr, "bundlescope: %s: %s\n", answer.c_str(), error.empty() ? "not an answer" : error.c_str());
        return false;
      }
    }
    if (kind == "picture") {
      // The pictures are drawn first; the answers desk (kept alive with it) then answers.
      const DrawnCalls *drawn = Drawn();
      if (!drawn || !drawn->makePictureDesk(choice.pictureDir, std::move(desk), holder)) return false;
    } else {
      holder = std::move(desk);
    }
  } else {
    fprintf(stderr, "bundlescope: unknown desk %s (console, answers, terminal or picture DIR)\n", kind.c_str());
    return false;
  }
  bsplatform::InstallDesk(holder.get());
  return true;
}

}  // namespace host
