// Text: FormatMessageA inserts, wsprintfA, code-page conversion, UTF-8 stepping and
// case conversion, comparisons.
#include "bsplatform/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <string>

namespace {

// Checks the kernel text calls against wanted bytes, mostly from tables. Format and Sprintf are
// variadic wrappers that turn one call of FormatMessageA or wvsprintfA into a std::string, so a
// table row holds the finished result beside the wanted text; rows are evaluated while the table
// is built and compared in a loop afterwards. The remaining tests call the functions directly with
// fixed buffers and check the return value, the buffer and, on many failures, GetLastError. Text
// outside ASCII is written as UTF-8 byte escapes, so most expectations rest on the narrow code
// page being UTF-8, which one test checks through GetACP.
std::string Format(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer parameter is really the address of this
  // pointer, hence the cast below. The call stores a block there that must go back through
  // LocalFree.
  char *out = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, fmt, 0, 0,
                           reinterpret_cast<LPSTR>(&out), 0, &ap);
  va_end(ap);
  // A failure becomes a text with the error code, so a bad row shows up as a mismatch when the
  // table is compared.
  if (n == 0) return "<failed " + std::to_string(GetLastError()) + ">";
  std::string s(out, n);
  // LocalFree answers null once the block is freed; the text was copied by its count before this.
  EXPECT_EQ(LocalFree(out), nullptr);
  return s;
}

// Inserts pick arguments by number, not by order of use, and one without a format between
// exclamation marks is a string. In "%3 %1" the unused second argument is an int that still has to
// be stepped over to reach the third.
TEST(MessageFormatting, InsertsFromVaList) {
  // With "%1!*d!" the width comes from the arguments: 4 is the width and 9 the number, which gives
  // three spaces and a 9.
  struct {
    std::string got;
    const char *want;
  } cases[] = {
      {Format("Cannot open %1.", "a.zip"), "Cannot open a.zip."},
      {Format("%1!s! has %2!d! members", "a.zip", 42), "a.zip has 42 members"},
      {Format("%2 before %1", "one", "two"), "two before one"},
      {Format("%1!5d!|%1!-5d!|", 7), "    7|7    |"},
      {Format("%1!04X! %2!lu!", 0xbeef, 4000000000u), "BEEF 4000000000"},
      {Format("%1!c!%2!c!", 'o', 'k'), "ok"},
      {Format("100%% done%n"), "100% done\r\n"},
      {Format("line%nnext"), "line\r\nnext"},
      {Format("cut here%0 and not this"), "cut here"},
      {Format("%. %! %1", "x"), ". ! x"},
      {Format("%1!*d!", 4, 9), "   9"},
      {Format("%1 %1", "twice"), "twice twice"},
      {Format("%3 %1", "a", 2, "c"), "c a"},
      {Format("%1!I64u!", 12345678901234ULL), "12345678901234"},
      {Format("%1!S!", u"wide \u00e9"), "wide \xc3\xa9"},
  };
  for (auto &c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(MessageFormatting, ArrayIgnoreInsertsSystemAndBuffers) {
  // For FORMAT_MESSAGE_ARGUMENT_ARRAY each insert takes one DWORD_PTR element, so the pointer and
  // the number occupy slots of the same width.
  DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>("f.txt"), 3};
  char buf[64];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, "%1 x%2!d!", 0, 0, buf,
                           sizeof buf, reinterpret_cast<va_list *>(args));
  EXPECT_STREQ(buf, "f.txt x3");
  // The count leaves out the NUL: 5 for "f.txt", 1 for the space and 2 for "x3".
  EXPECT_EQ(n, 8u);

  // Starts non-null so that the null check below shows the call itself cleared it.
  char *none = buf;
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, "%0", 0, 0,
                           reinterpret_cast<LPSTR>(&none), 0, nullptr),
            0u);
  EXPECT_EQ(none, nullptr);  // nothing allocated for an empty text

  // Inserts are copied as they stand, so no argument list is needed.
  n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, "keep %1 and %2!d!", 0, 0, buf,
                     sizeof buf, nullptr);
  EXPECT_STREQ(buf, "keep %1 and %2!d!");

  // Clears the last error, so the code checked next must come from the failing call.
  SetLastError(0);
  char tiny[4];
  // The text needs 9 bytes with its NUL and the buffer has 4.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "too long", 0, 0, tiny, sizeof tiny, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "needs %1", 0, 0, buf, sizeof buf, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND, 0, buf,
                     sizeof buf, nullptr);
  EXPECT_STREQ(buf, "The system cannot find the file specified.\r\n");
  // The width mask drops the message's own line breaks, also the CR LF at its end. The code is
  // given as an HRESULT and still finds the text of the Win32 error inside it.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
                 DWORD(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), 0, buf, sizeof buf, nullptr);
  EXPECT_STREQ(buf, "Access is denied.");
  // Line width: the text's own breaks become spaces, long lines break at a space.
  FormatMessageA(FORMAT_MESSAGE_FROM_STRING | 10, "one two three\r\nfour%nfive", 0, 0, buf, sizeof buf, nullptr);
  // At width 10 "one two three" breaks after "two"; "three four" is exactly 10 long and stays
  // whole. The %n is a hard break and is kept.
  EXPECT_STREQ(buf, "one two\r\nthree four\r\nfive");
  FormatMessageA(FORMAT_MESSAGE_FROM_STRING | 4, "abcdefghij", 0, 0, buf, sizeof buf, nullptr);
  // With no space to break at, the word is cut at the width: 4, 4 and 2 letters.
  EXPECT_STREQ(buf, "abcd\r\nefgh\r\nij");
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x1234567, 0, buf, sizeof buf, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));
}

