// Decoding one member's data, from its local header to its CRC-32 check.
//
// Decoding one member's data: local header checks, decryption, the method's decoder, size
// and CRC-32 checks, the bytes handed to a sink as they come.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/io.h"
#include "engine/reader.h"

namespace dz {

// Where a member's decoded bytes go.
class Sink {
 public:
  virtual ~Sink() = default;
  // false when the bytes cannot be written (message in Error()).
  virtual bool Write(const uint8_t *data, size_t len) = 0;
  // Called once the member's headers and password have checked out, before its first
  // byte: DZ_OK, or the code (with why) that ends the member.
  virtual int Begin(std::string &why) {
    (void)why;
    return 0;
  }
  virtual std::string Error() const { return "writing failed"; }
};

// A sink that keeps nothing: test mode.
class NullSink final : public Sink {
 public:
  bool Write(const uint8_t *, size_t) override { return true; }
};

// Bytes of uncompressed output so far; return false to stop (DZ_ERR_ABORTED).
using ProgressFn = std::function<bool(uint64_t done)>;

// Decodes a member. Returns DZ_OK, or the member's failure code with a message that
// names the member: DZ_ERR_METHOD, DZ_ERR_PASSWORD (no password, check byte wrong, or a
// check that passed by chance followed by bad data), DZ_ERR_FORMAT (local header that
// disagrees with the directory, overlapping or misplaced data), DZ_ERR_TRUNCATED,
// DZ_ERR_CRC (data, size or CRC-32 wrong), DZ_ERR_READ, DZ_ERR_WRITE, DZ_ERR_ABORTED,
// DZ_ERR_MEMORY.
int DecodeMember(Source &src, const Directory &dir, const Entry &e, const char *password, Sink &sink,
                 const ProgressFn &progress, std::string &message);

}  // namespace dz
