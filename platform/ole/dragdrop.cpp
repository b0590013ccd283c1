// Drag and drop without a pointer: windows register their drop targets, and a drag goes
// to the window that the host or a test names as the one under the pointer
// (bsplatform::SetDragDropTarget). The drop source decides, as on Win32, whether the drag
// ends in a drop or is cancelled.
#include <ole2.h>

#include <map>
#include <mutex>

#include "bsplatform/shell.h"

namespace {
std::mutex g_mutex;
std::map<HWND, IDropTarget *> g_targets;
HWND g_pointerWindow = nullptr;
DWORD g_keyState = 0;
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
  IDropTarget *target = nullptr;
  DWORD keys;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_targets.find(g_pointerWindow);
    if (it != g_targets.end()) {
      target = it->second;
      target->AddRef();
    }
    keys = g_keyState;
  }
  POINTL pt = {0, 0};
  DWORD effect = dwOKEffects;
  if (target) {
    if (FAILED(target->DragEnter(pDataObj, keys | MK_LBUTTON, pt, &effect))) effect = DROPEFFECT_NONE;
    effect &= dwOKEffects;
    pDropSource->GiveFeedback(effect);
  }
  // The button is released: the source says whether that is a drop.
  HRESULT hr = pDropSource->QueryContinueDrag(FALSE, keys);
  if (hr == S_OK) hr = DRAGDROP_S_DROP;  // the pointer has nowhere else to go
  HRESULT result;
  if (hr == DRAGDROP_S_DROP && target && effect != DROPEFFECT_NONE) {
    effect = dwOKEffects;
    if (FAILED(target->Drop(pDataObj, keys, pt, &effect))) effect = DROPEFFECT_NONE;
    *pdwEffect = effect & dwOKEffects;
    result = DRAGDROP_S_DROP;
  } else {
    if (target) target->DragLeave();
    result = FAILED(hr) ? hr : DRAGDROP_S_CANCEL;  // cancelled, or dropped where nothing accepts it
  }
  if (target) target->Release();
  return result;
}

namespace bsplatform {

HWND SetDragDropTarget(HWND hwnd, DWORD keyState) {
  std::lock_guard<std::mutex> lock(g_mutex);
  HWND old = g_pointerWindow;
  g_pointerWindow = hwnd;
  g_keyState = keyState;
  return old;
}

IDropTarget *DropTargetOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_targets.find(hwnd);
  if (it == g_targets.end()) return nullptr;
  it->second->AddRef();
  return it->second;
}

}  // namespace bsplatform
