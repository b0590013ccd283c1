// A string-table text loaded once, for texts that every row or every view asks for: the
// view's column headers and the method names.
#pragma once

#include <windows.h>

#include <string.h>

#include "common/globals.h"

class CLoadedText {
 public:
  void Load(UINT idString) {
    m_idString = idString;
    m_cch = LoadStringA(g_hInstance, idString, m_szText, sizeof(m_szText));
  }
  UINT Id() const { return m_idString; }

  // Copies the text into pszOut (cchOut > 0) with its NUL. A text that was not there when
  // loaded, that filled its room (it may have been cut), or that does not fit cchOut is
  // loaded from the string table instead, as far as it fits.
  void CopyTo(LPSTR pszOut, UINT cchOut) const {
    if (m_cch > 0 && m_cch + 1 < static_cast<int>(sizeof(m_szText)) && static_cast<UINT>(m_cch) < cchOut) {
      memcpy(pszOut, m_szText, static_cast<size_t>(m_cch) + 1);
      return;
    }
    pszOut[0] = '\0';
    LoadStringA(g_hInstance, m_idString, pszOut, static_cast<int>(cchOut));
  }

 private:
  UINT m_idString = 0;
  CHAR m_szText[64];
  int m_cch = 0;  // 0: not loaded
};
