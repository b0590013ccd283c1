// String: buffers come from the process heap; counts change atomically so that strings may
// be copied between threads; every write first makes the buffer private.
#include "common/bsstring.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The one empty buffer that every empty string points to. Its count is negative, so it is
// never shared through the count and never freed.
struct EmptyBuffer {
  StringData header;
  CHAR text;
};
EmptyBuffer g_emptyBuffer = {{-1, 0, 0}, 0};

// Largest text a buffer may hold: header, text and NUL must fit in a 32-bit signed size.
constexpr int kMaxLength = INT_MAX - static_cast<int>(sizeof(StringData)) - 1;

}  // namespace

StringData *String::EmptyData() { return &g_emptyBuffer.header; }

String::String() : m_pchData(EmptyData()->data()) {}

String::String(const String &src) : m_pchData(EmptyData()->data()) {
  if (src.GetData()->nRefs >= 0) {
    m_pchData = src.m_pchData;
    InterlockedIncrement(&GetData()->nRefs);
  } else {
    AssignCopy(src.GetLength(), src.m_pchData);
  }
}

String::String(LPCSTR psz) : m_pchData(EmptyData()->data()) {
  if (psz) AssignCopy(static_cast<int>(strlen(psz)), psz);
}

String::String(LPCSTR pch, int nLength) : m_pchData(EmptyData()->data()) {
  if (pch && nLength > 0) AssignCopy(nLength, pch);
}

String::~String() { Release(); }

void String::AllocBuffer(int nLength) {
  if (nLength < 0 || nLength > kMaxLength) throw std::bad_alloc();
  if (nLength == 0) {
    m_pchData = EmptyData()->data();
    return;
  }
  SIZE_T cb = sizeof(StringData) + static_cast<SIZE_T>(nLength) + 1;
  auto *pData = static_cast<StringData *>(HeapAlloc(GetProcessHeap(), 0, cb));
  if (!pData) throw std::bad_alloc();
  pData->nRefs = 1;
  pData->nDataLength = nLength;
  pData->nAllocLength = nLength;
  pData->data()[nLength] = '\0';
  m_pchData = pData->data();
}

void String::Release(StringData *pData) {
  if (pData == EmptyData()) return;
  if (InterlockedDecrement(&pData->nRefs) <= 0) HeapFree(GetProcessHeap(), 0, pData);
}

void String::Release() {
  StringData *pData = GetData();
  m_pchData = EmptyData()->data();
  Release(pData);
}

void String::Empty() { Release(); }

void String::AssignCopy(int nLength, LPCSTR pch) {
  StringData *pData = GetData();
  if (pData->nRefs > 1 || nLength > pData->nAllocLength) {
    // A new buffer of exactly nLength; the old one stays alive until copied from, since
    // the source may lie inside it. On failure this string is unchanged.
    AllocBuffer(nLength);
    if (nLength > 0) memcpy(m_pchData, pch, static_cast<size_t>(nLength));
    Release(pData);
    return;
  }
  if (pData == EmptyData()) return;  // nothing to write into the empty buffer
  if (nLength > 0) memmove(m_pchData, pch, static_cast<size_t>(nLength));
  pData->nDataLength = nLength;
  m_pchData[nLength] = '\0';
}

// Appends nLength characters, replacing a shared or too small buffer by one of exactly the
// length needed.
void String::ConcatInPlace(int nLength, LPCSTR pch) {
  if (nLength <= 0) return;
  StringData *pData = GetData();
  int nOld = pData->nDataLength;
  if (nLength > kMaxLength - nOld) throw std::bad_alloc();
  if (pData->nRefs > 1 || nOld + nLength > pData->nAllocLength) {
    AllocBuffer(nOld + nLength);  // on failure m_pchData still holds the old buffer
    memcpy(m_pchData, pData->data(), static_cast<size_t>(nOld));
    memcpy(m_pchData + nOld, pch, static_cast<size_t>(nLength));
    Release(pData);
  } else {
    memmove(m_pchData + nOld, pch, static_cast<size_t>(nLength));
    pData->nDataLength = nOld + nLength;
    m_pchData[nOld + nLength] = '\0';
  }
}

void String::CopyBeforeWrite() {
  StringData *pData = GetData();
  if (pData->nRefs > 1) {
    AllocBuffer(pData->nDataLength);
    memcpy(m_pchData, pData->data(), static_cast<size_t>(pData->nDataLength) + 1);
    Release(pData);
  }
}

