// The handle table: every kernel HANDLE (files, searches, processes) is a KernelObject
// registered here, so that a stale or foreign handle gives ERROR_INVALID_HANDLE instead
// of touching freed memory.
#include <mutex>
#include <unordered_set>

#include "internal.h"

namespace bsplatform {
namespace {
std::mutex &TableLock() {
  static std::mutex m;
  return m;
}
std::unordered_set<KernelObject *> &Table() {
  static auto *t = new std::unordered_set<KernelObject *>;
  return *t;
}
}  // namespace

DWORD KernelObject::Wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

HANDLE InsertHandle(KernelObject *object) {
  std::lock_guard<std::mutex> lock(TableLock());
  Table().insert(object);
  return static_cast<HANDLE>(object);
}

KernelObject *LookupHandle(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  std::lock_guard<std::mutex> lock(TableLock());
  auto *object = static_cast<KernelObject *>(h);
  return Table().count(object) ? object : nullptr;
}

namespace kernel {
// Takes a handle out of the table; returns its object (to delete) or nullptr.
KernelObject *RemoveHandle(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  std::lock_guard<std::mutex> lock(TableLock());
  auto *object = static_cast<KernelObject *>(h);
  return Table().erase(object) ? object : nullptr;
}
}  // namespace kernel
}  // namespace bsplatform

WINBASEAPI BOOL WINAPI CloseHandle(HANDLE hObject) {
  bsplatform::KernelObject *object = bsplatform::kernel::RemoveHandle(hObject);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete object;
  return TRUE;
}

WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  bsplatform::KernelObject *object = bsplatform::LookupHandle(hHandle);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(dwMilliseconds);
}
