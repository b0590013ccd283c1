// Icons, cursors, bitmaps and stock objects: real handles to headless image objects made
// from the module's compiled resources (or the system's IDI_* icons), which know their
// resource, kind and size so that the desk and renderers can name them.
#include "platform/user/user.h"

#include <bsplatform/resources.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#pragma weak BsFindIconGroup
#pragma weak BsFindBitmap

namespace bsuser {
namespace {

// A handle to an image, cursor or stock object is the address of one of these records. A name is
// stored when the resource was asked for by string, or when a system or stock object gets a label.
// An empty name means that resourceId alone identifies the resource.
struct Image {
  UINT type;  // IMAGE_ICON, IMAGE_BITMAP, IMAGE_CURSOR, or ~0u for a stock object
  HINSTANCE instance;
  int resourceId;
  std::string name;
  int width, height, bitCount;
  bool shared;
};

// The set of live handles. It is allocated once and not destroyed at exit, so handles can still be
// checked while other static objects are being torn down.
std::set<Image *> &Images() {
  static auto *s = new std::set<Image *>;
  return *s;
}

// Cache of shared images by KeyOf string. The destroy calls skip images marked shared, which is
// what keeps the pointers stored here valid.
std::map<std::string, Image *> &SharedImages() {
  static auto *m = new std::map<std::string, Image *>;
  return *m;
}

// Compares the address with the live set before anything is dereferenced, so a stale or foreign
// handle gives null instead of a read of bad memory. Callers hold the lock, and must keep holding
// it while they use the result.
Image *ImageOf(HANDLE h) {
  Image *i = static_cast<Image *>(h);
  return Images().count(i) ? i : nullptr;
}

// Takes the lock itself although several callers already hold it, so the lock has to be
// re-entrant.
HANDLE Make(Image img) {
  Guard g(Lock());
  Image *i = new Image(std::move(img));
  Images().insert(i);
  return i;
}

// Builds the cache key from everything that distinguishes a shared image. Integer id 101 as a
// 32x32 icon gives the instance pointer followed by "/1/#101/32x32".
std::string KeyOf(HINSTANCE instance, UINT type, LPCSTR name, int cx, int cy) {
  char buf[96];
  if (IS_INTRESOURCE(name))
    snprintf(buf, sizeof buf, "%p/%u/#%u/%dx%d", static_cast<void *>(instance), type,
             static_cast<unsigned>(LOWORD(reinterpret_cast<ULONG_PTR>(name))), cx, cy);
  else
    snprintf(buf, sizeof buf, "%p/%u/%dx%d/", static_cast<void *>(instance), type, cx, cy);
  // A string name is appended outside the fixed buffer, so a long one is not cut off and cannot
  // collide with another that has the same beginning.
  std::string key = buf;
  if (!IS_INTRESOURCE(name)) key += name;
  return key;
}

// Accepts both spellings of a numeric id: MAKEINTRESOURCE(101) and the string "#101" give 101. Any
// other string gives 0, and the name then has to carry the identity.
int IdOf(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return LOWORD(reinterpret_cast<ULONG_PTR>(name));
  if (name && name[0] == '#') return atoi(name + 1);
  return 0;
}

// An icon of a module's icon group, of the image nearest to the wanted size.
HANDLE LoadIconImage(HINSTANCE instance, LPCSTR name, int cx, int cy, bool shared, UINT type) {
  // A null instance names the system's icons (IDI_*); any other id is looked up in the main
  // program's own resources.
  if (!instance && IS_INTRESOURCE(name) && IdOf(name) >= 32512 && IdOf(name) <= 32517) {
    int id = IdOf(name);
    static const char *names[] = {"IDI_APPLICATION", "IDI_HAND", "IDI_QUESTION", "IDI_EXCLAMATION",
                                  "IDI_ASTERISK", "IDI_WINLOGO"};
    std::string key = KeyOf(nullptr, type, name, cx, cy);
    Guard g(Lock());
    auto &sh = SharedImages();
    // The id indexes the table after subtracting 32512, so 32513 is IDI_HAND. These icons are
    // cached and marked shared whatever the caller passed, and keep the requested size.
    if (!sh.count(key)) sh[key] = static_cast<Image *>(Make(Image{type, nullptr, id, names[id - 32512], cx, cy, 4, true}));
    return sh[key];
  }
  // The lookup function is a weak symbol. In a program linked without it the address is null, and
  // calling it would crash.
  if (!&BsFindIconGroup) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const BsIconGroup *group = BsFindIconGroup(instance, name);
  if (!group || group->imageCount == 0) {
    if (group) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const BsIconImage *best = &group->images[0];
  if (cx || cy) {
    long bestScore = -1;
    for (DWORD i = 0; i < group->imageCount; ++i) {
      const BsIconImage &im = group->images[i];
      // A stored width or height of 0 stands for 256, as in the icon file format, where the size
      // field is one byte.
      long w = im.width ? im.width : 256, h = im.height ? im.height : 256;
      long score = labs(w - (cx ? cx : w)) + labs(h - (cy ? cy : h));
      long bits = im.bitCount;
      score = score * 64 - bits;  // prefer more colours among equal sizes
      if (bestScore < 0 || score < bestScore) bestScore = score, best = &im;
    }
  }
  // The requested size wins over the stored one, and the stored size fills in a zero. The key uses
  // the resolved size, so a request for 0x0 and one for the actual size can share an entry.
  int w = cx ? cx : (best->width ? best->width : 256);
  int h = cy ? cy : (best->height ? best->height : 256);
  std::string key = KeyOf(instance, type, name, w, h);
  Guard g(Lock());
  // Checking the cache and adding to it happen under one lock, so two threads cannot both create
  // the same shared image. An unshared request skips the cache and gets a new handle.
  if (shared && SharedImages().count(key)) return SharedImages()[key];
  Image img{type, instance, IdOf(name), IS_INTRESOURCE(name) ? "" : name, w, h, best->bitCount, shared};
  HANDLE hnd = Make(img);
  if (shared) SharedImages()[key] = static_cast<Image *>(hnd);
  return hnd;
}

HANDLE LoadBitmapImage(HINSTANCE instance, LPCSTR name, int cx, int cy, bool shared) {
  if (!&BsFindBitmap) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const BsBitmap *bmp = BsFindBitmap(instance, name);
  if (!bmp) return nullptr;
  int w = cx ? cx : static_cast<int>(bmp->width);
  // A negative height marks a top-down bitmap. The sign describes row order, so the handle records
  // the absolute value.
  int h = cy ? cy : static_cast<int>(bmp->height < 0 ? -bmp->height : bmp->height);
  std::string key = KeyOf(instance, IMAGE_BITMAP, name, w, h);
  Guard g(Lock());
  if (shared && SharedImages().count(key)) return SharedImages()[key];
  HANDLE hnd = Make(Image{IMAGE_BITMAP, instance, IdOf(name), IS_INTRESOURCE(name) ? "" : name, w, h, bmp->bitCount, shared});
  if (shared) SharedImages()[key] = static_cast<Image *>(hnd);
  return hnd;
}

}  // namespace

// Gives texts such as "bitmap 101 (64 x 32)" or "icon IDI_HAND"; the size is added for bitmaps
// alone. An unknown handle gives an empty string.
std::string DescribeImage(HANDLE h) {
  Guard g(Lock());
  Image *i = ImageOf(h);
  if (!i) return std::string();
  std::string kind = i->type == IMAGE_BITMAP ? "bitmap" : i->type == IMAGE_CURSOR ? "cursor" : "icon";
  std::string name = i->name.empty() ? std::to_string(i->resourceId) : i->name;
  char size[48];
  snprintf(size, sizeof size, " (%d x %d)", i->width, i->height);
  return kind + " " + name + (i->type == IMAGE_BITMAP ? size : "");
}

}  // namespace bsuser

using namespace bsuser;

// Loads as shared, so repeated calls for one icon return the same handle and DestroyIcon leaves it
// alive.
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  return static_cast<HICON>(LoadIconImage(instance, name, 32, 32, true, IMAGE_ICON));
}