String &String::operator=(const String &src) {
  if (m_pchData == src.m_pchData) return *this;
  StringData *pSrc = src.GetData();
  if ((GetData() != EmptyData() && GetData()->nRefs < 0) || pSrc->nRefs < 0) {
    // One of the two buffers is not shareable (or is the empty one): copy the text.
    AssignCopy(pSrc->nDataLength, src.m_pchData);
  } else {
    InterlockedIncrement(&pSrc->nRefs);
    Release();
    m_pchData = src.m_pchData;
  }
  return *this;
}

String &String::operator=(LPCSTR psz) {
  AssignCopy(psz ? static_cast<int>(strlen(psz)) : 0, psz);
  return *this;
}

String &String::operator+=(const String &src) {
  if (src.m_pchData == m_pchData) {
    String copy(src.m_pchData, src.GetLength());
    ConcatInPlace(copy.GetLength(), copy.m_pchData);
  } else {
    ConcatInPlace(src.GetLength(), src.m_pchData);
  }
  return *this;
}

String &String::operator+=(LPCSTR psz) {
  if (psz) ConcatInPlace(static_cast<int>(strlen(psz)), psz);
  return *this;
}

String &String::operator+=(CHAR ch) {
  ConcatInPlace(1, &ch);
  return *this;
}

int String::Compare(LPCSTR psz) const { return strcmp(m_pchData, psz ? psz : ""); }

int String::CompareNoCase(LPCSTR psz) const { return lstrcmpiA(m_pchData, psz ? psz : ""); }

LPSTR String::GetBuffer(int nMinLength) {
  if (nMinLength < 0) nMinLength = 0;
  StringData *pData = GetData();
  if (pData->nRefs > 1 || nMinLength > pData->nAllocLength) {
    int nOld = pData->nDataLength;
    AllocBuffer(nMinLength < nOld ? nOld : nMinLength);
    memcpy(m_pchData, pData->data(), static_cast<size_t>(nOld) + 1);
    GetData()->nDataLength = nOld;
    Release(pData);
  }
  return m_pchData;
}

void String::ReleaseBuffer(int nNewLength) {
  CopyBeforeWrite();
  StringData *pData = GetData();
  if (pData == EmptyData()) return;
  if (nNewLength < 0) nNewLength = static_cast<int>(strnlen(m_pchData, static_cast<size_t>(pData->nAllocLength)));
  if (nNewLength > pData->nAllocLength) nNewLength = pData->nAllocLength;
  pData->nDataLength = nNewLength;
  m_pchData[nNewLength] = '\0';
}

LPSTR String::LockBuffer() {
  // An empty string gets a private buffer of its own so that locking it means something.
  LPSTR psz = GetBuffer(GetData() == EmptyData() ? 1 : 0);
  GetData()->nRefs = -1;
  return psz;
}

void String::UnlockBuffer() {
  if (GetData() != EmptyData() && GetData()->nRefs < 0) GetData()->nRefs = 1;
}

BOOL String::LoadString(HINSTANCE hInstance, UINT nID) {
  // Room for 255 characters first, then 256 more each time the text fills the room.
  String strLoaded;
  for (int nRoom = 255;; nRoom += 256) {
    LPSTR psz = strLoaded.GetBuffer(nRoom);
    int nLen = ::LoadStringA(hInstance, nID, psz, nRoom + 1);
    if (nLen < 0) nLen = 0;
    bool fFull = nLen >= nRoom;
    if (!fFull && nLen > nRoom - 4 && nRoom <= kMaxLength - 256) {
      // The table never cuts a character in two: a text that stops up to three bytes short
      // of the room may have lost a character that did not fit whole. More room tells.
      String strProbe;
      int nProbe = ::LoadStringA(hInstance, nID, strProbe.GetBuffer(nRoom + 256), nRoom + 257);
      fFull = nProbe > nLen;
    }
    if (!fFull || nRoom > kMaxLength - 256) {
      strLoaded.ReleaseBuffer(nLen);
      break;
    }
  }
  if (strLoaded.IsEmpty()) {
    Empty();
    return FALSE;
  }
  *this = strLoaded;
  return TRUE;
}

