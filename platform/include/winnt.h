/* Basic Win32 types with Win32 widths on an LP64 POSIX system: DWORD, LONG and HRESULT
 * are 32 bits, WCHAR is a 16-bit char16_t, pointers and *_PTR types are native. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* C++ callers need C linkage so that the unmangled names match at link time; in C the same macros
   expand to nothing. */
#define BS_EXTERN_C extern "C"
#define BS_EXTERN_C_BEGIN extern "C" {
#define BS_EXTERN_C_END }
#else
#define BS_EXTERN_C
#define BS_EXTERN_C_BEGIN
#define BS_EXTERN_C_END
#endif

/* Calling conventions have no meaning on x86-64 POSIX. */
#define WINAPI
#define WINAPIV
#define APIENTRY
#define CALLBACK
#define STDAPICALLTYPE
#define STDMETHODCALLTYPE
#define STDMETHODVCALLTYPE
#define __stdcall
#define __cdecl
#define DECLSPEC_IMPORT
#define DECLSPEC_EXPORT __attribute__((visibility("default")))
/* The API prefixes already carry C linkage and default visibility, so a prototype using one links
   correctly even outside a BS_EXTERN_C_BEGIN block and stays exported when a library is built with
   hidden visibility. */
#define WINBASEAPI BS_EXTERN_C DECLSPEC_EXPORT
#define WINUSERAPI BS_EXTERN_C DECLSPEC_EXPORT
#define WINADVAPI BS_EXTERN_C DECLSPEC_EXPORT
#define WINSHELLAPI BS_EXTERN_C DECLSPEC_EXPORT
#define WINOLEAPI_(type) BS_EXTERN_C DECLSPEC_EXPORT type
#define WINOLEAPI BS_EXTERN_C DECLSPEC_EXPORT HRESULT
#define WINCOMMCTRLAPI BS_EXTERN_C DECLSPEC_EXPORT
#define STDAPI BS_EXTERN_C DECLSPEC_EXPORT HRESULT
#define STDAPI_(type) BS_EXTERN_C DECLSPEC_EXPORT type
#define SHSTDAPI BS_EXTERN_C DECLSPEC_EXPORT HRESULT
#define SHSTDAPI_(type) BS_EXTERN_C DECLSPEC_EXPORT type

#define CONST const
#define VOID void
#define IN
#define OUT
#define OPTIONAL
#define UNREFERENCED_PARAMETER(p) ((void)(p))

#ifndef NULL
#define NULL 0
#endif
#define FALSE 0
#define TRUE 1

typedef void *PVOID, *LPVOID;
typedef const void *LPCVOID;
typedef char CHAR;
/* BOOLEAN is one byte while BOOL is a four-byte int, so the two cannot be swapped in a structure
   or behind a pointer. */
typedef unsigned char UCHAR, BYTE, BOOLEAN, *PBYTE, *LPBYTE;
typedef short SHORT;
typedef unsigned short USHORT, WORD, *PWORD, *LPWORD;
typedef int INT, *PINT, *LPINT;
typedef unsigned int UINT, *PUINT;
/* Fixed-width types are needed here because long is 8 bytes on LP64; using it would change
   structure layouts and the wrap-around of 32-bit values. */
typedef int32_t LONG, *PLONG, *LPLONG;
typedef uint32_t ULONG, DWORD, *PULONG, *PDWORD, *LPDWORD;
typedef int BOOL, *PBOOL, *LPBOOL;
typedef int64_t LONGLONG, LONG64, INT64;
typedef uint64_t ULONGLONG, DWORD64, ULONG64, UINT64;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef float FLOAT;
typedef double DOUBLE;

typedef intptr_t INT_PTR, LONG_PTR, SSIZE_T;
typedef uintptr_t UINT_PTR, ULONG_PTR, DWORD_PTR, SIZE_T;
typedef SIZE_T *PSIZE_T;

/* wchar_t is normally 32 bits on POSIX systems, so wide text for these calls needs u"..." literals
   rather than L"..." ones. */
typedef char16_t WCHAR;
typedef WCHAR *PWSTR, *LPWSTR;
typedef const WCHAR *PCWSTR, *LPCWSTR;
typedef CHAR *PSTR, *LPSTR;
typedef const CHAR *PCSTR, *LPCSTR;
typedef CHAR TCHAR;
typedef LPSTR LPTSTR;
typedef LPCSTR LPCTSTR;
#define TEXT(s) s
#define _T(s) s

/* The type is signed so that a set top bit, which marks failure, makes the value negative. */
typedef LONG HRESULT;
typedef DWORD LCID;
typedef WORD LANGID;
typedef WORD ATOM;
typedef DWORD COLORREF;

/* Message parameters and results are pointer-sized because they often carry addresses; passing one
   through a DWORD or LONG loses the upper half. */
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef void *HANDLE, **PHANDLE, **LPHANDLE;
/* Each handle gets its own structure pointer type, so passing an HMENU where an HWND is expected
   fails to compile. HANDLE is a void pointer and accepts them all. */
#define DECLARE_HANDLE(name) struct name##__ { int unused; }; typedef struct name##__ *name
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HKEY);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HRSRC);
DECLARE_HANDLE(HIMAGELIST);
DECLARE_HANDLE(HDROP);
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
typedef HKEY *PHKEY;
typedef void *HGDIOBJ;
typedef HANDLE HGLOBAL, HLOCAL;
typedef struct _PSP *HPROPSHEETPAGE;
typedef LONG_PTR (*FARPROC)(void);

/* This is an all-ones pointer, not NULL, so a null test does not detect it. */
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define MAX_PATH 260

#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
/* The first argument becomes the low word: MAKELONG(0x1234, 0x5678) gives 0x56781234. */
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
/* The DWORD step stops sign extension. A high word of 0x8000 makes MAKELONG negative, yet the
   result here is 0x80000000 with the upper 32 bits clear. */
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
/* A resource name pointer whose value fits in 16 bits is really an integer id and must not be
   dereferenced. */
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#ifndef NOMINMAX
#ifndef min
/* The chosen argument is evaluated twice, so it must have no side effects. Define NOMINMAX before
   inclusion when std::min or std::max is used. */
#define min(a, b) (((a) < (b)) ? (a) : (b))
#endif
#ifndef max
#define max(a, b) (((a) > (b)) ? (a) : (b))
#endif
#endif

/* Two 32-bit halves give only 4-byte alignment, so combine them by shifting instead of casting the
   address to a 64-bit pointer. */
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

/* The low half comes first to match little-endian QuadPart. Only the high half is signed: -1 reads
   as LowPart 0xFFFFFFFF and HighPart -1. */
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT, POINTL, *PPOINTL;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT *LPCRECT;

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *PSIZE, *LPSIZE;

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define FILE_ATTRIBUTE_ENCRYPTED 0x00004000
/* All bits are set, so every attribute test succeeds on it; compare with this value before testing
   FILE_ATTRIBUTE_DIRECTORY. */
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
/* The sublanguage sits above the low ten bits: MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT) gives
   0x0400. */
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_INVARIANT 0x007f
