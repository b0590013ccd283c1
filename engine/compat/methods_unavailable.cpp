// The Windows build has no MinGW packages of libzstd or OpenSSL: Zstandard members and
// WinZip AES encryption are reported there as an unsupported method (no decoder) or a
// decryption that cannot be set up. Stored, deflated, Deflate64, bzip2, LZMA (decoded by the
// engine itself) and ZipCrypto members read as in the Linux build.
#include "engine/decoder.h"
#include "engine/winzip_aes.h"

namespace dz {

std::unique_ptr<Decoder> MakeZstdDecoder(const DecoderParams &) { return nullptr; }
bool DecodeZstdInMemory(const uint8_t *, size_t, uint8_t *, uint64_t) { return false; }
InPlaceResult DecodeZstdInPlace(uint8_t *, size_t, size_t, uint64_t) { return InPlaceResult::Declined; }

size_t AesSaltSize(unsigned strength) { return strength >= 1 && strength <= 3 ? 4 + 4 * strength : 0; }

struct WinZipAes::State {};
bool WinZipAes::Available() { return false; }
const char *WinZipAes::Library() { return "a crypto library that this build has not"; }
WinZipAes::WinZipAes() = default;
WinZipAes::~WinZipAes() = default;
bool WinZipAes::Start(const char *, size_t, unsigned, const uint8_t *, const uint8_t *) { return false; }
void WinZipAes::Authenticate(const uint8_t *, size_t) {}
bool WinZipAes::CodeMatches(const uint8_t *) { return false; }
void WinZipAes::Decrypt(uint8_t *, size_t) {}

}  // namespace dz
