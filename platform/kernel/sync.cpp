// Critical sections (recursive POSIX mutexes kept inside the record), interlocked
// operations, sleeping, tick counts and thread and process ids.
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "internal.h"

// Maps Win32 locking, atomics, sleeping and clocks onto pthreads, compiler atomics and Linux
// calls. A critical section lives in its caller's storage: initialization builds the mutex there,
// and the other calls reinterpret the same bytes, so it must come first and the record must not
// move while in use. These asserts stop the build where the mutex would overrun or misalign the
// record.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION), "the mutex must fit the record");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION), "the record must align the mutex");

namespace {
pthread_mutex_t *MutexOf(LPCRITICAL_SECTION cs) { return reinterpret_cast<pthread_mutex_t *>(cs); }
}  // namespace

// The recursive type lets the owning thread enter again, as Win32 code expects; a default mutex
// could block it on itself.
WINBASEAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (lpCriticalSection) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

WINBASEAPI BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount) {
  (void)dwSpinCount;  // the POSIX mutex decides how to wait
  InitializeCriticalSection(lpCriticalSection);
  return TRUE;
}

WINBASEAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_lock(MutexOf(lpCriticalSection));
}

WINBASEAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_unlock(MutexOf(lpCriticalSection));
}

// A TRUE result counts as an entry, even when this thread already owns the mutex, so it needs its
// own leave.
WINBASEAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  return pthread_mutex_trylock(MutexOf(lpCriticalSection)) == 0;
}

WINBASEAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_destroy(MutexOf(lpCriticalSection));
}

WINBASEAPI LONG WINAPI InterlockedIncrement(LONG volatile *Addend) {
  return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}
WINBASEAPI LONG WINAPI InterlockedDecrement(LONG volatile *Addend) {
  return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}
WINBASEAPI LONG WINAPI InterlockedExchange(LONG volatile *Target, LONG Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
// Returns the value before the addition: 5 with Value 3 stores 8 and returns 5, whereas
// InterlockedIncrement returns the new value.
WINBASEAPI LONG WINAPI InterlockedExchangeAdd(LONG volatile *Addend, LONG Value) {
  return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}
WINBASEAPI LONG WINAPI InterlockedCompareExchange(LONG volatile *Destination, LONG Exchange, LONG Comperand) {
  // On a mismatch this writes the current value into Comperand; on a match Comperand already
  // equals the old value. Returning it therefore reports the previous value either way.
  __atomic_compare_exchange_n(Destination, &Comperand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comperand;
}
WINBASEAPI PVOID WINAPI InterlockedExchangePointer(PVOID volatile *Target, PVOID Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
WINBASEAPI PVOID WINAPI InterlockedCompareExchangePointer(PVOID volatile *Destination, PVOID Exchange,
                                                          PVOID Comperand) {
  __atomic_compare_exchange_n(Destination, &Comperand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comperand;
}

WINBASEAPI void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    // pause returns after a handled signal, so the loop is what makes the wait endless.
    for (;;) pause();
  }
  struct timespec ts;
  ts.tv_sec = dwMilliseconds / 1000;
  ts.tv_nsec = long(dwMilliseconds % 1000) * 1000000L;
  // A signal ends nanosleep early with the remaining time in ts, so the next pass sleeps only the
  // rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

WINBASEAPI ULONGLONG WINAPI GetTickCount64(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ULONGLONG(ts.tv_sec) * 1000ULL + ULONGLONG(ts.tv_nsec) / 1000000ULL;
}

// Keeps the low 32 bits, so the count wraps to 0 about every 49.7 days.
WINBASEAPI DWORD WINAPI GetTickCount(void) { return DWORD(GetTickCount64()); }

WINBASEAPI DWORD WINAPI GetCurrentThreadId(void) { return DWORD(syscall(SYS_gettid)); }
WINBASEAPI DWORD WINAPI GetCurrentProcessId(void) { return DWORD(getpid()); }