// wvsprintfA takes no buffer size, so the buffer has to be larger than its longest output, 1023
// characters and a NUL. The wrapper also checks that the returned count is the length of the text.
std::string Sprintf(const char *fmt, ...) {
  char buf[1100];
  va_list ap;
  va_start(ap, fmt);
  int n = wvsprintfA(buf, fmt, ap);
  va_end(ap);
  EXPECT_EQ(n, int(strlen(buf)));
  return buf;
}

TEST(Wsprintf, Win32Subset) {
  // %hd keeps the low 16 bits: 70000 - 65536 = 4464. %S and %ls take UTF-16 text and give UTF-8,
  // and a null string prints as "(null)".
  struct {
    std::string got;
    const char *want;
  } cases[] = {
      {Sprintf("%d|%5d|%-5d|%05d|%i", -3, 42, 42, 42, 1), "-3|   42|42   |00042|1"},
      {Sprintf("%u %x %X %#x", 4294967295u, 255, 255, 255), "4294967295 ff FF 0xff"},
      {Sprintf("%ld %lu %lx", LONG(-5), DWORD(7), DWORD(0xABC)), "-5 7 abc"},
      {Sprintf("%s|%10s|%-4s|%.2s", "ab", "right", "l", "cut"), "ab|     right|l   |cu"},
      {Sprintf("%c%c %S %ls %%", 'h', 'i', u"w\u00fc", u"x"), "hi w\xc3\xbc x %"},
      {Sprintf("%I64d %hd", -1234567890123LL, 70000), "-1234567890123 4464"},
      {Sprintf("%s", static_cast<const char *>(nullptr)), "(null)"},
  };
  for (auto &c : cases) EXPECT_EQ(c.got, c.want);
  // Output stops at 1023 characters and a NUL.
  char buf[1100];
  // Longer than the limit and the buffer alike, so the function has to stop by itself.
  std::string big(2000, 'x');
  EXPECT_EQ(wsprintfA(buf, "%s", big.c_str()), 1023);
  EXPECT_EQ(strlen(buf), 1023u);
}

