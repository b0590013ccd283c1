// Binding into a file whose type has a namespace handler: the extension's class in
// HKEY_CLASSES_ROOT names the handler's CLSID (HKCR\.ext -> ProgID -> ProgID\CLSID, or
// HKCR\.ext\CLSID), which is created through its module's class object and initialised
// with the file's absolute item identifier list, as a Win32 shell does it.
#include "platform/shell/shellint.h"

#include "bsplatform/kernel.h"

namespace bsshell {
namespace {

bool DefaultValue(HKEY root, const std::string &subkey, std::string &value) {
  HKEY hkey;
  if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS) return false;
  char buf[512];
  DWORD size = sizeof buf - 1, type = 0;
  LONG rc = RegQueryValueExA(hkey, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size);
  RegCloseKey(hkey);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  buf[size] = 0;
  value = buf;
  return !value.empty();
}

bool ParseClsid(const std::string &text, CLSID *clsid) {
  std::u16string wide = bsplatform::Utf8ToUtf16(text);
  return SUCCEEDED(CLSIDFromString(wide.c_str(), clsid));
}

}  // namespace

bool HandlerClassOf(const std::string &fileName, CLSID *clsid) {
  size_t slash = fileName.find_last_of("\\/");
  size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = fileName.substr(dot);
  std::string progId, text;
  if (DefaultValue(HKEY_CLASSES_ROOT, ext, progId) && DefaultValue(HKEY_CLASSES_ROOT, progId + "\\CLSID", text) &&
      ParseClsid(text, clsid))
    return true;
  return DefaultValue(HKEY_CLASSES_ROOT, ext + "\\CLSID", text) && ParseClsid(text, clsid);
}

HRESULT BindToHandler(const std::string &win32Path, LPCITEMIDLIST absolute, REFIID riid, void **ppv) {
  *ppv = nullptr;
  CLSID clsid;
  if (!HandlerClassOf(win32Path, &clsid)) return E_NOINTERFACE;
  ComPtr<IShellFolder> folder;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellFolder, folder.outVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IPersistFolder> persist;
  hr = folder->QueryInterface(IID_IPersistFolder, persist.outVoid());
  if (FAILED(hr)) return hr;
  hr = persist->Initialize(absolute);
  if (FAILED(hr)) return hr;
  return folder->QueryInterface(riid, ppv);
}

}  // namespace bsshell
