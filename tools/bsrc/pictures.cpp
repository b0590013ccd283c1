// Reading .ico and .bmp files into icon images and bitmap bits, checking every offset and
// size against the file.
#include "tools/bsrc/compiler.h"

namespace bsrc {

namespace {

uint16_t U16(const std::vector<uint8_t> &b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t U32(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

bool ReadIconFile(const std::vector<uint8_t> &bytes, std::vector<IconImage> &images, std::string &error) {
  // ICONDIR: reserved (2) = 0, type (2) = 1, count (2); then count ICONDIRENTRYs of 16
  // bytes: width (1), height (1), colours (1), reserved (1), planes (2), bit count (2),
  // size (4), offset (4).
  if (bytes.size() < 6) return error = "the file is shorter than an icon header", false;
  if (U16(bytes, 0) != 0 || U16(bytes, 2) != 1) return error = "the file does not start with an icon header", false;
  size_t count = U16(bytes, 4);
  if (count == 0) return error = "the icon file holds no image", false;
  if (6 + 16 * count > bytes.size()) return error = "the icon directory runs past the end of the file", false;
  images.clear();
  for (size_t i = 0; i < count; ++i) {
    size_t e = 6 + 16 * i;
    IconImage img;
    img.width = bytes[e];
    img.height = bytes[e + 1];
    img.colorCount = bytes[e + 2];
    img.planes = U16(bytes, e + 4);
    img.bitCount = U16(bytes, e + 6);
    uint32_t size = U32(bytes, e + 8), offset = U32(bytes, e + 12);
    if (size == 0 || offset > bytes.size() || size > bytes.size() - offset)
      return error = "image " + std::to_string(i + 1) + " lies outside the file", false;
    img.data.assign(bytes.begin() + offset, bytes.begin() + offset + size);
    bool png = size >= 8 && img.data[0] == 0x89 && img.data[1] == 'P' && img.data[2] == 'N' && img.data[3] == 'G';
    if (!png) {
      if (size < 40 || U32(img.data, 0) < 40)
        return error = "image " + std::to_string(i + 1) + " has no bitmap header", false;
      // The directory may leave planes and bit count 0: the bitmap header knows them.
      if (img.planes == 0) img.planes = U16(img.data, 12);
      if (img.bitCount == 0) img.bitCount = U16(img.data, 14);
    }
    if (img.planes == 0) img.planes = 1;
    images.push_back(std::move(img));
  }
  return true;
}

bool ReadBitmapFile(const std::vector<uint8_t> &bytes, Bitmap &bitmap, std::string &error) {
  // BITMAPFILEHEADER: "BM" (2), file size (4), reserved (4), offset of the bits (4); then
  // the info header (BITMAPCOREHEADER of 12 bytes, or BITMAPINFOHEADER of 40 or more).
  if (bytes.size() < 14 + 12) return error = "the file is shorter than a bitmap header", false;
  if (bytes[0] != 'B' || bytes[1] != 'M') return error = "the file does not start with \"BM\"", false;
  uint32_t bitsOffset = U32(bytes, 10);
  uint32_t headerSize = U32(bytes, 14);
  if (headerSize != 12 && headerSize < 40) return error = "unknown bitmap header size " + std::to_string(headerSize), false;
  if (14 + static_cast<size_t>(headerSize) > bytes.size()) return error = "the bitmap header runs past the end of the file", false;
  size_t colors;
  size_t entrySize;
  if (headerSize == 12) {
    bitmap.width = U16(bytes, 18);
    bitmap.height = static_cast<int16_t>(U16(bytes, 20));
    bitmap.bitCount = U16(bytes, 24);
    colors = bitmap.bitCount <= 8 ? (size_t{1} << bitmap.bitCount) : 0;
    entrySize = 3;
  } else {
    bitmap.width = static_cast<int32_t>(U32(bytes, 18));
    bitmap.height = static_cast<int32_t>(U32(bytes, 22));
    bitmap.bitCount = U16(bytes, 28);
    uint32_t compression = U32(bytes, 30);
    uint32_t used = U32(bytes, 46);
    colors = used ? used : (bitmap.bitCount <= 8 ? (size_t{1} << bitmap.bitCount) : 0);
    entrySize = 4;
    if (compression == 3 && headerSize == 40) colors += 3;  // BI_BITFIELDS masks follow the header
  }
  if (bitmap.width <= 0 || bitmap.height == 0) return error = "the bitmap has no pixels", false;
  if (bitmap.bitCount != 1 && bitmap.bitCount != 4 && bitmap.bitCount != 8 && bitmap.bitCount != 16 &&
      bitmap.bitCount != 24 && bitmap.bitCount != 32)
    return error = "unsupported bit count " + std::to_string(bitmap.bitCount), false;
  size_t tableEnd = 14 + headerSize + colors * entrySize;
  if (tableEnd > bytes.size()) return error = "the colour table runs past the end of the file", false;
  if (bitsOffset < tableEnd || bitsOffset > bytes.size()) return error = "the offset of the bits is not valid", false;
  // Win32 keeps the bits right after the colour table: drop any gap the file left.
  bitmap.data.assign(bytes.begin() + 14, bytes.begin() + static_cast<std::ptrdiff_t>(tableEnd));
  bitmap.data.insert(bitmap.data.end(), bytes.begin() + bitsOffset, bytes.end());
  int64_t rows = bitmap.height < 0 ? -static_cast<int64_t>(bitmap.height) : bitmap.height;
  uint64_t stride = ((static_cast<uint64_t>(bitmap.width) * bitmap.bitCount + 31) / 32) * 4;
  uint32_t compression = headerSize >= 40 ? U32(bytes, 30) : 0;
  if ((compression == 0 || compression == 3) && stride * static_cast<uint64_t>(rows) > bytes.size() - bitsOffset)
    return error = "the file holds fewer bits than its size needs", false;
  return true;
}

}  // namespace bsrc
