// Registered clipboard formats, the process clipboard (one data object at a time) and the
// release of storage media.
#include <ole2.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bsplatform/kernel.h"

namespace {

// Registered names get ids from 0xC000 up, as Win32's atom range gives them.
const UINT kFirstFormat = 0xC000;
const UINT kLastFormat = 0xFFFF;

struct FormatTable {
  std::mutex mutex;
  std::unordered_map<std::string, UINT> byFoldedName;
  std::vector<std::string> names;  // index = id - kFirstFormat, as first registered
};

FormatTable &Formats() {
  static FormatTable *table = new FormatTable;
  return *table;
}

std::mutex g_clipboardMutex;
IDataObject *g_clipboard = nullptr;

}  // namespace

WINUSERAPI UINT WINAPI RegisterClipboardFormatA(LPCSTR lpszFormat) {
  if (!lpszFormat || !*lpszFormat) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  FormatTable &t = Formats();
  std::lock_guard<std::mutex> lock(t.mutex);
  try {
    std::string key = bsplatform::FoldCase(lpszFormat);
    auto it = t.byFoldedName.find(key);
    if (it != t.byFoldedName.end()) return it->second;
    if (kFirstFormat + t.names.size() > kLastFormat) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    UINT id = kFirstFormat + (UINT)t.names.size();
    t.names.emplace_back(lpszFormat);
    t.byFoldedName.emplace(std::move(key), id);
    return id;
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

WINUSERAPI int WINAPI GetClipboardFormatNameA(UINT format, LPSTR lpszFormatName, int cchMaxCount) {
  if (!lpszFormatName || cchMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  FormatTable &t = Formats();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (format < kFirstFormat || format - kFirstFormat >= t.names.size()) {
    lpszFormatName[0] = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string &name = t.names[format - kFirstFormat];
  size_t n = std::min(name.size(), (size_t)cchMaxCount - 1);
  name.copy(lpszFormatName, n);
  lpszFormatName[n] = 0;
  return (int)n;
}

WINOLEAPI_(void) ReleaseStgMedium(LPSTGMEDIUM pmedium) {
  if (!pmedium) return;
  IUnknown *owner = pmedium->pUnkForRelease;
  switch (pmedium->tymed) {
    case TYMED_HGLOBAL:
      if (!owner && pmedium->hGlobal) GlobalFree(pmedium->hGlobal);
      break;
    case TYMED_FILE:
      // The file itself belongs to the medium unless someone else answers for it.
      if (pmedium->lpszFileName) {
        if (!owner) DeleteFileA(bsplatform::Utf16ToUtf8(pmedium->lpszFileName).c_str());
        CoTaskMemFree(pmedium->lpszFileName);
      }
      break;
    case TYMED_ISTREAM:
      if (pmedium->pstm) pmedium->pstm->Release();
      break;
    case TYMED_ISTORAGE:
      if (pmedium->pstg) reinterpret_cast<IUnknown *>(pmedium->pstg)->Release();
      break;
    default:
      break;
  }
  if (owner) owner->Release();
  pmedium->tymed = TYMED_NULL;
  pmedium->hGlobal = nullptr;
  pmedium->pUnkForRelease = nullptr;
}

WINOLEAPI OleSetClipboard(LPDATAOBJECT pDataObj) {
  if (pDataObj) pDataObj->AddRef();
  IDataObject *old;
  {
    std::lock_guard<std::mutex> lock(g_clipboardMutex);
    old = g_clipboard;
    g_clipboard = pDataObj;
  }
  if (old) old->Release();
  return S_OK;
}

WINOLEAPI OleGetClipboard(LPDATAOBJECT *ppDataObj) {
  if (!ppDataObj) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_clipboardMutex);
  *ppDataObj = g_clipboard;
  if (!g_clipboard) return E_FAIL;
  g_clipboard->AddRef();
  return S_OK;
}

// The clipboard lives in this process only, so the object itself is its lasting copy:
// flushing keeps it available for pasting.
WINOLEAPI OleFlushClipboard(void) { return S_OK; }

WINOLEAPI OleIsCurrentClipboard(LPDATAOBJECT pDataObj) {
  std::lock_guard<std::mutex> lock(g_clipboardMutex);
  return pDataObj && pDataObj == g_clipboard ? S_OK : S_FALSE;
}
