// WinZip AES encryption (method 99 with the 0x9901 extra field), reading only. A member's
// stored data is: a salt (8, 12 or 16 bytes for 128, 192 or 256-bit keys), a 2-byte
// password verifier, the encrypted data, and a 10-byte authentication code (the first 10
// bytes of HMAC-SHA1 over the encrypted data). PBKDF2-HMAC-SHA1 with 1000 iterations
// turns the password and salt into the AES key, the HMAC key and the verifier. The data
// is AES in counter mode with a 16-byte little-endian counter starting at 1.
//
// The authentication code is checked over the stored bytes before anything is decrypted
// and handed on, so a changed member never yields a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dz {

constexpr uint16_t kAesVendorAe1 = 1; // the CRC-32 is stored and checked
constexpr uint16_t kAesVendorAe2 = 2; // the CRC-32 is 0 and not checked
constexpr size_t kAesVerifierSize = 2;
constexpr size_t kAesCodeSize = 10;
constexpr unsigned kAesIterations = 1000;

// Salt bytes for a strength (1, 2, 3); 0 for any other.
size_t AesSaltSize(unsigned strength);

class WinZipAes {
public:
  // Whether the crypto library that does the work can be loaded (it is loaded on first use),
  // and which library that is, for the message when it cannot.
  static bool Available();
  static const char *Library();

  WinZipAes();
  ~WinZipAes();
  WinZipAes(const WinZipAes &) = delete;
  WinZipAes &operator=(const WinZipAes &) = delete;

  // Derives the keys; false when the password's verifier differs from the stored one (or
  // the strength is not 1 to 3, or the crypto library fails: ok() tells).
  bool Start(const char *password, size_t passwordLen, unsigned strength, const uint8_t *salt,
             const uint8_t verifier[kAesVerifierSize]);
  bool Ok() const { return m_ok; }

  // The first pass: the encrypted bytes, in order, then the stored code to compare.
  void Authenticate(const uint8_t *data, size_t len);
  bool CodeMatches(const uint8_t code[kAesCodeSize]);

  // The second pass: decrypts in place, continuing the counter.
  void Decrypt(uint8_t *data, size_t len);

private:
  struct State;
  std::unique_ptr<State> m_s;
  bool m_ok = false;
};

} // namespace dz
