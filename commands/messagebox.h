// The one routine that shows messages to the user: title and text come from the module's
// string table, the text is a message-formatting template with inserts.
#pragma once

#include <windows.h>

// Shows a message box with no owner window. Returns the box's result (IDOK, IDYES, IDNO,
// ...), or, when a string cannot be loaded or the text cannot be formatted, nothing is
// shown and the result is the last system error as an HRESULT (0 when none is set).
// Callers that ask a question compare the result with IDYES; anything else is a refusal.
int ResourceMessageBox(UINT idTitle, UINT idText, UINT uStyle, ...);

// The same with the inserts as a va_list.
int ResourceMessageBoxV(UINT idTitle, UINT idText, UINT uStyle, va_list *pArgs);

// Tells the user that a temporary working directory could not be removed.
void WarnTempRemovalFailed();
