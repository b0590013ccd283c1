// The modeless progress window of long operations: two lines of text with a bar each
// ("Current File", "All Files") and an Abort button that only raises m_fAbort.
#pragma once

#include <windows.h>

class CProgressDialog {
 public:
  CProgressDialog();

  // Creates the window from the module's dialog resource with the given owner.
  HRESULT Create(HWND hwndOwner);
  // Destroys the window; S_OK when the platform reports success.
  HRESULT Destroy();
  // A value whose high 16 bits are set is a text; otherwise a string-table id.
  HRESULT SetTitle(LPCSTR pszTitleOrId);
  HRESULT SetCurrentFileText(LPCSTR pszText);
  HRESULT SetAllFilesText(LPCSTR pszText);
  HRESULT SetCurrentFilePos(int nPercent);
  HRESULT SetAllFilesPos(int nPercent);
  // Handles every message waiting in the calling thread's queue; never waits.
  HRESULT PumpMessages();

  HWND m_hwnd;
  // 0 until the user clicks Abort, then 1 for the rest of the object's life.
  BOOL m_fAbort;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
};
