// Test helpers: compressed streams of every method the reader decodes besides deflate,
// made by the methods' own libraries (bzip2, LZMA with the member's LZMA header,
// Zstandard), Deflate64 streams made by zlib where the formats agree (Huffman-only and
// stored blocks) and by a small encoder of our own for fixed-code blocks with Deflate64's
// long lengths and far distances, and WinZip AES payloads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mt {

std::string Bzip2(const std::string &data);
// LZMA with the 4-byte member header and the properties; with an end marker (flag bit 1
// set on the member) or without one (the size alone ends it).
std::string LzmaEndMarker(const std::string &data);
std::string LzmaSized(const std::string &data);
// An end-marked stream whose properties claim the given dictionary size.
std::string LzmaWithDictionary(const std::string &data, uint32_t dictionary);
std::string Zstd(const std::string &data);
// A frame that asks for a window of 2^windowLog bytes.
std::string ZstdWindowLog(const std::string &data, int windowLog);
// A frame of one raw block (at most 128 KiB) whose header records declared as its content
// size, true or not.
std::string ZstdDeclaring(const std::string &data, uint32_t declared, int windowLog = 20);
// A skippable frame carrying payload.
std::string ZstdSkippable(const std::string &payload);
// zlib's raw deflate without matches (dynamic blocks, valid Deflate64 too).
std::string HuffmanOnly(const std::string &data);
// zlib's raw deflate at level 0: stored blocks.
std::string StoredBlocks(const std::string &data);

// A literal (length 0) or a match.
struct Token {
  uint8_t literal;
  uint32_t length;
  uint32_t distance;
};
std::string Expand(const std::vector<Token> &tokens);
// One fixed-code Deflate64 block of the tokens (lengths above 258 through code 285).
std::string FixedBlock(const std::vector<Token> &tokens, bool final);
// A greedy Deflate64 encoding of data in several fixed-code blocks.
std::string Deflate64Fixed(const std::string &data);

struct AesPayload {
  std::vector<uint8_t> salt;
  uint8_t verifier[2];
  std::string data;  // encrypted
  uint8_t code[10];
};
AesPayload AesEncrypt(const std::string &plain, const std::string &password, unsigned strength);
// The member's stored bytes: salt, verifier, data, code.
std::string AesStored(const AesPayload &p);
// The 0x9901 extra field.
std::string AesExtra(uint16_t vendorVersion, unsigned strength, uint16_t method);

}  // namespace mt