// Succeeds for a null instance with an integer id, which yields a cached handle named after the
// number, such as "IDC_32512". Other requests fail with a last error.
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (!instance && IS_INTRESOURCE(name)) {
    std::string key = KeyOf(nullptr, IMAGE_CURSOR, name, 32, 32);
    Guard g(Lock());
    auto &sh = SharedImages();
    if (!sh.count(key)) sh[key] = static_cast<Image *>(Make(Image{IMAGE_CURSOR, nullptr, IdOf(name), "IDC_" + std::to_string(IdOf(name)), 32, 32, 1, true}));
    return static_cast<HCURSOR>(static_cast<void *>(sh[key]));
  }
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (flags & LR_LOADFROMFILE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  bool shared = (flags & LR_SHARED) != 0;
  // The default size replaces just the dimensions given as zero. Bitmaps are left out because zero
  // already means their own size.
  if ((flags & LR_DEFAULTSIZE) && type != IMAGE_BITMAP) {
    if (!cx) cx = 32;
    if (!cy) cy = 32;
  }
  switch (type) {
    case IMAGE_ICON: return LoadIconImage(instance, name, cx, cy, shared, IMAGE_ICON);
    // Size and sharing flags have no effect here: cursors are 32x32 and shared.
    case IMAGE_CURSOR: return LoadCursorA(instance, name);
    case IMAGE_BITMAP: return LoadBitmapImage(instance, name, cx, cy, shared);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

// Unshared, so each successful call returns a new handle that the caller frees with DeleteObject.
HBITMAP WINAPI LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  return static_cast<HBITMAP>(LoadBitmapImage(instance, name, 0, 0, false));
}

BOOL WINAPI DestroyIcon(HICON icon) {
  Guard g(Lock());
  Image *i = ImageOf(icon);
  if (!i || i->type == IMAGE_BITMAP) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  // A shared image reports success but stays alive, because the cache still points to it and other
  // callers may hold the same handle.
  if (!i->shared) {
    Images().erase(i);
    delete i;
  }
  return TRUE;
}

BOOL WINAPI DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

HICON WINAPI CopyIcon(HICON icon) {
  Guard g(Lock());
  Image *i = ImageOf(icon);
  if (!i) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return nullptr;
  }
  Image copy = *i;
  // The copy is outside the cache, so clearing the flag lets DestroyIcon really free it even when
  // the source was shared.
  copy.shared = false;
  return static_cast<HICON>(Make(copy));
}

