// System and local times, FILETIME <-> SYSTEMTIME, local-time bias and MS-DOS dates.
#include <time.h>

#include "internal.h"

using namespace bsplatform::kernel;

namespace {
// Converts between clock readings, broken-down dates and packed DOS dates by way of one number:
// 100-nanosecond ticks since 1601-01-01. Whole days of that count go through the two civil-date
// helpers, which are inverses of each other, and the remainder gives the time of day. The DOS
// calls build on the SYSTEMTIME conversions and rely on their validation. Local time is the UTC
// count shifted by the present offset.
constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
constexpr ULONGLONG kTicksPerDay = 86400ULL * kTicksPerSecond;

// Days since 1601-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(int y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last, so January and February belong to
  // the year before. 1601-01-01 becomes year 1600 with day-of-year 306.
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = unsigned(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
  // For 1601-01-01: 4 * 146097 + 306 - 719468 = -134774, which the next line turns into 0.
  long long unixDays = era * 146097 + doe - 719468;
  return unixDays + 134774;  // 1601-01-01 is 134774 days before 1970-01-01
}

void CivilFromDays(long long days1601, int &y, unsigned &m, unsigned &d) {
  long long z = days1601 - 134774 + 719468;
  // Division truncates toward zero, so a negative z is lowered first to round down and keep doe
  // within 0 to 146096.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = unsigned(z - era * 146097);
  // Takes out the leap days passed so far before dividing by 365, so that the last day of a leap
  // year does not spill into the next year.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int(yoe + era * 400);
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month 0 is March. Day 0 gives doy 306, mp 10, hence January 1, and the final step moves the
  // year from 1600 to 1601.
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12, since it indexes the table directly.
unsigned DaysInMonth(int y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

void TicksToSystemTime(ULONGLONG t, SYSTEMTIME &st) {
  long long days = (long long)(t / kTicksPerDay);
  ULONGLONG rem = t % kTicksPerDay;
  int y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  st.wYear = WORD(y);
  st.wMonth = WORD(m);
  st.wDay = WORD(d);
  // Sunday is 0, so day 0 must give 1.
  st.wDayOfWeek = WORD((days + 1) % 7);  // 1601-01-01 was a Monday
  st.wHour = WORD(rem / (3600 * kTicksPerSecond));
  st.wMinute = WORD(rem / (60 * kTicksPerSecond) % 60);
  st.wSecond = WORD(rem / kTicksPerSecond % 60);
  // A millisecond is 10000 ticks; anything finer is dropped.
  st.wMilliseconds = WORD(rem / 10000 % 1000);
}

ULONGLONG NowTicks() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeToTicks(TimespecToFileTime(ts));
}

// The current offset of local time from UTC, in ticks (Win32 applies today's bias to
// every time it converts).
long long LocalBias() {
  time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  // tm_gmtoff is seconds east of UTC, daylight saving included, so the result is negative west of
  // Greenwich and is added to UTC to get local time.
  return (long long)lt.tm_gmtoff * (long long)kTicksPerSecond;
}
}  // namespace

WINBASEAPI void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  *lpSystemTimeAsFileTime = TicksToFileTime(NowTicks());
}

WINBASEAPI void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) { TicksToSystemTime(NowTicks(), *lpSystemTime); }

WINBASEAPI void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  TicksToSystemTime(ULONGLONG((long long)NowTicks() + LocalBias()), *lpSystemTime);
}

WINBASEAPI BOOL WINAPI FileTimeToSystemTime(const FILETIME *lpFileTime, LPSYSTEMTIME lpSystemTime) {
  // A set top bit would make the tick count negative as a signed 64-bit number, and such times are
  // refused.
  if (lpFileTime == nullptr || lpSystemTime == nullptr || (lpFileTime->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TicksToSystemTime(FileTimeToTicks(*lpFileTime), *lpSystemTime);
  return TRUE;
}

WINBASEAPI BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME *lpSystemTime, LPFILETIME lpFileTime) {
  if (lpSystemTime == nullptr || lpFileTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME &st = *lpSystemTime;
  // The month is checked before DaysInMonth uses it as an index. wDayOfWeek is ignored, and the
  // year limit keeps the ticks below the top bit that FileTimeToSystemTime refuses.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG t = ULONGLONG(DaysFromCivil(st.wYear, st.wMonth, st.wDay)) * kTicksPerDay +
                (ULONGLONG(st.wHour) * 3600 + st.wMinute * 60 + st.wSecond) * kTicksPerSecond +
                ULONGLONG(st.wMilliseconds) * 10000;
  *lpFileTime = TicksToFileTime(t);
  return TRUE;
}

WINBASEAPI BOOL WINAPI FileTimeToLocalFileTime(const FILETIME *lpFileTime, LPFILETIME lpLocalFileTime) {
  if (lpFileTime == nullptr || lpLocalFileTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The sum is signed because the offset may be negative; a result before 1601 is clamped to 0.
  long long t = (long long)FileTimeToTicks(*lpFileTime) + LocalBias();
  *lpLocalFileTime = TicksToFileTime(ULONGLONG(t < 0 ? 0 : t));
  return TRUE;
}

WINBASEAPI BOOL WINAPI LocalFileTimeToFileTime(const FILETIME *lpLocalFileTime, LPFILETIME lpFileTime) {
  if (lpFileTime == nullptr || lpLocalFileTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  long long t = (long long)FileTimeToTicks(*lpLocalFileTime) - LocalBias();
  *lpFileTime = TicksToFileTime(ULONGLONG(t < 0 ? 0 : t));
  return TRUE;
}

WINBASEAPI BOOL WINAPI FileTimeToDosDateTime(const FILETIME *lpFileTime, LPWORD lpFatDate, LPWORD lpFatTime) {
  SYSTEMTIME st;
  if (lpFatDate == nullptr || lpFatTime == nullptr || !FileTimeToSystemTime(lpFileTime, &st)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The year field has seven bits counted from 1980, hence 2107 at most. 2024-03-15 packs as 44 <<
  // 9 | 3 << 5 | 15 = 0x586F. Seconds are stored halved, so 59 comes back as 58.
  if (st.wYear < 1980 || st.wYear > 2107) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpFatDate = WORD(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
  *lpFatTime = WORD((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
  return TRUE;
}

WINBASEAPI BOOL WINAPI DosDateTimeToFileTime(WORD wFatDate, WORD wFatTime, LPFILETIME lpFileTime) {
  SYSTEMTIME st = {};
  st.wYear = WORD(1980 + (wFatDate >> 9));
  st.wMonth = WORD((wFatDate >> 5) & 0x0F);
  st.wDay = WORD(wFatDate & 0x1F);
  st.wHour = WORD(wFatTime >> 11);
  st.wMinute = WORD((wFatTime >> 5) & 0x3F);
  st.wSecond = WORD((wFatTime & 0x1F) * 2);
  // The bit fields can hold impossible values, such as month 0 or second 62; this call rejects
  // them, and a null output too.
  return SystemTimeToFileTime(&st, lpFileTime);
}

WINBASEAPI LONG WINAPI CompareFileTime(const FILETIME *lpFileTime1, const FILETIME *lpFileTime2) {
  ULONGLONG a = FileTimeToTicks(*lpFileTime1), b = FileTimeToTicks(*lpFileTime2);
  return a < b ? -1 : a > b ? 1 : 0;
}
