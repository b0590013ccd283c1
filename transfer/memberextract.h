// IArchiveMemberExtract: a tear-off of the archive folder that extracts one member into the
// folder's own working directory (the place members are opened from) and tells its path.
// The member stays there until the folder object goes.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

// {5C2B7E91-3A64-4F0D-9B1E-7D4A2C8F6E03}
static const IID IID_IArchiveMemberExtract = {
    0x5C2B7E91, 0x3A64, 0x4F0D, {0x9B, 0x1E, 0x7D, 0x4A, 0x2C, 0x8F, 0x6E, 0x03}};

#undef INTERFACE
#define INTERFACE IArchiveMemberExtract
DECLARE_INTERFACE_(IArchiveMemberExtract, IUnknown) {
  // Extracts the member named by pidl (a list relative to the folder, as the folder hands
  // them out) with the folder's decryption password and the wrong-password retry, and
  // writes the extracted file's path into pszPath (cchPath characters). S_OK;
  // E_INVALIDARG for a folder item or a name that would leave the working directory;
  // HRESULT_FROM_WIN32(ERROR_MORE_DATA) when the path does not fit; E_FAIL when the
  // extraction failed or was declined.
  STDMETHOD(ExtractToTemp)(THIS_ LPCITEMIDLIST pidl, LPSTR pszPath, UINT cchPath) PURE;
};
#undef INTERFACE

class CShellExt;

// The tear-off for pShellExt, queried for riid into *ppv.
HRESULT CreateMemberExtract(CShellExt *pShellExt, REFIID riid, void **ppv);