BOOL WINAPI DrawIcon(HDC, int, int, HICON icon) {
  Guard g(Lock());
  return ImageOf(icon) != nullptr;
}

HGDIOBJ WINAPI GetStockObject(int i) {
  if (i < 0 || i > DEFAULT_GUI_FONT) return nullptr;
  static Image *stock[DEFAULT_GUI_FONT + 1] = {};
  Guard g(Lock());
  // Created on first use and kept in the table, so an index gives the same handle on every call.
  // The type ~0u is what DeleteObject and ImageBits test for.
  if (!stock[i]) stock[i] = static_cast<Image *>(Make(Image{~0u, nullptr, i, "stock " + std::to_string(i), 0, 0, 0, true}));
  return stock[i];
}

BOOL WINAPI DeleteObject(HGDIOBJ h) {
  Guard g(Lock());
  Image *i = ImageOf(h);
  if (!i) return FALSE;
  if (i->type == ~0u) return TRUE;  // stock objects are never deleted
  if (!i->shared) {
    Images().erase(i);
    delete i;
  }
  return TRUE;
}

int WINAPI GetObjectA(HANDLE h, int size, LPVOID out) {
  Guard g(Lock());
  Image *i = ImageOf(h);
  if (!i || i->type != IMAGE_BITMAP) return 0;
  // A null buffer asks for the size needed. A buffer smaller than BITMAP gets nothing written.
  if (!out) return sizeof(BITMAP);
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP bm{};
  bm.bmWidth = i->width;
  bm.bmHeight = i->height;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<WORD>(i->bitCount);
  // Rows are rounded up to whole 16-bit words: 10 pixels at 4 bits are 40 bits, (40 + 15) / 16 = 3
  // words, so 6 bytes.
  bm.bmWidthBytes = ((i->width * i->bitCount + 15) / 16) * 2;
  memcpy(out, &bm, sizeof bm);
  return sizeof(BITMAP);
}

namespace bsuser {

// Finds the resource bytes behind a handle by looking the resource up again. On success data
// points at the resource's own bytes, not a copy; on failure the output arguments are left
// untouched.
bool ImageBits(HANDLE h, const BYTE *&data, DWORD &size, bool &icon) {
  HINSTANCE instance;
  int id, width, height;
  UINT type;
  std::string name;
  {
    // The fields are copied out so that the lookups below run without the lock and do not depend
    // on the image still existing.
    Guard g(Lock());
    Image *i = ImageOf(h);
    if (!i || i->type == ~0u || i->type == IMAGE_CURSOR) return false;
    instance = i->instance;
    id = i->resourceId;
    name = i->name;
    type = i->type;
    width = i->width;
    height = i->height;
  }
  // Rebuilds the reference used at load time. It may point into the local name, so it is good only
  // within this call.
  LPCSTR ref = name.empty() ? MAKEINTRESOURCEA(id) : name.c_str();
  if (type == IMAGE_BITMAP) {
    if (!&BsFindBitmap) return false;
    const BsBitmap *bmp = BsFindBitmap(instance, ref);
    if (!bmp) return false;
    data = bmp->data;
    size = bmp->size;
    icon = false;
    return true;
  }
  if (!instance || !&BsFindIconGroup) return false;  // the system's IDI_* icons have no pixels
  const BsIconGroup *group = BsFindIconGroup(instance, ref);
  if (!group || group->imageCount == 0) return false;
  const BsIconImage *best = &group->images[0];
  long bestScore = -1;
  for (DWORD k = 0; k < group->imageCount; ++k) {
    const BsIconImage &im = group->images[k];
    long w = im.width ? im.width : 256, hh = im.height ? im.height : 256;
    long score = (labs(w - width) + labs(hh - height)) * 64 - im.bitCount;
    if (bestScore < 0 || score < bestScore) bestScore = score, best = &im;
  }
  data = best->data;
  size = best->size;
  icon = true;
  return true;
}

}  // namespace bsuser
