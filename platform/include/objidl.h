/* The core object interfaces: IMalloc, streams, data transfer (IDataObject and its
 * records), IPersist and IPersistFile, and the OLE text and clipboard-format types. */
#pragma once
#include "unknwn.h"

typedef WCHAR OLECHAR;
typedef OLECHAR *LPOLESTR;
typedef const OLECHAR *LPCOLESTR;
/* The prefix u makes a char16_t literal, whatever the width of wchar_t: OLESTR("ab") becomes
   u"ab", three units with the terminator. The argument must be the literal itself, because ##
   pastes a macro's name without expanding it. */
#define OLESTR(s) u##s
typedef WORD CLIPFORMAT;
typedef CLIPFORMAT *LPCLIPFORMAT;
typedef HANDLE HMETAFILEPICT;
DECLARE_HANDLE(HENHMETAFILE);
typedef LONG SCODE;

/* Incomplete types suffice here because the interfaces below only pass pointers to them; calling a
   method through one needs its full declaration. */
interface IStorage;
interface IAdviseSink;
interface IEnumSTATDATA;
interface IBindCtx;
typedef IStorage *LPSTORAGE;
typedef IAdviseSink *LPADVISESINK;
typedef IEnumSTATDATA *LPENUMSTATDATA;
typedef IBindCtx *LPBC;
typedef IBindCtx *LPBINDCTX;

/* These lines declare the ids unless INITGUID is in force, which turns them into definitions.
   Since the header is read once per source file, initguid.h has to come before its first
   inclusion, direct or indirect. */
DEFINE_GUID(IID_IMalloc, 0x00000002, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_ISequentialStream, 0x0c733a30, 0x2a1c, 0x11ce, 0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d);
DEFINE_GUID(IID_IStream, 0x0000000c, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IDataObject, 0x0000010e, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumFORMATETC, 0x00000103, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersist, 0x0000010c, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistFile, 0x0000010b, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistStream, 0x00000109, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumUnknown, 0x00000100, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

/* The task allocator's interface (CoTaskMemAlloc, SHGetMalloc). */
DECLARE_INTERFACE_(IMalloc, IUnknown) {
  /* In each interface here the declaration order fixes the vtable slots, after those inherited.
     Reordering or inserting a method breaks callers and implementers built separately. */
  STDMETHOD_(void *, Alloc)(THIS_ SIZE_T cb) PURE;
  /* The block may move, so the returned pointer replaces pv; on failure the old block remains
     allocated. */
  STDMETHOD_(void *, Realloc)(THIS_ void *pv, SIZE_T cb) PURE;
  STDMETHOD_(void, Free)(THIS_ void *pv) PURE;
  STDMETHOD_(SIZE_T, GetSize)(THIS_ void *pv) PURE;
  STDMETHOD_(int, DidAlloc)(THIS_ void *pv) PURE;
  STDMETHOD_(void, HeapMinimize)(THIS) PURE;
};
typedef IMalloc *LPMALLOC;

DECLARE_INTERFACE_(IEnumUnknown, IUnknown) {
  /* Fewer than celt elements may come back, with S_FALSE, so loops go by the fetched count. Each
     pointer stored in rgelt carries a reference that the caller releases. */
  STDMETHOD(Next)(THIS_ ULONG celt, IUnknown **rgelt, ULONG *pceltFetched) PURE;
  STDMETHOD(Skip)(THIS_ ULONG celt) PURE;
  STDMETHOD(Reset)(THIS) PURE;
  STDMETHOD(Clone)(THIS_ IEnumUnknown **ppenum) PURE;
};

/* Streams. */
#define STGM_DIRECT 0x00000000
#define STGM_TRANSACTED 0x00010000
#define STGM_SIMPLE 0x08000000
/* Being zero, this mode cannot be tested with &. Access is a two-bit field: (mode & 3) ==
   STGM_READ. */
#define STGM_READ 0x00000000
#define STGM_WRITE 0x00000001
#define STGM_READWRITE 0x00000002
/* The sharing modes are values of one field, not separate bits: DENY_READ (0x30) equals EXCLUSIVE
   | DENY_WRITE. Mask with 0x70 and compare. */
#define STGM_SHARE_DENY_NONE 0x00000040
#define STGM_SHARE_DENY_READ 0x00000030
#define STGM_SHARE_DENY_WRITE 0x00000020
#define STGM_SHARE_EXCLUSIVE 0x00000010
#define STGM_PRIORITY 0x00040000
#define STGM_DELETEONRELEASE 0x04000000
#define STGM_CREATE 0x00001000
#define STGM_CONVERT 0x00020000
/* Also zero: it means only that STGM_CREATE is absent. */
#define STGM_FAILIFTHERE 0x00000000

typedef enum tagSTGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 } STGTY;
typedef enum tagSTREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 } STREAM_SEEK;
typedef enum tagLOCKTYPE { LOCK_WRITE = 1, LOCK_EXCLUSIVE = 2, LOCK_ONLYONCE = 4 } LOCKTYPE;
typedef enum tagSTATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 } STATFLAG;
typedef enum tagSTGC {
  STGC_DEFAULT = 0,
  STGC_OVERWRITE = 1,
  STGC_ONLYIFCURRENT = 2,
  STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4,
  STGC_CONSOLIDATE = 8
} STGC;

