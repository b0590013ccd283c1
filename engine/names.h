// Member names: decoding them and turning a member path into a safe relative path.
//
// Member names: decoding the stored bytes into UTF-8 (CP437, UTF-8 under flag bit 11,
// the Unicode Path extra field) and turning a member path into a safe relative path
// below an extraction destination.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string &out, char32_t cp);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);

// CP437 bytes as UTF-8 (every byte maps; bytes below 0x80 are ASCII).
std::string Cp437ToUtf8(std::string_view s);

// Why a stored name cannot be used as it is.
enum class NameProblem : uint8_t {
  None,
  Nul,         // a NUL byte inside the name
  BadUtf8,     // flag bit 11 set but the bytes are not UTF-8
  Empty,       // zero-length name
};

// Decodes a stored name. Rules, in order:
//  1. A NUL inside the name, or an empty name: refused.
//  2. Flag bit 11: the bytes must be valid UTF-8, else refused.
//  3. A Unicode Path extra field (0x7075, version 1) whose CRC-32 equals the CRC-32 of
//     the stored bytes and whose text is valid UTF-8 without NUL replaces the name.
//  4. A name from a Unix or OS X host that is valid UTF-8 is taken as UTF-8 (those tools
//     store the locale's bytes, UTF-8 today).
//  5. Otherwise the bytes are CP437.
// A refused name is still given a printable form in `display` (each offending byte or
// invalid sequence shown as U+FFFD) so that listings stay complete.
struct DecodedName {
  std::string display;
  NameProblem problem = NameProblem::None;
};
DecodedName DecodeName(std::string_view raw, uint16_t flags, uint8_t hostSystem,
                       const uint8_t *extra, size_t extraLen);

// Why a member path cannot be extracted where it says.
enum class PathProblem : uint8_t {
  None,
  Absolute,    // begins with "/" or "\"
  Drive,       // begins with a drive letter ("C:")
  Climbs,      // has a ".." level
  Empty,       // nothing left after "." and empty levels are dropped
};

// Splits a member path into the levels to create below the destination: "/" and "\"
// both separate, "." and empty levels are dropped. Absolute paths, drive letters and
// ".." levels are refused (never silently rewritten), whatever the separators.
PathProblem SplitMemberPath(std::string_view path, std::vector<std::string> &levels);

const char *PathProblemText(PathProblem p);
const char *NameProblemText(NameProblem p);

} // namespace dz
