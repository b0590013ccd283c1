// placeholder
#include "platform/shell/shellint.h"
namespace bsshell {
HRESULT CreateFsContextMenu(HWND, IShellFolder *, LPCITEMIDLIST, const std::vector<std::string> &, UINT, LPCITEMIDLIST *, REFIID, void **ppv) {
  *ppv = nullptr;
  return E_NOINTERFACE;
}
}