typedef struct tagSTATSTG {
  /* The receiver of a filled record frees this with CoTaskMemFree. */
  LPOLESTR pwcsName;       /* task-allocator text, unless STATFLAG_NONAME */
  DWORD type;              /* STGTY_* */
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;           /* STGM_* the object was opened with */
  DWORD grfLocksSupported; /* LOCK_* */
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
} STATSTG;

DECLARE_INTERFACE_(ISequentialStream, IUnknown) {
  /* A read at the end of the stream can succeed with fewer bytes than cb, so the end is recognised
     by *pcbRead, not by a failure code. */
  STDMETHOD(Read)(THIS_ void *pv, ULONG cb, ULONG *pcbRead) PURE;
  STDMETHOD(Write)(THIS_ const void *pv, ULONG cb, ULONG *pcbWritten) PURE;
};

DECLARE_INTERFACE_(IStream, ISequentialStream) {
  /* The move is signed, so it can go backwards from the current position or the end. A move of 0
     with STREAM_SEEK_CUR reports the position without changing it. */
  STDMETHOD(Seek)(THIS_ LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER *plibNewPosition) PURE;
  STDMETHOD(SetSize)(THIS_ ULARGE_INTEGER libNewSize) PURE;
  /* Copying starts at the current position of both streams and advances both; rewind the source
     first to copy it whole. */
  STDMETHOD(CopyTo)(THIS_ IStream *pstm, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead, ULARGE_INTEGER *pcbWritten) PURE;
  STDMETHOD(Commit)(THIS_ DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)(THIS) PURE;
  STDMETHOD(LockRegion)(THIS_ ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(UnlockRegion)(THIS_ ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(Stat)(THIS_ STATSTG *pstatstg, DWORD grfStatFlag) PURE;
  /* The clone shares the stream's bytes but has its own seek position. */
  STDMETHOD(Clone)(THIS_ IStream **ppstm) PURE;
};
typedef IStream *LPSTREAM;

/* Data transfer. */
typedef struct tagDVTARGETDEVICE {
  DWORD tdSize;
  WORD tdDriverNameOffset;
  WORD tdDeviceNameOffset;
  WORD tdPortNameOffset;
  WORD tdExtDevmodeOffset;
  /* First byte of a variable-length tail. The offsets above count from the start of the structure,
     and tdSize covers the whole, so copying sizeof(DVTARGETDEVICE) bytes would truncate it. */
  BYTE tdData[1];
} DVTARGETDEVICE;

typedef struct tagFORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE *ptd;
  DWORD dwAspect; /* DVASPECT_* */
  LONG lindex;    /* -1 for all, else the item's index (file contents) */
  /* A request may combine media: TYMED_HGLOBAL | TYMED_ISTREAM is 5, and the STGMEDIUM returned
     then names just one of them. */
  DWORD tymed;    /* TYMED_* accepted */
} FORMATETC, *LPFORMATETC;

typedef enum tagTYMED {
  TYMED_NULL = 0,
  TYMED_HGLOBAL = 1,
  TYMED_FILE = 2,
  TYMED_ISTREAM = 4,
  TYMED_ISTORAGE = 8,
  TYMED_GDI = 16,
  TYMED_MFPICT = 32,
  TYMED_ENHMF = 64
} TYMED;

typedef enum tagDVASPECT { DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8 } DVASPECT;
typedef enum tagDATADIR { DATADIR_GET = 1, DATADIR_SET = 2 } DATADIR;
typedef enum tagADVF {
  ADVF_NODATA = 1,
  ADVF_PRIMEFIRST = 2,
  ADVF_ONLYONCE = 4,
  ADVF_DATAONSTOP = 64,
  ADVFCACHE_NOHANDLER = 8,
  ADVFCACHE_FORCEBUILTIN = 16,
  ADVFCACHE_ONSAVE = 32
} ADVF;

typedef struct tagSTGMEDIUM {
  DWORD tymed; /* TYMED_* of the member in use */
  /* The members share storage, so read tymed first; with TYMED_NULL none of them holds a value. */
  union {
    HBITMAP hBitmap;
    HMETAFILEPICT hMetaFilePict;
    HENHMETAFILE hEnhMetaFile;
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream *pstm;
    IStorage *pstg;
  };
  IUnknown *pUnkForRelease; /* released instead of freeing the medium, when set */
} STGMEDIUM, *LPSTGMEDIUM;

DECLARE_INTERFACE_(IEnumFORMATETC, IUnknown) {
  STDMETHOD(Next)(THIS_ ULONG celt, FORMATETC *rgelt, ULONG *pceltFetched) PURE;
  STDMETHOD(Skip)(THIS_ ULONG celt) PURE;
  STDMETHOD(Reset)(THIS) PURE;
  STDMETHOD(Clone)(THIS_ IEnumFORMATETC **ppenum) PURE;
};
typedef IEnumFORMATETC *LPENUMFORMATETC;

DECLARE_INTERFACE_(IDataObject, IUnknown) {
  /* The data object supplies the medium and the caller releases it with ReleaseStgMedium; in
     GetDataHere the caller provides the medium to be filled. */
  STDMETHOD(GetData)(THIS_ FORMATETC *pformatetcIn, STGMEDIUM *pmedium) PURE;
  STDMETHOD(GetDataHere)(THIS_ FORMATETC *pformatetc, STGMEDIUM *pmedium) PURE;
  /* Compare the answer with S_OK, since S_FALSE would also pass SUCCEEDED. */
  STDMETHOD(QueryGetData)(THIS_ FORMATETC *pformatetc) PURE;
  STDMETHOD(GetCanonicalFormatEtc)(THIS_ FORMATETC *pformatectIn, FORMATETC *pformatetcOut) PURE;
  /* With fRelease TRUE a successful call hands the medium to the data object, and the caller must
     not free it; with FALSE the caller keeps it. */
  STDMETHOD(SetData)(THIS_ FORMATETC *pformatetc, STGMEDIUM *pmedium, BOOL fRelease) PURE;
  STDMETHOD(EnumFormatEtc)(THIS_ DWORD dwDirection, IEnumFORMATETC **ppenumFormatEtc) PURE;
  /* The number stored in *pdwConnection is what DUnadvise takes to end this connection. */
  STDMETHOD(DAdvise)(THIS_ FORMATETC *pformatetc, DWORD advf, IAdviseSink *pAdvSink, DWORD *pdwConnection) PURE;
  STDMETHOD(DUnadvise)(THIS_ DWORD dwConnection) PURE;
  STDMETHOD(EnumDAdvise)(THIS_ IEnumSTATDATA **ppenumAdvise) PURE;
};
typedef IDataObject *LPDATAOBJECT;

/* Persistence. */
DECLARE_INTERFACE_(IPersist, IUnknown) {
  STDMETHOD(GetClassID)(THIS_ CLSID *pClassID) PURE;
};
typedef IPersist *LPPERSIST;

DECLARE_INTERFACE_(IPersistStream, IPersist) {
  /* S_OK means changed and S_FALSE unchanged, so SUCCEEDED cannot tell them apart. */
  STDMETHOD(IsDirty)(THIS) PURE;
  STDMETHOD(Load)(THIS_ IStream *pStm) PURE;
  /* Pass FALSE for fClearDirty when writing a copy, so that the object still counts as changed. */
  STDMETHOD(Save)(THIS_ IStream *pStm, BOOL fClearDirty) PURE;
  STDMETHOD(GetSizeMax)(THIS_ ULARGE_INTEGER *pcbSize) PURE;
};

/* Derives from IPersist, not IPersistStream. In a class implementing both, one IsDirty overrides
   both declarations, while Load and Save are overloads told apart by their parameters. */
DECLARE_INTERFACE_(IPersistFile, IPersist) {
  STDMETHOD(IsDirty)(THIS) PURE;
  STDMETHOD(Load)(THIS_ LPCOLESTR pszFileName, DWORD dwMode) PURE;
  STDMETHOD(Save)(THIS_ LPCOLESTR pszFileName, BOOL fRemember) PURE;
  STDMETHOD(SaveCompleted)(THIS_ LPCOLESTR pszFileName) PURE;
  /* The text is task-allocated and the caller frees it. S_FALSE means there is no current file and
     the text is a default file-name prompt. */
  STDMETHOD(GetCurFile)(THIS_ LPOLESTR *ppszFileName) PURE;
};
typedef IPersistFile *LPPERSISTFILE;