// Each text is measured by a call without a buffer, then converted. One code page constant
// measures and the other converts, so equal counts also show that CP_ACP and CP_UTF8 behave alike
// here.
TEST(CodePages, Utf8Utf16RoundTrips) {
  const char *texts[] = {"plain", "Gr\xc3\xbc\xc3\x9f" "e", "\xe2\x82\xac 5", "\xf0\x9f\x98\x80 smile", ""};
  for (const char *t : texts) {
    SCOPED_TRACE(t);
    // Length -1 includes the terminating NUL, so even the empty text gives a count of 1.
    int wn = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, t, -1, nullptr, 0);
    ASSERT_GT(wn, 0);
    std::u16string w(size_t(wn), u'\0');
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, t, -1, w.data(), wn), wn);
    EXPECT_EQ(w.back(), u'\0');
    int bn = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), -1, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(bn, int(strlen(t)) + 1);
    std::string back(size_t(bn), '\0');
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, w.data(), -1, back.data(), bn, nullptr, nullptr), bn);
    EXPECT_STREQ(back.c_str(), t);
  }
  // A character outside the BMP is a surrogate pair.
  WCHAR pair[4];
  // An explicit length of 4 leaves the NUL out, so just the pair is counted. For U+1F600,
  // subtracting 0x10000 leaves 0xF600: the high ten bits, 0x3D, go on 0xD800 and the low ten,
  // 0x200, on 0xDC00.
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xf0\x9f\x98\x80", 4, pair, 4), 2);
  EXPECT_EQ(pair[0], 0xD83D);
  EXPECT_EQ(pair[1], 0xDE00);
}

TEST(CodePages, InvalidInputAndBuffers) {
  // In order: a lead byte with no continuation, an overlong '/', an encoded surrogate, a code
  // point above U+10FFFF, and a byte that UTF-8 does not use.
  struct {
    const char *bytes;
  } invalid[] = {{"\xc3"}, {"\xc0\xaf"}, {"\xed\xa0\x80"}, {"\xf4\x90\x80\x80"}, {"a\xffz"}};
  WCHAR w[16];
  for (auto &c : invalid) {
    SCOPED_TRACE(c.bytes);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes, -1, w, 16), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    // Without the strict flag the same bytes convert, with U+FFFD for the malformed part. How many
    // replacements appear is left open.
    int n = MultiByteToWideChar(CP_UTF8, 0, c.bytes, -1, w, 16);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::u16string(w, size_t(n)).find(u'\xFFFD'), std::u16string::npos);
  }
  // A high surrogate with no low one after it.
  const WCHAR lone[] = {u'a', 0xD800, u'b', 0};
  char out[16];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, out, 16, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
  // One byte for 'a', three for U+FFFD, one for 'b' and one for the NUL make 6.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, out, 16, nullptr, nullptr), 6);
  // The literal is split because 'b' is a hex digit and would be read into the escape before it.
  EXPECT_STREQ(out, "a\xef\xbf\xbd" "b");

  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, w, 3), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  // Two letters of two bytes each need 4 bytes; one byte short is a failure, not a shortened text.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9\u00e9", 2, out, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, w, 16), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
  // A length of 0 is an error, not an empty text.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a", 0, w, 16), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetACP(), 65001u);

  // The OEM page: CP437's upper half.
  ASSERT_EQ(MultiByteToWideChar(CP_OEMCP, 0, "\x81\xe1", 2, w, 16), 2);
  EXPECT_EQ(w[0], 0x00FC);
  EXPECT_EQ(w[1], 0x00DF);
  BOOL used = FALSE;
  // CP437 has no euro sign, so it becomes '?' and the flag is set; the other letter goes back to
  // its byte 0x81.
  EXPECT_EQ(WideCharToMultiByte(437, 0, u"\u00fc\u20ac", 2, out, 16, nullptr, &used), 2);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x81);
  EXPECT_EQ(out[1], '?');
  EXPECT_TRUE(used);
}

