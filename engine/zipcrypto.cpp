// Traditional PKWARE encryption: the three-key stream cipher of the ZIP format.
#include "engine/zipcrypto.h"

#include <cstring>
#include <random>

#include "engine/osfs.h"

namespace dz {

namespace {

// Keeps three 32-bit keys that each plaintext byte advances, so both directions stay in step as
// long as the bytes pass in order. The constructor mixes in the password, a header call comes
// next, and the member's data follows on the same object.
struct CrcTable {
  uint32_t v[256];
  constexpr CrcTable() : v() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      // For i = 128, seven shifts leave 1 and the eighth gives v[128] = 0xEDB88320.
      v[i] = c;
    }
  }
};
constexpr CrcTable kCrc;

inline uint32_t CrcByte(uint32_t crc, uint8_t b) { return kCrc.v[(crc ^ b) & 0xFF] ^ (crc >> 8); }

} // namespace

ZipCrypto::ZipCrypto(const char *password) {
  m_keys[0] = 0x12345678u;
  m_keys[1] = 0x23456789u;
  m_keys[2] = 0x34567890u;
  for (const char *p = password ? password : ""; *p; p++) Update(uint8_t(*p));
}

ZipCrypto::~ZipCrypto() {
  // Through volatile the stores stay, though the object is about to die.
  volatile uint32_t *k = m_keys;
  k[0] = 0;
  k[1] = 0;
  k[2] = 0;
}

void ZipCrypto::Update(uint8_t plain) {
  m_keys[0] = CrcByte(m_keys[0], plain);
  m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
  m_keys[2] = CrcByte(m_keys[2], uint8_t(m_keys[1] >> 24));
}

void ZipCrypto::Decrypt(uint8_t *data, size_t len) {
  for (size_t i = 0; i < len; i++) {
    uint8_t c = data[i] ^ StreamByte();
    Update(c);
    data[i] = c;
  }
}

void ZipCrypto::Encrypt(uint8_t *data, size_t len) {
  for (size_t i = 0; i < len; i++) {
    uint8_t c = data[i];
    uint8_t s = StreamByte();
    // The stream byte is taken before Update changes the keys, which advance on the plaintext just
    // as in Decrypt.
    Update(c);
    data[i] = c ^ s;
  }
}

bool ZipCrypto::DecryptHeader(uint8_t header[12], uint8_t checkByte) {
  Decrypt(header, 12);
  // The keys have moved on twelve bytes even on a mismatch, so another password needs a new
  // object.
  return header[11] == checkByte;
}

void ZipCrypto::EncryptHeader(uint8_t header[12], uint8_t checkByte) {
  uint8_t random[11];
  if (!RandomBytes(random, sizeof random)) {
    // No system randomness: the header bytes only need to differ between members.
    std::random_device rd;
    for (uint8_t &b : random) b = uint8_t(rd());
  }
  std::memcpy(header, random, 11);
  header[11] = checkByte;
  Encrypt(header, 12);
}

} // namespace dz
