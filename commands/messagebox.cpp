// Message boxes from string-table texts; see messagebox.h. Buffers live for one call, so
// the routine may run on several threads at once.
#include "commands/messagebox.h"

#include "common/globals.h"
#include "resources/resource.h"

namespace {

const int kTextTemplateSize = 262;
const int kTitleSize = 260;
const DWORD kMinimumFormatted = 10;

// Packs the low 16 bits of the error under 0x8007: error 1813 (0x715) becomes 0x80070715. That is
// negative as an int, so it cannot equal IDYES; 0 stays 0.
int LastErrorResult() {
  DWORD dwError = GetLastError();
  return dwError == 0 ? 0 : (int)(0x80070000u | (dwError & 0xFFFFu));
}

}  // namespace

int ResourceMessageBoxV(UINT idTitle, UINT idText, UINT uStyle, va_list *pArgs) {
  char szTemplate[kTextTemplateSize];
  char szTitle[kTitleSize];
  LPSTR pszText = NULL;
  int nResult;

  // The chain stops at the first failing call, so the error read next belongs to that call.
  // FormatMessageA allocates the text itself and stores its address through the cast pointer.
  if (LoadStringA(g_hInstance, idText, szTemplate, kTextTemplateSize) == 0 ||
      FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, szTemplate, 0, 0,
                     (LPSTR)&pszText, kMinimumFormatted, pArgs) == 0 ||
      LoadStringA(g_hInstance, idTitle, szTitle, kTitleSize) == 0) {
    nResult = LastErrorResult();
  } else {
    nResult = MessageBoxA(NULL, pszText, szTitle, uStyle);
  }
  // Both paths end here because a failed title load leaves the formatted text already allocated.
  if (pszText != NULL) LocalFree(pszText);
  return nResult;
}

int ResourceMessageBox(UINT idTitle, UINT idText, UINT uStyle, ...) {
  va_list args;
  va_start(args, uStyle);
  int nResult = ResourceMessageBoxV(idTitle, idText, uStyle, &args);
  va_end(args);
  return nResult;
}

void WarnTempRemovalFailed() {
  ResourceMessageBox(IDS_TEMPREMOVE_TITLE, IDS_TEMPREMOVE_TEXT, MB_ICONINFORMATION);
}
