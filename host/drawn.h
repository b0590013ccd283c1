// The drawn part's own functions (libbsdrawn.so): the program reaches them only through the
// table that drawn.cpp exports (DrawnCalls in host/host.h).
#pragma once

#include "host/host.h"

namespace host {

int Explore(int argc, char **argv);
bool MakePictureDesk(const std::string &folder, std::unique_ptr<bsplatform::Desk> answers,
                     std::unique_ptr<bsplatform::Desk> &holder);
const bsplatform::Desk *PictureDeskAnswers(const bsplatform::Desk *desk);

}  // namespace host
