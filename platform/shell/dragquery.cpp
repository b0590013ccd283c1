// Dropped-file lists (CF_HDROP): a DROPFILES record in global memory followed by the
// names, NUL-separated and ended by an empty name, in ANSI or wide characters.
#include "platform/shell/shellint.h"

#include <cstring>

#include "bsplatform/kernel.h"

namespace {

// Calls `each` with every name in turn until it answers false.
template <class F>
void ForEachName(const DROPFILES *df, SIZE_T size, F each) {
  // An offset at or past the end of the block yields no names. Both loops below also stop at that
  // end, so a list lacking its final empty name is not read beyond the block.
  if (df->pFiles >= size) return;
  const BYTE *base = reinterpret_cast<const BYTE *>(df);
  const BYTE *end = base + size;
  if (df->fWide) {
    const WCHAR *p = reinterpret_cast<const WCHAR *>(base + df->pFiles);
    const WCHAR *stop = reinterpret_cast<const WCHAR *>(end);
    while (p < stop && *p) {
      const WCHAR *q = p;
      while (q < stop && *q) ++q;
      if (!each(bsplatform::Utf16ToUtf8(std::u16string_view(p, (size_t)(q - p))))) return;
      // Steps over the NUL. For "a", "bc" and the closing empty name, p goes 0, 2, 5 and stops
      // there.
      p = q + 1;
    }
  } else {
    const char *p = reinterpret_cast<const char *>(base + df->pFiles);
    const char *stop = reinterpret_cast<const char *>(end);
    while (p < stop && *p) {
      const char *q = p;
      while (q < stop && *q) ++q;
      if (!each(std::string(p, (size_t)(q - p)))) return;
      p = q + 1;
    }
  }
}

}  // namespace

// Wide names arrive here as UTF-8, while ANSI names pass through unchanged. An index past the last
// name leaves the result at 0.
SHSTDAPI_(UINT) DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
  if (!hDrop) return 0;
  auto *df = static_cast<const DROPFILES *>(GlobalLock(reinterpret_cast<HGLOBAL>(hDrop)));
  if (!df) return 0;
  SIZE_T size = GlobalSize(reinterpret_cast<HGLOBAL>(hDrop));
  UINT result = 0;
  try {
    UINT index = 0;
    ForEachName(df, size, [&](const std::string &name) {
      // This index asks for the number of names, so the walk must go on to the end.
      if (iFile == 0xFFFFFFFF) {
        ++result;
        return true;
      }
      if (index++ != iFile) return true;
      if (!lpszFile) {
        result = (UINT)name.size();
      } else if (cch > 0) {
        // Leaves room for the NUL: "a.txt" with cch 5 is cut to "a.tx" and returns 4.
        size_t n = std::min<size_t>(name.size(), cch - 1);
        std::memcpy(lpszFile, name.data(), n);
        lpszFile[n] = 0;
        result = (UINT)n;
      }
      return false;
    });
  } catch (const std::bad_alloc &) {
    // Caught here so that the unlock below still runs.
    result = 0;
  }
  GlobalUnlock(reinterpret_cast<HGLOBAL>(hDrop));
  return result;
}

SHSTDAPI_(BOOL) DragQueryPoint(HDROP hDrop, POINT *ppt) {
  if (!hDrop || !ppt) return FALSE;
  auto *df = static_cast<const DROPFILES *>(GlobalLock(reinterpret_cast<HGLOBAL>(hDrop)));
  if (!df) return FALSE;
  *ppt = df->pt;
  // fNC set means the point is in screen coordinates, outside the client area.
  BOOL client = !df->fNC;
  GlobalUnlock(reinterpret_cast<HGLOBAL>(hDrop));
  return client;
}

SHSTDAPI_(void) DragFinish(HDROP hDrop) {
  if (hDrop) GlobalFree(reinterpret_cast<HGLOBAL>(hDrop));
}
