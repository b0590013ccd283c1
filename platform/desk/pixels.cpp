// The pixels of a control's icon or bitmap, for the desks that draw windows: the resource's
// device-independent bitmap decoded (1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed or
// with bit fields; an icon's AND mask as transparency). PNG icon images are left to a desk
// that can read PNG.
#include "platform/user/user.h"

#include <bsplatform/desk.h>

#include <cstring>

namespace bsplatform {
namespace {

// Header fields and pixels may sit at unaligned addresses, so they are copied out with memcpy
// instead of being read through a cast pointer.
uint32_t Read32(const BYTE *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
uint16_t Read16(const BYTE *p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

// Counts the zero bits below the mask's lowest set bit: 0x03E0 gives 5. A zero mask gives 0, since
// the loop tests for it before shifting.
int Shift(uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

// Scales one colour field to 0..255 whatever its width: with mask 0x7C00 the pixel 0x4210 holds 16
// of at most 31, giving 16 * 255 / 31 = 131. A missing mask reads as 0.
uint32_t Channel(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  uint32_t x = (v & mask) >> Shift(mask);
  uint32_t max = mask >> Shift(mask);
  return max ? x * 255 / max : 0;
}

// Decodes a DIB (header, colour table, bits); an icon's DIB has a doubled height and an AND
// mask after the colour bits.
bool DecodeDib(const BYTE *data, DWORD size, bool icon, DeskImage &out) {
  // Twelve bytes is the smallest header accepted, so the reads of the core header below stay
  // inside the data.
  if (size < 12) return false;
  uint32_t headerSize = Read32(data);
  int32_t width, height;
  uint16_t bits;
  uint32_t compression = 0, colorsUsed = 0;
  uint32_t masks[3] = {0, 0, 0};
  if (headerSize == 12) {  // BITMAPCOREHEADER
    width = Read16(data + 4);
    height = static_cast<int16_t>(Read16(data + 6));
    bits = Read16(data + 10);
  } else {
    // The fields read below end at byte 36, so a header of at least 40 bytes that lies wholly
    // inside the data covers them.
    if (headerSize < 40 || size < headerSize) return false;
    memcpy(&width, data + 4, 4);
    memcpy(&height, data + 8, 4);
    bits = Read16(data + 14);
    compression = Read32(data + 16);
    colorsUsed = Read32(data + 32);
  }
  bool topDown = height < 0;
  if (topDown) height = -height;
  // The stored height counts the colour rows and the mask rows together: 64 means an icon 32 rows
  // high.
  if (icon) height /= 2;
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
  size_t offset = headerSize;
  if (compression == 3 /* BI_BITFIELDS */) {
    // Headers of 52 bytes or more carry the three masks inside themselves. With a shorter one they
    // follow the header, and offset must step over them to reach the palette or the bits.
    if (headerSize >= 52) {
      masks[0] = Read32(data + 40), masks[1] = Read32(data + 44), masks[2] = Read32(data + 48);
    } else {
      if (size < offset + 12) return false;
      masks[0] = Read32(data + offset), masks[1] = Read32(data + offset + 4), masks[2] = Read32(data + offset + 8);
      offset += 12;
    }
  } else if (compression != 0) {
    return false;  // run-length bitmaps are not used by our resources
  }
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    // A zero count in the header means the full table for the depth, such as 16 entries at 4 bits.
    // Core headers store three bytes per entry, the others four, in the order blue, green, red.
    size_t count = colorsUsed ? colorsUsed : (1u << bits);
    size_t entry = headerSize == 12 ? 3 : 4;
    if (count > 256 || size < offset + count * entry) return false;
    for (size_t i = 0; i < count; ++i) {
      const BYTE *p = data + offset + i * entry;
      palette.push_back(0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]);
    }
    offset += count * entry;
  } else if (bits == 16 && compression == 0) {
    // Without masks of its own a 16-bit bitmap has five bits per channel, red highest.
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits != 24 && bits != 32 && bits != 16) {
    return false;
  }
  // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, which round up to 4
  // words or 16 bytes. The mask rows follow the same rule at one bit per pixel.
  size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  size_t maskStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
  if (size < offset + stride * static_cast<size_t>(height)) return false;
  const BYTE *maskBase = data + offset + stride * static_cast<size_t>(height);
  // A mask that is cut short is ignored as a whole and the colour bits are still used. Truncated
  // colour bits, by contrast, have already failed the decode above.
  bool haveMask = icon && size >= offset + stride * static_cast<size_t>(height) + maskStride * static_cast<size_t>(height);
  out.width = width;
  out.height = height;
  out.argb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom first unless the height was negative: with 32 rows, output row 0
    // comes from stored row 31. The AND mask is read with the same row number.
    int srcRow = topDown ? y : height - 1 - y;
    const BYTE *row = data + offset + stride * static_cast<size_t>(srcRow);
    for (int x = 0; x < width; ++x) {
      uint32_t px = 0;
      switch (bits) {
        case 1: {
          // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1. The 4-bit case
          // likewise takes the high half of the byte for even x.
          size_t i = (row[x / 8] >> (7 - x % 8)) & 1;
          // The palette may be shorter than the depth allows, so an index past its end becomes
          // opaque black instead of an out-of-range read.
          px = i < palette.size() ? palette[i] : 0xFF000000u;
          break;
        }
        case 4: {
          size_t i = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
          px = i < palette.size() ? palette[i] : 0xFF000000u;
          break;
        }
        case 8: {
          size_t i = row[x];
          px = i < palette.size() ? palette[i] : 0xFF000000u;
          break;
        }
        case 16: {
          uint32_t v = Read16(row + x * 2);
          px = 0xFF000000u | (Channel(v, masks[0]) << 16) | (Channel(v, masks[1]) << 8) | Channel(v, masks[2]);
          break;
        }
        case 24: px = 0xFF000000u | (uint32_t(row[x * 3 + 2]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) | row[x * 3]; break;
        case 32: {
          uint32_t v = Read32(row + x * 4);
          if (compression == 3)
            px = 0xFF000000u | (Channel(v, masks[0]) << 16) | (Channel(v, masks[1]) << 8) | Channel(v, masks[2]);
          else
            px = v;
          if (px >> 24) anyAlpha = true;
          break;
        }
      }
      if (haveMask) {
        const BYTE *mrow = maskBase + maskStride * static_cast<size_t>(srcRow);
        if ((mrow[x / 8] >> (7 - x % 8)) & 1) px = 0;  // transparent where the AND mask is set
      }
      out.argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = px;
    }
  }
  // A 32-bit image without any alpha is opaque.
  if (bits == 32 && compression == 0 && !anyAlpha)
    for (uint32_t &p : out.argb) p |= 0xFF000000u;
  return true;
}

}  // namespace

bool ReadDeskImage(HWND control, DeskImage &out) {
  // Cleared first, and DecodeDib fills it in after its last check, so every false return leaves an
  // empty image.
  out = DeskImage{};
  // A static control answers the first two messages and a button the third, so the first handle
  // that is not null is used.
  HANDLE image = reinterpret_cast<HANDLE>(SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
  if (!image) image = reinterpret_cast<HANDLE>(SendMessageA(control, STM_GETICON, 0, 0));
  if (!image) image = reinterpret_cast<HANDLE>(SendMessageA(control, BM_GETIMAGE, IMAGE_BITMAP, 0));
  if (!image) return false;
  const BYTE *data = nullptr;
  DWORD size = 0;
  bool icon = false;
  if (!bsuser::ImageBits(image, data, size, icon) || !data) return false;
  // The length is tested before the signature is compared, so short data is not read past its end.
  if (size >= 8 && memcmp(data, "\x89PNG", 4) == 0) return false;
  return DecodeDib(data, size, icon, out);
}

}  // namespace bsplatform
