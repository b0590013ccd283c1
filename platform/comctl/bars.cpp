// Common controls: the progress bar (msctls_progress32) and the track bar
// (msctls_trackbar32), and the common-controls initialisation calls.
#include "platform/user/user.h"

#include <algorithm>

namespace bsuser {

// Progress bar state lives in the Wnd record, which is read and changed only under the lock.
// Setters return the previous value, so each saves it before writing.
LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  std::unique_lock<std::recursive_mutex> g(Lock());
  Wnd *w = Find(hwnd);
  if (!w) return 0;
  // PBM_SETRANGE32 can store a low above the high, and std::clamp needs ordered bounds, hence the
  // min and max.
  auto clampPos = [w] { w->pos = std::clamp(w->pos, std::min(w->low, w->high), std::max(w->low, w->high)); };
  switch (msg) {
    case WM_CREATE: w->low = 0, w->high = 100, w->pos = 0, w->step = 10; return 0;
    case PBM_SETRANGE: {
      LRESULT old = MAKELRESULT(w->low, w->high);
      // LOWORD and HIWORD are unsigned, so this message sets limits of 0 to 65535; negative limits
      // need PBM_SETRANGE32.
      w->low = LOWORD(lp);
      w->high = HIWORD(lp);
      clampPos();
      return old;
    }
    case PBM_SETRANGE32: {
      LRESULT old = MAKELRESULT(w->low, w->high);
      w->low = static_cast<int>(wp);
      w->high = static_cast<int>(lp);
      clampPos();
      return old;
    }
    case PBM_GETRANGE: {
      if (lp) {
        PBRANGE *r = reinterpret_cast<PBRANGE *>(lp);
        r->iLow = w->low;
        r->iHigh = w->high;
      }
      return wp ? w->low : w->high;
    }
    case PBM_SETPOS: {
      int old = w->pos;
      w->pos = static_cast<int>(wp);
      clampPos();
      return old;
    }
    case PBM_DELTAPOS: {
      int old = w->pos;
      w->pos += static_cast<int>(wp);
      clampPos();
      return old;
    }
    case PBM_SETSTEP: {
      int old = w->step;
      w->step = static_cast<int>(wp);
      return old;
    }
    case PBM_STEPIT: {
      int old = w->pos;
      w->pos += w->step;
      // With range 0 to 100, position 95 and step 10, 105 becomes 5. A step longer than the range
      // can still overshoot, and a negative one can fall below low; the clamp catches both.
      if (w->pos > w->high) w->pos = w->low + (w->pos - w->high);  // steps wrap around
      clampPos();
      return old;
    }
    case PBM_GETPOS: return w->pos;
    default: break;
  }
  // Release the lock before default handling, which needs nothing from w.
  g.unlock();
  return DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT CALLBACK TrackbarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  std::unique_lock<std::recursive_mutex> g(Lock());
  Wnd *w = Find(hwnd);
  if (!w) return 0;
  // With an inverted range the upper bound is raised to low, so the position settles at low.
  auto clampPos = [w] { w->pos = std::clamp(w->pos, w->low, std::max(w->low, w->high)); };
  switch (msg) {
    case WM_CREATE: w->low = 0, w->high = 100, w->pos = 0, w->pageSize = 20, w->lineSize = 1, w->tickFreq = 1; return 0;
    case TBM_GETPOS: return w->pos;
    case TBM_GETRANGEMIN: return w->low;
    case TBM_GETRANGEMAX: return w->high;
    case TBM_SETPOS: w->pos = static_cast<int>(lp); clampPos(); return 0;
    case TBM_SETRANGE:
      // The SHORT casts keep the sign: a word of 0xFFF6 gives -10.
      w->low = static_cast<SHORT>(LOWORD(lp));
      w->high = static_cast<SHORT>(HIWORD(lp));
      // A range of 0 to 100 gives a page of 20; 0 to 3 would give 0, so it is raised to 1.
      w->pageSize = std::max(1, (w->high - w->low) / 5);
      clampPos();
      return 0;
    case TBM_SETRANGEMIN: w->low = static_cast<int>(lp); clampPos(); return 0;
    case TBM_SETRANGEMAX: w->high = static_cast<int>(lp); clampPos(); return 0;
    // At least 1, because TBM_GETNUMTICS divides by it.
    case TBM_SETTICFREQ: w->tickFreq = std::max(1, static_cast<int>(wp)); return 0;
    case TBM_GETNUMTICS:
      if (w->style & TBS_NOTICKS) return 0;
      // Range 0 to 100 with frequency 10 gives 11, counting both ends.
      return (w->style & TBS_AUTOTICKS) ? (w->high - w->low) / w->tickFreq + 1 : 2;
    case TBM_SETPAGESIZE: {
      int old = w->pageSize;
      w->pageSize = static_cast<int>(lp);
      return old;
    }
    case TBM_GETPAGESIZE: return w->pageSize;
    case TBM_SETLINESIZE: {
      int old = w->lineSize;
      w->lineSize = static_cast<int>(lp);
      return old;
    }
    case TBM_GETLINESIZE: return w->lineSize;
    case TBM_CLEARTICS: return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: break;
  }
  g.unlock();
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace bsuser

void WINAPI InitCommonControls(void) { bsuser::EnsureSystemClasses(); }

// The size must match exactly; dwICC is not consulted.
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX *icc) {
  if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  bsuser::EnsureSystemClasses();
  return TRUE;
}
