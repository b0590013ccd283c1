// Conversions for code outside the platform (engine, host, tools, tests): Win32 <-> POSIX
// paths and UTF-8 text helpers. The system itself never includes this.
#pragma once

#include <string>
#include <string_view>

namespace bsplatform {

// ---- Paths ----
// The Win32 form of a path, made absolute against the current directory and normalised the
// way GetFullPathNameA does it ("\" separators, "." and ".." resolved, a trailing
// separator kept). Works lexically: any drive and UNC roots are kept as they are.
// Returns false (last error ERROR_INVALID_NAME) for an empty path.
bool FullWin32Path(std::string_view win32, std::string &out);

// The POSIX path of a Win32 path: drive C: is the POSIX root, a path without a drive is
// relative to the current directory, "\" and "/" both separate. Other drives, UNC and
// device paths fail with ERROR_PATH_NOT_FOUND set as the last error (the error a missing
// drive gives). The result is absolute; a trailing separator is kept. kBackslashInName
// becomes the "\" it stands for in a POSIX name.
bool Win32ToPosixPath(std::string_view win32, std::string &posix);

// The Win32 form (C:\...) of a POSIX path; a relative POSIX path is taken against the
// process's POSIX working directory. A "\" inside a POSIX name becomes kBackslashInName.
std::string PosixToWin32Path(std::string_view posix);

// A "\" is an ordinary character in a POSIX name but the separator of a Win32 path, so a
// name holding one would name another file. Such a name is given to Win32 callers with
// U+F05C (a private-use character, as other Win32 layers on POSIX write it) in place of
// each "\", and the paths made from it map back: the file stays reachable and no other
// one is named. So that the mapping is undone exactly, a POSIX name's own U+F05C or U+F05D
// is given with U+F05D before it.
inline constexpr std::string_view kBackslashInName = "\xEF\x81\x9C";
inline constexpr std::string_view kStandInEscape = "\xEF\x81\x9D";
// The Win32 form of one POSIX name.
std::string PosixToWin32Name(std::string_view posixName);
// Appends the POSIX form of the Win32 text at in[i] (no separators are looked at) and steps
// i past it: a stand-in for "\" becomes "\", an escaped stand-in or escape the character
// itself, anything else stays.
inline void AppendPosixChar(std::string_view in, size_t &i, std::string &out) {
  const std::string_view rest = in.substr(i);
  if (rest.substr(0, 3) == kBackslashInName) {
    out += '\\';
    i += 3;
  } else if (rest.substr(0, 3) == kStandInEscape && (rest.substr(3, 3) == kBackslashInName ||
                                                     rest.substr(3, 3) == kStandInEscape)) {
    out += rest.substr(3, 3);
    i += 6;
  } else {
    out += in[i++];
  }
}

// The current directory as a Win32 path (no trailing separator except at the root "C:\").
std::string CurrentDirectory();

// ---- UTF-8 text ----
// Decodes one UTF-8 sequence at s (n bytes available). Returns its length (>= 1) and the
// code point, or 0 for an invalid or truncated sequence (cp is then the byte's value).
size_t DecodeUtf8(const char *s, size_t n, char32_t &cp);
void AppendUtf8(std::string &out, char32_t cp);
// Appends the code point as UTF-16: one unit, or a surrogate pair above U+FFFF.
void AppendUtf16(std::u16string &out, char32_t cp);
// Simple Unicode case mapping (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic).
char32_t ToLowerCp(char32_t cp);
char32_t ToUpperCp(char32_t cp);
// Case-insensitive ordinal comparison of UTF-8 texts, folding Unicode case: <0, 0, >0.
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }
// Lower-cased copy (for keys of case-insensitive maps).
std::string FoldCase(std::string_view s);
// Win32 file-name wildcard match ("*", "?", "*.*" matches every name), case-insensitive.
bool MatchWildcard(std::string_view pattern, std::string_view name);

// Makes text from an archive or the file system safe to write to a terminal: every control
// character (C0, DEL, and the C1 controls U+0080 to U+009F), which a terminal would act on
// (escape sequences, a carriage return or backspace that overwrites what was written), becomes
// a blank; the characters in `keep` ("\n" for text laid out in lines) stay.
void BlankControls(std::string &text, std::string_view keep = {});

// UTF-8 <-> UTF-16 (invalid input becomes U+FFFD).
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

}  // namespace bsplatform
