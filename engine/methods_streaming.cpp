// The methods decoded through the streaming decoders (decoder.h), over a member stream.
#include <new>

#include "engine/decoder.h"
#include "engine/dzcodes.h"
#include "engine/methods.h"

namespace dz {

namespace {

class StreamIo final : public DecodeIo {
 public:
  explicit StreamIo(MemberStream &s) : m_s(s) {}
  bool Read(uint8_t *buf, size_t n) override { return m_s.ReadIn(buf, n); }
  int Emit(const uint8_t *data, size_t n) override { return m_s.Emit(data, n); }

 private:
  MemberStream &m_s;
};

}  // namespace

int DecodeStreaming(MemberStream &s) {
  const Entry &e = s.Member();
  DecoderParams params;
  params.size = e.size;
  params.flags = e.flags;
  std::unique_ptr<Decoder> d = MakeDecoder(DataMethod(e), params);
  if (!d) return s.Fail(DZ_ERR_MEMORY, "out of memory");
  StreamIo io(s);
  int emitCode = DZ_OK;
  std::string what;
  switch (RunDecoder(*d, io, s.Left(), e.size, emitCode, what)) {
  case RunResult::Ok: return DZ_OK;
  case RunResult::ReadFailed: return s.Fail(DZ_ERR_READ, "reading the data failed");
  case RunResult::EmitFailed: return emitCode;
  case RunResult::Damaged: return s.BadData(what.c_str());
  case RunResult::Larger: return s.BadData("the data is larger than its recorded size");
  case RunResult::Smaller: return s.BadData("the data is smaller than its recorded size");
  case RunResult::TooLarge: return s.Fail(DZ_ERR_MEMORY, what.c_str());
  case RunResult::NoMemory: return s.Fail(DZ_ERR_MEMORY, "out of memory");
  }
  return s.Fail(DZ_ERR_INTERNAL, "unexpected failure");
}

}  // namespace dz
