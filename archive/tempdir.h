// CTempDir: a private working directory "TD_nnnn.DIR" under the user's TEMP directory, for
// members extracted to be opened, scanned or transferred, and for files staged to be
// added. Its owner removes it, with everything in it, when the work is done.
#pragma once

#include <windows.h>

#include "common/bsstring.h"

// The routine that tells the user that a working directory could not be removed (the
// "Unable to Remove Temporary File" message box). None until the module installs one; the
// failure is then only traced.
typedef void (*PFNWARNTEMPREMOVALFAILED)(void);

// Installed by the module when it is loaded: the instance whose string table holds the
// progress title of the removal, and the warning routine.
void SetTempDirHooks(HINSTANCE hInstance, PFNWARNTEMPREMOVALFAILED pfnWarnRemovalFailed);

// String id of the removal's progress title ("Removing Temporary Working Files").
#define IDS_TEMPDIR_REMOVING 32

class CTempDir {
 public:
  // Create: an object with an empty path; no directory is made.
  CTempDir() = default;

  // Makes a new directory under TEMP and stores its path ending with "\". S_OK,
  // E_UNEXPECTED when TEMP cannot be determined or is too long, E_FAIL when no directory
  // can be made (also when every one of the 9999 names is taken), E_OUTOFMEMORY.
  HRESULT Make();

  // A copy of the stored path with its trailing "\"; empty when no directory was made.
  String Path() const { return m_strPath; }

  // Deletes the directory with everything in it, if one was made, tells the user when that
  // fails, and releases the path. The owner frees the object afterwards.
  void Remove();

  // The shared counter's next value (for tests: the numbering is process-wide).
  static DWORD PeekCounter();

 private:
  String m_strPath;
};

// The owner's directory, made on first need: returns *ppOwned when set; otherwise creates
// an object, makes its directory and stores it in *ppOwned. When making fails the object is
// removed and dropped, *ppTempDir is none, and the next call tries again.
HRESULT GetOrMakeTempDir(CTempDir **ppOwned, CTempDir **ppTempDir);