TEST(Chars, StepWholeUtf8Sequences) {
  const char *s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";  // a é € 😀 z
  std::vector<int> steps;
  // Records the byte length of each step; the wanted list is the UTF-8 length of the five
  // characters.
  for (const char *p = s; *p; p = CharNextA(p)) steps.push_back(int(CharNextA(p) - p));
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 1}));
  const char *end = s + strlen(s);
  std::vector<int> back;
  // Walking back from the NUL must give the same lengths in reverse. CharPrevA gets the start of
  // the text as its lower limit.
  for (const char *p = end; p > s;) {
    const char *q = CharPrevA(s, p);
    back.push_back(int(p - q));
    p = q;
  }
  EXPECT_EQ(back, (std::vector<int>{1, 4, 3, 2, 1}));
  // At the NUL a step stays where it is, and so does a step back at the start.
  EXPECT_EQ(CharNextA(end), end);
  EXPECT_EQ(CharPrevA(s, s), s);
  const char *bad = "\x80\x80x";
  EXPECT_EQ(CharNextA(bad), bad + 1);  // a stray continuation byte is one step

  // The conversion works in place. The sharp s is left as it is, and the other letters have cases
  // of equal length in UTF-8, so the text keeps its size.
  char text[] = "stra\xc3\x9f" "e \xc3\xa9t\xc3\xa9 \xd0\xbf\xd1\x80\xd0\xb8";
  CharUpperA(text);
  EXPECT_STREQ(text, "STRA\xc3\x9f" "E \xc3\x89T\xc3\x89 \xd0\x9f\xd0\xa0\xd0\x98");
  CharLowerA(text);
  EXPECT_STREQ(text, "stra\xc3\x9f" "e \xc3\xa9t\xc3\xa9 \xd0\xbf\xd1\x80\xd0\xb8");
  // A small number in place of a pointer means a single character, which comes back in the same
  // form.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharUpperA(reinterpret_cast<LPSTR>(ULONG_PTR('q')))), ULONG_PTR('Q'));
  // A UTF-8 lead byte is not a DBCS one, so this call cannot be used to step through such text.
  EXPECT_FALSE(IsDBCSLeadByte(0xC3));
}

TEST(Strings, CopyCompareAndCase) {
  char buf[8];
  // The size counts the NUL, so 8 bytes hold 7 letters.
  lstrcpynA(buf, "abcdefghij", sizeof buf);
  EXPECT_STREQ(buf, "abcdefg");
  lstrcpynA(buf, "abcde\xc3\xa9xyz", 7);  // é would be cut: left out whole
  EXPECT_STREQ(buf, "abcde");
  lstrcpyA(buf, "ab");
  lstrcatA(buf, "cd");
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(lstrlenA(buf), 4);
  // A null string has length 0 instead of failing.
  EXPECT_EQ(lstrlenA(nullptr), 0);

  EXPECT_EQ(lstrcmpiA("\xc3\x84rger", "\xc3\xa4RGER"), 0);
  EXPECT_LT(lstrcmpiA("apple", "Banana"), 0);
  // The Kelvin, Angstrom and Ohm signs are capitals of k, a-ring and omega (their UTF-8
  // forms are longer than those of the letters).
  EXPECT_EQ(lstrcmpiA("\xe2\x84\xaa/x", "k/X"), 0);
  EXPECT_EQ(lstrcmpiA("\xe2\x84\xab", "\xc3\xa5"), 0);
  EXPECT_EQ(lstrcmpiA("\xe2\x84\xa6", "\xcf\x89"), 0);
  EXPECT_NE(lstrcmpA("\xe2\x84\xaa", "k"), 0);
  EXPECT_LT(lstrcmpA("apple", "Banana"), 0);  // letters first, case second
  // When texts differ in case alone, lower case comes first; the next check shows that the letter
  // outweighs the case.
  EXPECT_LT(lstrcmpA("a", "A"), 0);
  EXPECT_GT(lstrcmpA("b", "A"), 0);
  EXPECT_EQ(lstrcmpA("same", "same"), 0);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "ZIP", -1, "zip", 3), CSTR_EQUAL);
  // Explicit lengths limit the comparison to "ab" on both sides.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "abc", 2, "abd", 2), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "ab", -1, "abc", -1), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORESYMBOLS, "a-b.c", -1, "abc", -1), CSTR_EQUAL);
  // An unknown flag gives 0, which is none of the three comparison results.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0x40000000, "a", -1, "a", -1), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
}

