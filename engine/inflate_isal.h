// Deflate decoding through Intel's ISA-L, streaming with fixed buffers.
#pragma once

#include "engine/methods.h"

namespace dz {

// Inflates the member's stream (see methods.h for the contract). A member of 8 MiB or more
// is inflated on a second thread while its own thread checksums and writes.
int InflateWithIsal(MemberStream &s);

}  // namespace dz