int String::EstimateFormatLength(LPCSTR pszFormat, va_list args) {
  va_list ap;
  va_copy(ap, args);
  long long nTotal = 0;
  for (LPCSTR p = pszFormat; *p; ++p) {
    if (*p != '%') {
      ++nTotal;
      continue;
    }
    ++p;
    if (*p == '%') {
      ++nTotal;
      continue;
    }
    long long nExtra = 0, nWidth = 0, nPrecision = 0;
    for (;; ++p) {
      if (*p == '#') {
        nExtra += 2;
      } else if (*p != '-' && *p != '+' && *p != ' ' && *p != '0') {
        break;
      }
    }
    if (*p == '*') {
      int n = va_arg(ap, int);
      nWidth = n < 0 ? -static_cast<long long>(n) : n;
      ++p;
    } else {
      for (; *p >= '0' && *p <= '9'; ++p)
        if (nWidth < INT_MAX) nWidth = nWidth * 10 + (*p - '0');
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        int n = va_arg(ap, int);
        nPrecision = n < 0 ? 0 : n;
        ++p;
      } else {
        for (; *p >= '0' && *p <= '9'; ++p)
          if (nPrecision < INT_MAX) nPrecision = nPrecision * 10 + (*p - '0');
      }
    }
    enum { kInt, kLong, kLongLong, kIntMax, kSize, kPtrDiff, kLongDouble } size = kInt;
    for (;; ++p) {
      if (*p == 'h') {
        // short and char arguments arrive promoted to int
      } else if (*p == 'l') {
        size = size == kLong ? kLongLong : kLong;
      } else if (*p == 'L') {
        size = kLongDouble;
      } else if (*p == 'j') {
        size = kIntMax;
      } else if (*p == 'z') {
        size = kSize;
      } else if (*p == 't') {
        size = kPtrDiff;
      } else {
        break;
      }
    }
    long long nItem = nWidth + nPrecision + nExtra;
    switch (*p) {
      case 'c':
        (void)va_arg(ap, int);
        nItem += 2;
        break;
      case 's': {
        LPCSTR psz = va_arg(ap, LPCSTR);
        long long nLen = psz ? static_cast<long long>(strlen(psz)) : 0;
        nItem += nLen < 1 ? 1 : nLen;
        break;
      }
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        switch (size) {
          case kLong: (void)va_arg(ap, long); break;
          case kLongLong: (void)va_arg(ap, long long); break;
          case kIntMax: (void)va_arg(ap, intmax_t); break;
          case kSize: (void)va_arg(ap, size_t); break;
          case kPtrDiff: (void)va_arg(ap, ptrdiff_t); break;
          default: (void)va_arg(ap, int); break;
        }
        if (nItem < 32) nItem = 32;
        break;
      case 'p':
        (void)va_arg(ap, void *);
        if (nItem < 32) nItem = 32;
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (size == kLongDouble)
          (void)va_arg(ap, long double);
        else
          (void)va_arg(ap, double);
        if (nItem < 128) nItem = 128;
        break;
      case 'n':
        (void)va_arg(ap, void *);
        nItem = 0;
        break;
      case '\0':
        --p;  // a lone '%' at the end: the loop's step stops on the NUL
        nItem = 0;
        break;
      default:
        nItem = 1;  // not a conversion: printed as it stands
        break;
    }
    nTotal += nItem;
    if (nTotal > kMaxLength) nTotal = kMaxLength;
  }
  va_end(ap);
  return static_cast<int>(nTotal);
}

void String::Format(LPCSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  try {
    FormatV(pszFormat, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

void String::FormatV(LPCSTR pszFormat, va_list args) {
  // Formatted into a string of its own: the arguments may point into this one.
  int nEstimate = EstimateFormatLength(pszFormat, args);
  String strResult;
  LPSTR psz = strResult.GetBuffer(nEstimate);
  va_list ap;
  va_copy(ap, args);
  int nLen = vsnprintf(psz, static_cast<size_t>(nEstimate) + 1, pszFormat, ap);
  va_end(ap);
  if (nLen > nEstimate) {
    // The estimate is a rule of thumb (a %f of a large number needs more than 128): take
    // the exact room the formatter asked for instead of cutting the text.
    psz = strResult.GetBuffer(nLen);
    va_copy(ap, args);
    nLen = vsnprintf(psz, static_cast<size_t>(nLen) + 1, pszFormat, ap);
    va_end(ap);
  }
  strResult.ReleaseBuffer(nLen < 0 ? 0 : nLen);
  *this = strResult;
}

bool operator==(const String &a, LPCSTR b) { return a.Compare(b) == 0; }
bool operator!=(const String &a, LPCSTR b) { return a.Compare(b) != 0; }

String operator+(const String &a, LPCSTR b) {
  String result(a);
  result += b;
  return result;
}
