// How the library tells its caller and the user something.
//
// How the library tells its caller and the user something: every text and title go to
// the record's message callback first (which may rewrite them in their 260-byte buffers),
// then to the platform's MessageBoxA, unless the caller asked for silence.
#pragma once

#include <windows.h>

#include "engine/dynazip.h"

namespace dz {

// Reports one message. The callback sees text and title first. For DZ_MSG_OVERWRITE the
// return value is the answer: the callback's 1 (overwrite) or 2 (keep) is final;
// DZ_MSG_HANDLED keeps the file; anything else puts the question to the user through
// MessageBoxA (Yes overwrites). For the other kinds a callback returning DZ_MSG_HANDLED
// has shown the text itself and no message box follows; otherwise the text is shown
// with MessageBoxA.
int ReportMessage(DZMESSAGEPROC callback, UINT kind, const char *text, const char *title);

// printf-style convenience over ReportMessage with the library's title.
int ReportMessagef(DZMESSAGEPROC callback, UINT kind, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// The library's title for its messages.
extern const char kMessageTitle[];

} // namespace dz
