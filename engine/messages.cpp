// Return-code texts and message reporting: callback first, then a message box.
#include "engine/messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/dzcodes.h"

// Finds the table row for a return code and delivers messages to the callback, then to a message
// box. Both reporting functions end in ReportMessage, where the callback's answer decides whether
// the box still appears; an overwrite question comes back as yes or no on every path.
extern "C" const DZCODEINFO *DzCodeInfo(int code) { return DzCodeRow(code); }

extern "C" const char *DzErrorText(int code) {
  const DZCODEINFO *row = DzCodeInfo(code);
  return row ? row->text : "Unknown error";
}

namespace dz {

const char kMessageTitle[] = "DynaZIP";

namespace {

// A text in the callback's buffer. One too long for it (a member's long path) loses its
// middle, so that the start (what it is about) and the end (what happened) are both read;
// the cut falls between characters, and "..." marks it.
void FitText(const char *text, char (&out)[DZ_MESSAGE_BUFFER]) {
  const size_t len = std::strlen(text);
  if (len < sizeof out) {
    std::memcpy(out, text, len + 1);
    return;
  }
  const size_t room = sizeof out - 1 - 3, headLen = room / 2;
  size_t head = headLen, tail = len - (room - headLen);
  while (head > 0 && (uint8_t(text[head]) & 0xC0) == 0x80) --head;
  while (tail < len && (uint8_t(text[tail]) & 0xC0) == 0x80) ++tail;
  std::memcpy(out, text, head);
  std::memcpy(out + head, "...", 3);
  std::memcpy(out + head + 3, text + tail, len - tail);
  out[head + 3 + (len - tail)] = '\0';
}

}  // namespace

int ReportMessage(DZMESSAGEPROC callback, UINT kind, const char *text, const char *title) {
  char textBuf[DZ_MESSAGE_BUFFER];
  char titleBuf[DZ_MESSAGE_BUFFER];
  FitText(text ? text : "", textBuf);
  std::snprintf(titleBuf, sizeof titleBuf, "%s", title ? title : kMessageTitle);
  int answer = 0;
  if (callback) {
    answer = callback(kind, 0, 0, 0, textBuf, titleBuf, 0);
    textBuf[DZ_MESSAGE_BUFFER - 1] = '\0';
    titleBuf[DZ_MESSAGE_BUFFER - 1] = '\0';
  }
  if (kind == DZ_MSG_OVERWRITE) {
    if (answer == DZ_ANSWER_YES || answer == DZ_ANSWER_NO) return answer;
    if (answer == DZ_MSG_HANDLED) return DZ_ANSWER_NO;
  } else if (answer == DZ_MSG_HANDLED) {
    return answer;
  }
#ifdef MB_OK
  UINT style = MB_OK;
  switch (kind) {
  case DZ_MSG_OVERWRITE: style = MB_YESNO | MB_ICONQUESTION; break;
  case DZ_MSG_ERROR: style = MB_OK | MB_ICONERROR; break;
  case DZ_MSG_WARNING: style = MB_OK | MB_ICONWARNING; break;
  default: style = MB_OK | MB_ICONINFORMATION; break;
  }
  int shown = MessageBoxA(nullptr, textBuf, titleBuf, style);
  if (kind == DZ_MSG_OVERWRITE) return shown == IDYES ? DZ_ANSWER_YES : DZ_ANSWER_NO;
#else
  // No message boxes on this platform build: the callback is the only reader.
  if (kind == DZ_MSG_OVERWRITE) return DZ_ANSWER_NO;
#endif
  return answer;
}

int ReportMessagef(DZMESSAGEPROC callback, UINT kind, const char *format, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return ReportMessage(callback, kind, text, kMessageTitle);
}

} // namespace dz
