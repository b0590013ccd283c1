// Drag and drop without a pointer device: windows register their drop targets, and a drag
// follows a path of pointer stops (the window under the pointer and the keys held at each)
// that the host or a test sets (bsplatform::SetDragPath, SetDragDropTarget) and the desk
// sees before the drag runs. The loop is the Win32 one: at each stop the target under the
// pointer gets DragEnter when the pointer arrives, DragOver while it stays and DragLeave
// when it goes, the source shows the effect (GiveFeedback) and is asked whether to go on
// (QueryContinueDrag); after the last stop the buttons are released, and the source
// decides whether that is a drop.
#include <ole2.h>

#include <map>
#include <mutex>
#include <string>

#include "bsplatform/comref.h"
#include "bsplatform/desk.h"
#include "bsplatform/shell.h"

namespace {

std::mutex g_mutex;
std::map<HWND, IDropTarget *> g_targets;
std::vector<bsplatform::DeskDragStop> g_stops;
bool g_escape = false;

const DWORD kButtons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;

// The registered target of a window (a reference for the caller), or none.
IDropTarget *TargetOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_targets.find(hwnd);
  if (it == g_targets.end()) return nullptr;
  it->second->AddRef();
  return it->second;
}

// The target the pointer is over, with the effect it last answered.
class Hover {
 public:
  Hover(IDataObject *data, IDropSource *source, DWORD okEffects) : data_(data), source_(source), ok_(okEffects) {}

  // The pointer is at `stop` with `keys` held.
  void MoveTo(const bsplatform::DeskDragStop &stop, DWORD keys) {
    POINTL pt = {stop.pt.x, stop.pt.y};
    pt_ = pt;
    if (!entered_ || stop.window != window_) {
      Leave();
      window_ = stop.window;
      entered_ = true;
      target_.Reset(TargetOf(stop.window));
      effect_ = DROPEFFECT_NONE;
      if (target_) {
        DWORD effect = ok_;
        if (SUCCEEDED(target_->DragEnter(data_, keys, pt, &effect))) {
          effect_ = effect & ok_;
        } else {
          target_.Reset();  // a target that refuses the drag hears nothing more of it
        }
      }
    } else if (target_) {
      DWORD effect = ok_;
      effect_ = SUCCEEDED(target_->DragOver(keys, pt, &effect)) ? effect & ok_ : DROPEFFECT_NONE;
    }
    source_->GiveFeedback(effect_);
  }

  void Leave() {
    if (target_) target_->DragLeave();
    target_.Reset();
    effect_ = DROPEFFECT_NONE;
  }

  // The buttons are released over the target: its answer, DROPEFFECT_NONE when nothing
  // could take the drop (the target then hears DragLeave instead).
  DWORD Drop(DWORD keys) {
    if (!target_ || effect_ == DROPEFFECT_NONE) {
      Leave();
      return DROPEFFECT_NONE;
    }
    DWORD effect = ok_;
    HRESULT hr = target_->Drop(data_, keys, pt_, &effect);
    target_.Reset();
    return SUCCEEDED(hr) ? effect & ok_ : DROPEFFECT_NONE;
  }

 private:
  IDataObject *data_;
  IDropSource *source_;
  DWORD ok_;
  bsplatform::Ref<IDropTarget> target_;
  HWND window_ = nullptr;
  bool entered_ = false;
  DWORD effect_ = DROPEFFECT_NONE;
  POINTL pt_{0, 0};
};

std::string ButtonText(DWORD keys) {
  std::string text = keys & MK_RBUTTON ? "the right button" : keys & MK_MBUTTON ? "the middle button" : "the left button";
  if (keys & MK_CONTROL) text += ", Ctrl";
  if (keys & MK_SHIFT) text += ", Shift";
  if (keys & MK_ALT) text += ", Alt";
  return text;
}

}  // namespace

WINOLEAPI RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget) {
  if (!pDropTarget) return E_INVALIDARG;
  if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_targets.count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
  pDropTarget->AddRef();
  g_targets[hwnd] = pDropTarget;
  return S_OK;
}

WINOLEAPI RevokeDragDrop(HWND hwnd) {
  IDropTarget *target = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_targets.find(hwnd);
    if (it == g_targets.end()) return DRAGDROP_E_NOTREGISTERED;
    target = it->second;
    g_targets.erase(it);
  }
  target->Release();
  return S_OK;
}

