// COM runtime basics: initialisation counts and the text form of GUIDs.
#include <objbase.h>
#include <ole2.h>

#include <atomic>

namespace {
// Counts COM and OLE initialisations for the whole process and converts GUIDs to and from braced
// text. The counts decide between S_OK for a first call and S_FALSE for later ones. OleInitialize
// also raises the COM count and OleUninitialize lowers it again, so the calls belong in pairs.
std::atomic<int> g_comInits{0};
std::atomic<int> g_oleInits{0};

const HRESULT kClassString = _HRESULT_TYPEDEF_(0x800401F3L);  // CO_E_CLASSSTRING

int HexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at *p; false when any is not a hex digit.
bool ReadHex(LPCOLESTR &p, int digits, uint64_t &value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int v = HexValue(p[i]);
    // The terminator is no hex digit either, so a short string stops here before anything beyond
    // it is read; p has not moved.
    if (v < 0) return false;
    value = value << 4 | (uint64_t)v;
  }
  p += digits;
  return true;
}
}  // namespace

WINOLEAPI CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

WINOLEAPI CoInitializeEx(LPVOID, DWORD) { return g_comInits++ == 0 ? S_OK : S_FALSE; }

WINOLEAPI_(void) CoUninitialize(void) {
  int now = g_comInits.load();
  // A failed exchange reloads now, so the test for zero is repeated on the current count and
  // racing calls cannot push it negative.
  while (now > 0 && !g_comInits.compare_exchange_weak(now, now - 1)) {
  }
}

WINOLEAPI OleInitialize(LPVOID) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  return g_oleInits++ == 0 ? S_OK : S_FALSE;
}

WINOLEAPI_(void) OleUninitialize(void) {
  int now = g_oleInits.load();
  while (now > 0 && !g_oleInits.compare_exchange_weak(now, now - 1)) {
  }
  // The last one lets the clipboard's object go, as Win32 does for data not flushed: while
  // its module is still loaded, so that its working files go with it.
  if (now == 1) OleSetClipboard(nullptr);
  CoUninitialize();
}

WINOLEAPI_(int) StringFromGUID2(REFGUID g, LPOLESTR lpsz, int cchMax) {
  static const char kHex[] = "0123456789ABCDEF";
  const int kLength = 39;  // "{8-4-4-4-12}" and the terminator
  if (!lpsz || cchMax < kLength) return 0;
  OLECHAR *o = lpsz;
  auto put = [&o](uint64_t v, int digits) {
    // Writes the highest digit first: 0x1A with two digits gives "1A".
    for (int i = digits - 1; i >= 0; --i) *o++ = (OLECHAR)kHex[(v >> (4 * i)) & 0xF];
  };
  *o++ = u'{';
  put(g.Data1, 8);
  *o++ = u'-';
  put(g.Data2, 4);
  *o++ = u'-';
  put(g.Data3, 4);
  *o++ = u'-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  *o++ = u'-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  *o++ = u'}';
  *o = 0;
  return kLength;
}

// The caller owns the string and frees it with CoTaskMemFree.
WINOLEAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR *lplpsz) {
  if (!lplpsz) return E_INVALIDARG;
  *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (!*lplpsz) return E_OUTOFMEMORY;
  StringFromGUID2(rclsid, *lplpsz, 39);
  return S_OK;
}

WINOLEAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  *pclsid = GUID_NULL;
  if (!lpsz) return S_OK;  // none names the null class, as on Win32
  LPCOLESTR p = lpsz;
  // Fields are gathered here and copied out only at the end, so malformed text leaves the caller
  // with GUID_NULL.
  GUID g{};
  uint64_t v = 0;
  if (*p++ != u'{') return kClassString;
  if (!ReadHex(p, 8, v)) return kClassString;
  g.Data1 = (DWORD)v;
  if (*p++ != u'-' || !ReadHex(p, 4, v)) return kClassString;
  g.Data2 = (WORD)v;
  if (*p++ != u'-' || !ReadHex(p, 4, v)) return kClassString;
  g.Data3 = (WORD)v;
  if (*p++ != u'-') return kClassString;
  for (int i = 0; i < 8; ++i) {
    // The fourth group holds two bytes, so the last dash is consumed only before the third.
    if (i == 2 && *p++ != u'-') return kClassString;
    if (!ReadHex(p, 2, v)) return kClassString;
    g.Data4[i] = (BYTE)v;
  }
  // Text after the closing brace is refused too.
  if (*p++ != u'}' || *p != 0) return kClassString;
  *pclsid = g;
  return S_OK;
}
