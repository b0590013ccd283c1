// The stored and deflate decoders.
//
// Deflate goes through ISA-L's streaming inflater (inflate_isal.h), which is faster than
// whole-buffer decompression and keeps memory to fixed buffers. libdeflate's whole-member
// call (within a shared budget) and zlib's streaming inflate stay for measurements.
#include <libdeflate.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/budget.h"
#include "engine/dzcodes.h"
#include "engine/inflate_isal.h"
#include "engine/methods.h"

namespace dz {

namespace {

constexpr uint64_t kWholeMemberMax = 16u << 20;   // members up to this size inflate at once
constexpr int64_t kWholeMemberBudget = 40 << 20;  // shared by every worker
constexpr size_t kStreamIn = 256 << 10;
constexpr size_t kStreamOut = 512 << 10;

std::atomic<int64_t> g_budget{kWholeMemberBudget};

// Which inflater deflated members go through. BSENGINE_INFLATER=libdeflate (whole members
// within the budget, ISA-L streaming beyond) or =zlib (zlib streaming for every member)
// are for measuring the inflaters against each other on the same archive.
enum class Inflater { Isal, Libdeflate, Zlib };
Inflater InflaterFromEnvironment() {
  const char *v = std::getenv("BSENGINE_INFLATER");
  if (v && std::strcmp(v, "zlib") == 0) return Inflater::Zlib;
#ifdef BS_HAVE_ISAL
  if (v && std::strcmp(v, "libdeflate") == 0) return Inflater::Libdeflate;
  return Inflater::Isal;
#else
  return Inflater::Libdeflate;  // a build without ISA-L (the Windows one)
#endif
}
std::atomic<Inflater> g_inflater{InflaterFromEnvironment()};

int InflateWhole(MemberStream &s) {
  // Not zero-filled: every byte used is written first.
  const size_t inLen = size_t(s.Left()), outLen = size_t(s.ExpectedSize()) + 1;  // a spare byte tells "more than recorded"
  std::unique_ptr<uint8_t[]> inCopy;
  const uint8_t *in = s.TakeInMemory(inLen);
  if (!in) {
    inCopy.reset(new uint8_t[inLen ? inLen : 1]);
    if (!s.ReadIn(inCopy.get(), inLen)) return s.Fail(DZ_ERR_READ, "reading the data failed");
    in = inCopy.get();
  }
  std::unique_ptr<uint8_t[]> outBuf(new uint8_t[outLen]);
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  if (!d) return s.Fail(DZ_ERR_MEMORY, "out of memory");
  size_t inUsed = 0, outGot = 0;
  libdeflate_result r = libdeflate_deflate_decompress_ex(d, in, inLen, outBuf.get(), outLen, &inUsed, &outGot);
  libdeflate_free_decompressor(d);
  if (r == LIBDEFLATE_INSUFFICIENT_SPACE || (r == LIBDEFLATE_SUCCESS && outGot > s.ExpectedSize()))
    return s.BadData("the data is larger than its recorded size");
  if (r != LIBDEFLATE_SUCCESS) return s.BadData("the compressed data is damaged");
  if (outGot != s.ExpectedSize()) return s.BadData("the data is smaller than its recorded size");
  return s.Emit(outBuf.get(), outGot);
}

int InflateStream(MemberStream &s) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return s.Fail(DZ_ERR_MEMORY, "out of memory");
  struct End {
    z_stream *z;
    ~End() { inflateEnd(z); }
  } end{&z};
  std::vector<uint8_t> in(kStreamIn), outBuf(kStreamOut);
  int zr = Z_OK;
  while (zr != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (s.Left() == 0) return s.BadData("the compressed data ends early");
      const size_t n = size_t(std::min<uint64_t>(s.Left(), in.size()));
      if (!s.ReadIn(in.data(), n)) return s.Fail(DZ_ERR_READ, "reading the data failed");
      z.next_in = in.data();
      z.avail_in = uInt(n);
    }
    z.next_out = outBuf.data();
    z.avail_out = uInt(outBuf.size());
    zr = inflate(&z, Z_NO_FLUSH);
    if (zr != Z_OK && zr != Z_STREAM_END) {
      if (zr == Z_MEM_ERROR) return s.Fail(DZ_ERR_MEMORY, "out of memory");
      return s.BadData("the compressed data is damaged");
    }
    const size_t got = outBuf.size() - z.avail_out;
    if (s.Out() + got > s.ExpectedSize()) return s.BadData("the data is larger than its recorded size");
    if (int code = s.Emit(outBuf.data(), got)) return code;
  }
  if (s.Out() != s.ExpectedSize()) return s.BadData("the data is smaller than its recorded size");
  return DZ_OK;
}

}  // namespace

void SetWholeMemberInflater(bool useWholeMember) {
  g_inflater = useWholeMember ? InflaterFromEnvironment() : Inflater::Zlib;
}

int DecodeStored(MemberStream &s) {
  if (s.Left() != s.ExpectedSize()) return s.BadData("stored size does not match the compressed size");
  std::vector<uint8_t> buf(size_t(std::min<uint64_t>(s.Left(), kStreamOut)));
  while (s.Left()) {
    const size_t n = size_t(std::min<uint64_t>(s.Left(), buf.size()));
    if (!s.ReadIn(buf.data(), n)) return s.Fail(DZ_ERR_READ, "reading the data failed");
    if (int code = s.Emit(buf.data(), n)) return code;
  }
  return DZ_OK;
}

int DecodeDeflate(MemberStream &s) {
  const Inflater inflater = g_inflater.load();
  if (inflater == Inflater::Zlib) return InflateStream(s);
  const uint64_t size = s.ExpectedSize();
  if (inflater == Inflater::Libdeflate && size <= kWholeMemberMax && s.Left() <= kWholeMemberMax) {
    CBudgetReservation reservation(g_budget, int64_t(size + s.Left()));
    if (reservation.Held()) return InflateWhole(s);
  }
#ifdef BS_HAVE_ISAL
  return InflateWithIsal(s);
#else
  return InflateStream(s);
#endif
}

}  // namespace dz
