// One member's data, from the local header to the last checked byte (see member.h).
#include "engine/member.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/dzcodes.h"
#include "engine/format.h"
#include "engine/methods.h"
#include "engine/winzip_aes.h"
#include "engine/zipcrypto.h"

namespace dz {

namespace {

constexpr uint64_t kPrefetchData = 256 << 10;  // members up to this size come with their header
constexpr uint64_t kPrefetchExtra = 512;       // room for the local extra field

// What the directory alone says against decoding the member.
int CheckMemberUsable(MemberStream &s, const Directory &dir, const Entry &e) {
  if (e.method == kMethodAes && (!AesSaltSize(e.aesStrength) || (e.aesVersion != kAesVendorAe1 && e.aesVersion != kAesVendorAe2)))
    return s.Fail(DZ_ERR_METHOD, "its WinZip AES extra field is missing or of an unknown kind");
  const uint16_t method = DataMethod(e);
  if (!IsMethodSupported(method)) {
    const std::string m =
        "compression method " + std::to_string(method) + " (" + MethodName(method) + ") is not supported";
    return s.Fail(DZ_ERR_METHOD, m.c_str());
  }
  if (e.flags & (kFlagStrong | kFlagMaskedCd)) return s.Fail(DZ_ERR_METHOD, "strong encryption is not supported");
  if (e.overlaps) return s.Fail(DZ_ERR_FORMAT, "its data overlaps another member's (refused)");
  if (e.outOfBounds) {
    if (e.localOffset >= dir.fileSize || e.compSize > dir.fileSize)
      return s.Fail(DZ_ERR_TRUNCATED, "its data lies beyond the end of the archive");
    return s.Fail(DZ_ERR_FORMAT, "its data reaches into the central directory");
  }
  return DZ_OK;
}

// Reads the local header (with the name, a typical extra field and, for a small member,
// all of its data in one read), checks that it describes the same member as the
// directory, and sets the stream to the member's data. *localFlags gets the header's flags.
int ReadLocalHeader(MemberStream &s, Source &src, const Directory &dir, const Entry &e, std::vector<uint8_t> &head,
                    uint16_t *localFlags, uint16_t *localTime) {
  const std::string_view raw = dir.RawName(e);
  const uint64_t room = dir.fileSize - e.localOffset;
  uint64_t want = kLocalSize + raw.size() + kPrefetchExtra + (e.compSize <= kPrefetchData ? e.compSize : 0);
  if (want > room) want = room;
  if (want < kLocalSize) return s.Fail(DZ_ERR_TRUNCATED, "the archive ends inside its header");
  head.resize(size_t(want));
  if (!src.ReadAt(e.localOffset, head.data(), head.size())) return s.Fail(DZ_ERR_READ, "reading the archive failed");
  s.SetPrefetched(&head, e.localOffset);
  const uint8_t *lh = head.data();
  if (Get32(lh) != kSigLocal) return s.Fail(DZ_ERR_FORMAT, "no local header where the directory says");
  const uint16_t lflags = Get16(lh + kLocFlags), lmethod = Get16(lh + kLocMethod);
  const size_t lname = Get16(lh + kLocNameLen), lextra = Get16(lh + kLocExtraLen);
  if (lmethod != e.method || (lflags & kFlagEncrypted) != (e.flags & kFlagEncrypted))
    return s.Fail(DZ_ERR_FORMAT, "its local header disagrees with the central directory (method or encryption)");
  if (lname != raw.size()) return s.Fail(DZ_ERR_FORMAT, "its local header names a different member");
  if (head.size() < kLocalSize + lname) return s.Fail(DZ_ERR_TRUNCATED, "the archive ends inside its header");
  if (lname && std::memcmp(lh + kLocalSize, raw.data(), lname) != 0)
    return s.Fail(DZ_ERR_FORMAT, "its local header names a different member");
  if (!(lflags & kFlagDescriptor)) {
    const uint32_t lcrc = Get32(lh + kLocCrc), lcomp = Get32(lh + kLocCompSize), lsize = Get32(lh + kLocSize);
    const bool sizesOk =
        (lcomp == kZip64Mark32 || lcomp == e.compSize) && (lsize == kZip64Mark32 || lsize == e.size);
    if (lcrc != e.crc || !sizesOk)
      return s.Fail(DZ_ERR_FORMAT, "its local header disagrees with the central directory (CRC-32 or sizes)");
  }
  const uint64_t dataStart = e.localOffset + kLocalSize + lname + lextra;
  if (dataStart > dir.cdStart || e.compSize > dir.cdStart - dataStart) {
    if (dataStart + e.compSize > dir.fileSize) return s.Fail(DZ_ERR_TRUNCATED, "the archive ends inside its data");
    return s.Fail(DZ_ERR_FORMAT, "its data reaches into the central directory");
  }
  s.SetRange(dataStart, e.compSize);
  *localFlags = lflags;
  *localTime = Get16(lh + kLocTime);
  return DZ_OK;
}

// Checks the password against the member's 12-byte encryption header and sets the stream
// to decrypt what follows.
int StartDecryption(MemberStream &s, const Entry &e, const char *password, uint16_t localFlags, uint16_t localTime) {
  if (!password || !*password) return s.Fail(DZ_ERR_PASSWORD, "the member is encrypted and no password was given");
  if (s.Left() < kCryptHeaderSize) return s.Fail(DZ_ERR_FORMAT, "its encryption header is missing");
  auto crypto = std::make_unique<ZipCrypto>(password);
  uint8_t header[kCryptHeaderSize];
  if (!s.Fetch(s.Pos(), header, sizeof header)) return s.Fail(DZ_ERR_READ, "reading the data failed");
  s.Skip(kCryptHeaderSize);
  const uint8_t check = (localFlags & kFlagDescriptor) ? uint8_t(localTime >> 8) : uint8_t(e.crc >> 24);
  if (!crypto->DecryptHeader(header, check)) return s.Fail(DZ_ERR_PASSWORD, "wrong password");
  s.SetCrypto(std::move(crypto));
  return DZ_OK;
}

constexpr size_t kAuthenticateChunk = 256 << 10;
constexpr uint64_t kAesInMemory = 4 << 20;

// WinZip AES: checks the password against the verifier, then the authentication code over
// all of the encrypted data (a first pass over the stored bytes; nothing is decrypted or
// handed on before it matches), and sets the stream to decrypt the data between the
// verifier and the code.
int StartAes(MemberStream &s, const Entry &e, const char *password) {
  if (!password || !*password) return s.Fail(DZ_ERR_PASSWORD, "the member is encrypted and no password was given");
  const size_t saltLen = AesSaltSize(e.aesStrength);
  if (s.Left() < saltLen + kAesVerifierSize + kAesCodeSize)
    return s.Fail(DZ_ERR_FORMAT, "its encryption header is missing");
  uint8_t head[16 + kAesVerifierSize];
  if (!s.Fetch(s.Pos(), head, saltLen + kAesVerifierSize)) return s.Fail(DZ_ERR_READ, "reading the data failed");
  if (!WinZipAes::Available())
    return s.Fail(DZ_ERR_METHOD, (std::string("WinZip AES needs ") + WinZipAes::Library() + ", which cannot be loaded").c_str());
  auto aes = std::make_unique<WinZipAes>();
  if (!aes->Start(password, std::strlen(password), e.aesStrength, head, head + saltLen)) {
    if (!aes->Ok()) return s.Fail(DZ_ERR_INTERNAL, "the decryption could not be set up");
    return s.Fail(DZ_ERR_PASSWORD, "wrong password");
  }
  s.Skip(saltLen + kAesVerifierSize);
  const uint64_t dataStart = s.Pos(), dataLen = s.Left() - kAesCodeSize;
  // Both passes read the same bytes: a member up to kAesInMemory is read once and kept
  // (a small one already came with its header); a larger one is read twice, and a file
  // changed between the passes is caught by the CRC-32 (AE-1) or not at all (AE-2).
  thread_local std::vector<uint8_t> whole;
  if (!s.Prefetched(dataStart, size_t(std::min<uint64_t>(s.Left(), SIZE_MAX))) && s.Left() <= kAesInMemory) {
    whole.resize(size_t(s.Left()));
    if (!s.Fetch(dataStart, whole.data(), whole.size())) return s.Fail(DZ_ERR_READ, "reading the data failed");
    s.SetPrefetched(&whole, dataStart);
  }
  std::vector<uint8_t> buf(size_t(std::min<uint64_t>(dataLen, kAuthenticateChunk)));
  for (uint64_t done = 0; done < dataLen;) {
    const size_t n = size_t(std::min<uint64_t>(dataLen - done, buf.size()));
    if (!s.Fetch(dataStart + done, buf.data(), n)) return s.Fail(DZ_ERR_READ, "reading the data failed");
    aes->Authenticate(buf.data(), n);
    done += n;
  }
  uint8_t code[kAesCodeSize];
  if (!s.Fetch(dataStart + dataLen, code, sizeof code)) return s.Fail(DZ_ERR_READ, "reading the data failed");
  if (!aes->CodeMatches(code)) {
    if (!aes->Ok()) return s.Fail(DZ_ERR_INTERNAL, "the decryption could not be set up");
    return s.Fail(DZ_ERR_CRC, "its authentication code does not match: the encrypted data was changed or damaged");
  }
  s.SetRange(dataStart, dataLen);
  s.SetAes(std::move(aes));
  return DZ_OK;
}

}  // namespace

int DecodeMember(Source &src, const Directory &dir, const Entry &e, const char *password, Sink &sink,
                 const ProgressFn &progress, std::string &message) try {
  MemberStream s(src, e, dir.Name(e), sink, progress, message);
  if (int code = CheckMemberUsable(s, dir, e)) return code;
  thread_local std::vector<uint8_t> head;
  uint16_t localFlags = 0, localTime = 0;
  if (int code = ReadLocalHeader(s, src, dir, e, head, &localFlags, &localTime)) return code;
  if (e.method == kMethodAes) {
    if (int code = StartAes(s, e, password)) return code;
  } else if (e.flags & kFlagEncrypted) {
    if (int code = StartDecryption(s, e, password, localFlags, localTime)) return code;
  }
  std::string why;
  if (int code = sink.Begin(why)) return s.Fail(code, why.c_str());
  if (int code = DecodeMethodData(s)) return code;
  // AE-2 stores no CRC-32 (0): its authentication code stands in for it.
  const bool crcStored = !(e.method == kMethodAes && e.aesVersion == kAesVendorAe2);
  if (crcStored && s.Crc() != e.crc) return s.BadData("CRC-32 error: the data is damaged");
  return DZ_OK;
} catch (const std::bad_alloc &) {
  message = std::string(dir.Name(e)) + ": out of memory";
  return DZ_ERR_MEMORY;
}

}  // namespace dz
