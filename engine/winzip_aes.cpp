// WinZip AES over OpenSSL's EVP interfaces (the library loaded on first use): PBKDF2, HMAC-SHA1 (EVP_MAC) and AES, whose
// ECB mode turns WinZip's little-endian counter blocks into the key stream (OpenSSL's own
// counter mode counts big-endian).
#include "engine/winzip_aes.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace dz {

namespace {

// OpenSSL's crypto library is loaded the first time an AES member is opened, not with the
// engine: most runs never decrypt, and loading and relocating the library costs each
// process about a millisecond at start. The calls keep the header's own types.
#define BS_CRYPTO_CALLS(X)                                                                                  \
  X(PKCS5_PBKDF2_HMAC) X(EVP_sha1) X(OPENSSL_cleanse) X(CRYPTO_memcmp) X(EVP_aes_128_ecb) X(EVP_aes_192_ecb) \
  X(EVP_aes_256_ecb) X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_set_padding)             \
  X(EVP_EncryptInit_ex) X(EVP_EncryptUpdate) X(EVP_MAC_fetch) X(EVP_MAC_free) X(EVP_MAC_CTX_new)             \
  X(EVP_MAC_CTX_free) X(EVP_MAC_init) X(EVP_MAC_update) X(EVP_MAC_final) X(OSSL_PARAM_construct_utf8_string) \
  X(OSSL_PARAM_construct_end)

struct Crypto {
#define BS_CRYPTO_POINTER(name) decltype(&::name) name = nullptr;
  BS_CRYPTO_CALLS(BS_CRYPTO_POINTER)
#undef BS_CRYPTO_POINTER
};

