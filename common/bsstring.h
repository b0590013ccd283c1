// String: a reference-counted, copy-on-write byte string (ANSI code page) held as one
// pointer to its NUL-terminated text. Allocation failure throws std::bad_alloc, which COM
// entry points turn into E_OUTOFMEMORY.
#pragma once

#include <windows.h>

#include <stdarg.h>

// The header that sits just before the text of every buffer. A buffer is allocated as
// sizeof(StringData) + nAllocLength + 1 bytes.
struct StringData {
  LONG nRefs;         // references; negative: the buffer must not be shared
  LONG nDataLength;   // length of the text, without its NUL
  LONG nAllocLength;  // room for text, without the NUL
  LPSTR data() { return reinterpret_cast<LPSTR>(this + 1); }
};
static_assert(sizeof(StringData) == 12, "the String header is three 32-bit fields");

class String {
 public:
  String();
  String(const String &src);
  String(LPCSTR psz);
  String(LPCSTR pch, int nLength);
  ~String();

  String &operator=(const String &src);
  String &operator=(LPCSTR psz);
  String &operator+=(const String &src);
  String &operator+=(LPCSTR psz);
  String &operator+=(CHAR ch);

  operator LPCSTR() const { return m_pchData; }
  LPCSTR c_str() const { return m_pchData; }
  int GetLength() const { return GetData()->nDataLength; }
  int GetAllocLength() const { return GetData()->nAllocLength; }
  bool IsEmpty() const { return GetData()->nDataLength == 0; }
  CHAR GetAt(int i) const { return m_pchData[i]; }

  // Releases the text; the string becomes the shared empty string.
  void Empty();

  // Ordinal comparison and the platform's case-insensitive comparison.
  int Compare(LPCSTR psz) const;
  int CompareNoCase(LPCSTR psz) const;

  // Direct writing: GetBuffer makes the buffer private with room for at least nMinLength
  // characters; ReleaseBuffer sets the length (-1: up to the first NUL).
  LPSTR GetBuffer(int nMinLength);
  void ReleaseBuffer(int nNewLength = -1);
  // A locked buffer is never shared: copies of this string copy its text.
  LPSTR LockBuffer();
  void UnlockBuffer();

  // Loads string nID from the module's string table; false when there is none (the string
  // is then empty).
  BOOL LoadString(HINSTANCE hInstance, UINT nID);

  // printf-style formatting into this string.
  void Format(LPCSTR pszFormat, ...);
  void FormatV(LPCSTR pszFormat, va_list args);

  // The room the formatter reserves for pszFormat with these arguments.
  static int EstimateFormatLength(LPCSTR pszFormat, va_list args);

  // The header of the one shared empty buffer (count -1, never freed).
  static StringData *EmptyData();

 private:
  StringData *GetData() const { return reinterpret_cast<StringData *>(m_pchData) - 1; }
  void AllocBuffer(int nLength);
  void Release();
  static void Release(StringData *pData);
  void AssignCopy(int nLength, LPCSTR pch);
  void ConcatInPlace(int nLength, LPCSTR pch);
  void CopyBeforeWrite();

  LPSTR m_pchData;
};

bool operator==(const String &a, LPCSTR b);
bool operator!=(const String &a, LPCSTR b);
String operator+(const String &a, LPCSTR b);