// A sort key orders texts as CompareStringA does with the same flags, and texts are equal
// exactly when their keys are: checked over every pair of a table of texts that differ in
// case, in length, in symbols, outside ASCII, in capitals of one letter, and in bytes that
// are not UTF-8.
TEST(Strings, SortKeysOrderAsCompareString) {
  const char *texts[] = {"", "a", "A", "ab", "aB", "Ab", "abc", "a-b", "a.b", "b", "B", "z",
                         "K", "k", "\xe2\x84\xaa", "\xe2\x84\xaa" "elvin", "kelvin", "Kelvin",
                         "\xc3\xa4rger", "\xc3\x84RGER", "\xd0\xbf\xd1\x80\xd0\xb8", "\xd0\x9f\xd0\xa0\xd0\x98",
                         "\xd0\x9f\xd1\x80\xd0\xb8", "stra\xc3\x9f" "e", "strasse", "\xff", "a\xff", "\xc3", "10", "9", "~"};
  // Measures the key, then fills it, and checks that its one 0 byte is the last.
  auto key = [](const char *s, DWORD flags) {
    int n = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | flags, s, -1, nullptr, 0);
    EXPECT_GT(n, 0);
    std::string k(size_t(n), '\0');
    EXPECT_EQ(LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | flags, s, -1, k.data(), n), n);
    EXPECT_EQ(k.back(), '\0');
    EXPECT_EQ(k.find('\0'), k.size() - 1);  // no 0 byte inside a key
    return k;
  };
  for (DWORD flags : {DWORD(0), DWORD(NORM_IGNORECASE), DWORD(NORM_IGNORESYMBOLS), DWORD(NORM_IGNORECASE | NORM_IGNORESYMBOLS)}) {
    for (const char *a : texts) {
      std::string ka = key(a, flags);
      for (const char *b : texts) {
        // The comparison results are 1, 2 and 3, so taking 2 away gives -1, 0 or 1.
        int byCompare = CompareStringA(LOCALE_USER_DEFAULT, flags, a, -1, b, -1) - 2;
        // Compares the common length as bytes; if that is equal, the shorter key comes first. The
        // result is reduced to its sign below, since memcmp promises no more than that.
        int byKey = memcmp(ka.data(), key(b, flags).data(), std::min(ka.size(), key(b, flags).size()));
        if (byKey == 0) byKey = int(ka.size()) - int(key(b, flags).size());
        EXPECT_EQ(byCompare, (byKey > 0) - (byKey < 0)) << "flags " << flags << ": \"" << a << "\" and \"" << b << "\"";
      }
    }
  }
  // Too small a buffer, mapping case, and flags that make no sense together.
  char small[2];
  EXPECT_EQ(LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY, "abc", -1, small, sizeof small), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  char upper[16];
  // Two bytes for the first letter, four for "RGER" and one for the NUL.
  EXPECT_EQ(LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, "\xc3\xa4rger", -1, upper, sizeof upper), 7);
  EXPECT_STREQ(upper, "\xc3\x84RGER");
  EXPECT_EQ(LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | LCMAP_LOWERCASE, "a", -1, upper, sizeof upper), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
}

}  // namespace
