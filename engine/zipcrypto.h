// Traditional PKWARE encryption ("ZipCrypto"), both directions.
//
// Traditional PKWARE encryption ("ZipCrypto"), both directions. A member's data is
// preceded by a 12-byte header whose last byte checks the password: against the high
// byte of the CRC-32, or of the DOS time when the member has a data descriptor. The
// check passes by chance for one wrong password in 256, so the CRC-32 after
// decompression is what finally decides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dz {

class ZipCrypto {
public:
  // Keys initialised from the password bytes (the password is not kept).
  explicit ZipCrypto(const char *password);
  ~ZipCrypto();

  ZipCrypto(const ZipCrypto &) = default;
  ZipCrypto &operator=(const ZipCrypto &) = default;

  // In place.
  void Decrypt(uint8_t *data, size_t len);
  void Encrypt(uint8_t *data, size_t len);

  // Decrypts a member's 12-byte header in place and tells whether its check byte equals
  // checkByte (the high byte of the CRC-32, or of the DOS time with a data descriptor).
  bool DecryptHeader(uint8_t header[12], uint8_t checkByte);

  // Builds an encrypted 12-byte header: 11 random bytes and the check byte.
  void EncryptHeader(uint8_t header[12], uint8_t checkByte);

private:
  void Update(uint8_t plain);
  uint8_t StreamByte() const {
    uint32_t t = (m_keys[2] | 2) & 0xFFFF;
    return uint8_t((t * (t ^ 1)) >> 8);
  }
  uint32_t m_keys[3];
};

} // namespace dz
