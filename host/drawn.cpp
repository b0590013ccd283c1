// The drawn part's table of calls, the one symbol the program looks up in the library.
#include "host/drawn.h"

#include "bsplatform/desk.h"

namespace host {
namespace {

bool TerminalAvailable() { return bsplatform::TerminalDesk::Available(); }
std::unique_ptr<bsplatform::Desk> MakeTerminalDesk() { return std::make_unique<bsplatform::TerminalDesk>(); }

}  // namespace
}  // namespace host

extern "C" __attribute__((visibility("default"))) const host::DrawnCalls *BsDrawnCalls() {
  static const host::DrawnCalls calls = {host::Explore, host::TerminalAvailable, host::MakeTerminalDesk,
                                         host::MakePictureDesk, host::PictureDeskAnswers};
  return &calls;
}