// The library's calls, or null when it cannot be loaded (the same for the whole process).
const Crypto *CryptoLibrary() {
  static const Crypto *const loaded = []() -> const Crypto * {
    // The major version is the library's ABI: the headers built against are version 3.
    void *h = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    static Crypto c;
    bool all = true;
#define BS_CRYPTO_RESOLVE(name)                                                      \
  c.name = reinterpret_cast<decltype(&::name)>(dlsym(h, #name)); \
  all = all && c.name;
    BS_CRYPTO_CALLS(BS_CRYPTO_RESOLVE)
#undef BS_CRYPTO_RESOLVE
    return all ? &c : nullptr;
  }();
  return loaded;
}

} // namespace

size_t AesSaltSize(unsigned strength) {
  switch (strength) {
  case 1: return 8;
  case 2: return 12;
  case 3: return 16;
  default: return 0;
  }
}

namespace {
constexpr size_t kBlock = 16;
constexpr size_t kStreamBlocks = 256; // key stream made 4 KiB at a time
} // namespace

struct WinZipAes::State {
  const Crypto &lib;
  explicit State(const Crypto &c) : lib(c) {}
  EVP_CIPHER_CTX *cipher = nullptr;
  EVP_MAC *macAlg = nullptr;
  EVP_MAC_CTX *mac = nullptr;
  uint8_t counter[kBlock] = {};
  uint8_t stream[kBlock * kStreamBlocks];
  size_t streamPos = sizeof stream; // key stream bytes used

  ~State() {
    lib.EVP_CIPHER_CTX_free(cipher);
    lib.EVP_MAC_CTX_free(mac);
    lib.EVP_MAC_free(macAlg);
    lib.OPENSSL_cleanse(stream, sizeof stream);
  }
  void NextCounter() {
    for (size_t i = 0; i < kBlock && ++counter[i] == 0; i++) {
    }
  }
  bool MakeStream() {
    uint8_t blocks[kBlock * kStreamBlocks];
    for (size_t b = 0; b < kStreamBlocks; b++) {
      NextCounter();
      std::memcpy(blocks + b * kBlock, counter, kBlock);
    }
    int outLen = 0;
    bool ok = lib.EVP_EncryptUpdate(cipher, stream, &outLen, blocks, int(sizeof blocks)) == 1 &&
              size_t(outLen) == sizeof stream;
    streamPos = 0;
    return ok;
  }
};

bool WinZipAes::Available() { return CryptoLibrary() != nullptr; }
const char *WinZipAes::Library() { return "OpenSSL's libcrypto.so.3"; }

WinZipAes::WinZipAes() = default;
WinZipAes::~WinZipAes() = default;

bool WinZipAes::Start(const char *password, size_t passwordLen, unsigned strength, const uint8_t *salt,
                      const uint8_t verifier[kAesVerifierSize]) {
  m_ok = false;
  size_t saltLen = AesSaltSize(strength);
  const Crypto *lib = CryptoLibrary();
  if (!saltLen || !lib) return false;
  size_t keyLen = saltLen * 2; // 16, 24, 32
  uint8_t derived[2 * 32 + kAesVerifierSize];
  size_t derivedLen = 2 * keyLen + kAesVerifierSize;
  if (lib->PKCS5_PBKDF2_HMAC(password, int(passwordLen), salt, int(saltLen), int(kAesIterations), lib->EVP_sha1(),
                        int(derivedLen), derived) != 1)
    return false;
  struct Wipe {
    const Crypto &lib;
    uint8_t *p;
    size_t n;
    ~Wipe() { lib.OPENSSL_cleanse(p, n); }
  } wipe{*lib, derived, sizeof derived};
  // The library worked; from here a false return means the password is wrong.
  m_s = std::make_unique<State>(*lib);
  const EVP_CIPHER *aes = keyLen == 16 ? lib->EVP_aes_128_ecb() : keyLen == 24 ? lib->EVP_aes_192_ecb() : lib->EVP_aes_256_ecb();
  m_s->cipher = lib->EVP_CIPHER_CTX_new();
  m_s->macAlg = lib->EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (m_s->macAlg) m_s->mac = lib->EVP_MAC_CTX_new(m_s->macAlg);
  if (!m_s->cipher || !m_s->mac || lib->EVP_EncryptInit_ex(m_s->cipher, aes, nullptr, derived, nullptr) != 1 ||
      lib->EVP_CIPHER_CTX_set_padding(m_s->cipher, 0) != 1)
    return false;
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {lib->OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         lib->OSSL_PARAM_construct_end()};
  if (lib->EVP_MAC_init(m_s->mac, derived + keyLen, keyLen, params) != 1) return false;
  m_ok = true;
  return lib->CRYPTO_memcmp(derived + 2 * keyLen, verifier, kAesVerifierSize) == 0;
}

void WinZipAes::Authenticate(const uint8_t *data, size_t len) {
  if (m_ok && len && m_s->lib.EVP_MAC_update(m_s->mac, data, len) != 1) m_ok = false;
}

bool WinZipAes::CodeMatches(const uint8_t code[kAesCodeSize]) {
  if (!m_ok) return false;
  uint8_t full[EVP_MAX_MD_SIZE];
  size_t n = 0;
  if (m_s->lib.EVP_MAC_final(m_s->mac, full, &n, sizeof full) != 1 || n < kAesCodeSize) {
    m_ok = false;
    return false;
  }
  return m_s->lib.CRYPTO_memcmp(full, code, kAesCodeSize) == 0;
}

void WinZipAes::Decrypt(uint8_t *data, size_t len) {
  if (!m_s) return;
  State &s = *m_s;
  while (len) {
    if (s.streamPos == sizeof s.stream && !s.MakeStream()) {
      m_ok = false;
      std::memset(data, 0, len); // never hand on undecrypted bytes as if they were data
      return;
    }
    // Calls may split the data anywhere: 5000 bytes take 4096 from one stream and 904 from the
    // next, and the following call goes on at 904.
    size_t n = std::min(len, sizeof s.stream - s.streamPos);
    const uint8_t *k = s.stream + s.streamPos;
    for (size_t i = 0; i < n; i++) data[i] ^= k[i];
    s.streamPos += n;
    data += n;
    len -= n;
  }
}

} // namespace dz