WINOLEAPI DoDragDrop(LPDATAOBJECT pDataObj, LPDROPSOURCE pDropSource, DWORD dwOKEffects, LPDWORD pdwEffect) {
  if (!pDataObj || !pDropSource || !pdwEffect) return E_INVALIDARG;
  *pdwEffect = DROPEFFECT_NONE;
  bsplatform::DeskDrag drag;
  drag.okEffects = dwOKEffects;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    drag.stops = g_stops;
    drag.escape = g_escape;
  }
  bsplatform::CurrentDesk().TrackDrag(drag);

  Hover hover(pDataObj, pDropSource, dwOKEffects);
  DWORD keys = MK_LBUTTON;
  for (const bsplatform::DeskDragStop &stop : drag.stops) {
    // A drag always has a button down until its end; the left one unless another is named.
    keys = stop.keys & kButtons ? stop.keys : stop.keys | MK_LBUTTON;
    hover.MoveTo(stop, keys);
    HRESULT hr = pDropSource->QueryContinueDrag(FALSE, keys);
    if (hr == S_OK) continue;
    // The source ended the drag here.
    if (hr == DRAGDROP_S_DROP) {
      *pdwEffect = hover.Drop(keys & ~kButtons);
      return *pdwEffect == DROPEFFECT_NONE ? DRAGDROP_S_CANCEL : DRAGDROP_S_DROP;
    }
    hover.Leave();
    return hr;
  }
  // The end of the path: Escape, or the buttons let go where the pointer is.
  HRESULT hr = drag.escape ? pDropSource->QueryContinueDrag(TRUE, keys) : pDropSource->QueryContinueDrag(FALSE, keys & ~kButtons);
  if (hr == S_OK && !drag.escape) hr = DRAGDROP_S_DROP;  // released: the pointer has nowhere else to go
  if (hr != DRAGDROP_S_DROP) {
    hover.Leave();
    return hr == S_OK ? DRAGDROP_S_CANCEL : hr;  // cancelled, or the source's failure
  }
  *pdwEffect = hover.Drop(keys & ~kButtons);
  // Dropped where nothing accepts it: as far as the source is concerned, a cancel.
  return *pdwEffect == DROPEFFECT_NONE ? DRAGDROP_S_CANCEL : DRAGDROP_S_DROP;
}

namespace bsplatform {

void SetDragPath(std::vector<DeskDragStop> stops, bool escape) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_stops = std::move(stops);
  g_escape = escape;
}

HWND SetDragDropTarget(HWND hwnd, DWORD keyState) {
  std::lock_guard<std::mutex> lock(g_mutex);
  HWND old = g_stops.empty() ? nullptr : g_stops.back().window;
  g_stops.clear();
  if (hwnd) {
    DeskDragStop stop;
    stop.window = hwnd;
    stop.keys = keyState;
    g_stops.push_back(stop);
  }
  g_escape = false;
  return old;
}

IDropTarget *DropTargetOf(HWND hwnd) { return TargetOf(hwnd); }

std::string DragForm(const DeskDrag &drag) {
  std::string text = "drag:";
  if (drag.stops.empty()) text += " nowhere";
  for (size_t i = 0; i < drag.stops.size(); ++i) {
    const DeskDragStop &stop = drag.stops[i];
    char title[256] = "";
    if (stop.window) GetWindowTextA(stop.window, title, sizeof title);
    text += std::string(i ? ", then" : "") + " onto " + (stop.window ? "\"" + std::string(title) + "\"" : "no window") +
            " with " + ButtonText(stop.keys);
  }
  text += drag.escape ? ", Escape" : ", released";
  std::string allowed;
  if (drag.okEffects & DROPEFFECT_COPY) allowed += "copy";
  if (drag.okEffects & DROPEFFECT_MOVE) allowed += std::string(allowed.empty() ? "" : ", ") + "move";
  if (drag.okEffects & DROPEFFECT_LINK) allowed += std::string(allowed.empty() ? "" : ", ") + "link";
  return text + " (" + (allowed.empty() ? "nothing" : allowed) + " allowed)";
}

}  // namespace bsplatform
