/* OLE window and drag-and-drop interfaces: IOleWindow, IDropTarget, IDropSource. */
#pragma once
#include "objidl.h"

/* DEFINE_GUID takes the value in pieces: one 32-bit number, two 16-bit numbers, then eight bytes.
   All three ids here end in the same bytes, so the first number alone tells them apart. */
DEFINE_GUID(IID_IOleWindow, 0x00000114, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IDropTarget, 0x00000122, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IDropSource, 0x00000121, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

/* The effects are bits: a source offering copy or move passes COPY | MOVE = 3, and a target
   answers with one of those offered. */
#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
#define DROPEFFECT_SCROLL 0x80000000

#ifndef DRAGDROP_E_NOTREGISTERED
/* The top bit marks failure, so FAILED() is true for all three codes. 0x80040100 splits into
   facility 4 (interface-specific) and code 0x100. */
#define DRAGDROP_E_NOTREGISTERED _HRESULT_TYPEDEF_(0x80040100L)
#define DRAGDROP_E_ALREADYREGISTERED _HRESULT_TYPEDEF_(0x80040101L)
#define DRAGDROP_E_INVALIDHWND _HRESULT_TYPEDEF_(0x80040102L)
#endif

/* Key and button states of a drag. */
#ifndef MK_LBUTTON
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#endif
#ifndef MK_ALT
#define MK_ALT 0x0020
#endif

typedef struct tagOleMenuGroupWidths {
  LONG width[6];
} OLEMENUGROUPWIDTHS, *LPOLEMENUGROUPWIDTHS;
typedef HGLOBAL HOLEMENU;

DECLARE_INTERFACE_(IOleWindow, IUnknown) {
  STDMETHOD(GetWindow)(THIS_ HWND *phwnd) PURE;
  STDMETHOD(ContextSensitiveHelp)(THIS_ BOOL fEnterMode) PURE;
};
typedef IOleWindow *LPOLEWINDOW;

DECLARE_INTERFACE_(IDropTarget, IUnknown) {
  /* On entry *pdwEffect holds the effects the source allows, and the target overwrites it with its
     choice. A target that needs the data during DragOver must keep its own reference, because
     DragOver is not given the object. */
  STDMETHOD(DragEnter)(THIS_ IDataObject *pDataObj, DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) PURE;
  STDMETHOD(DragOver)(THIS_ DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) PURE;
  /* Drop arrives in place of this call, so whatever DragEnter acquired has to be released on both
     paths. */
  STDMETHOD(DragLeave)(THIS) PURE;
  STDMETHOD(Drop)(THIS_ IDataObject *pDataObj, DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) PURE;
};
typedef IDropTarget *LPDROPTARGET;

DECLARE_INTERFACE_(IDropSource, IUnknown) {
  STDMETHOD(QueryContinueDrag)(THIS_ BOOL fEscapePressed, DWORD grfKeyState) PURE;
  STDMETHOD(GiveFeedback)(THIS_ DWORD dwEffect) PURE;
};
typedef IDropSource *LPDROPSOURCE;
