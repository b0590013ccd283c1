// Test helpers: a small ZIP writer that can produce every quirk and fault the reader must
// handle (it writes what it is told, not what is right), a byte-flipping helper, temporary
// folders and a recording message callback.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/dynazip.h"

namespace zt {

struct Member {
  std::string name;                 // stored bytes of the name
  std::string data;                 // uncompressed content
  uint16_t method = 8;              // 0 stored, 8 deflated; anything else stores data as given
  uint16_t flags = 0;               // extra general-purpose flags (bit 11 ...)
  bool descriptor = false;          // sizes and CRC in a data descriptor after the data
  std::string password;             // traditional encryption when not empty
  uint16_t madeBy = (3 << 8) | 30;  // Unix host
  uint32_t externalAttr = 0100644u << 16;
  std::string centralExtra;         // extra field bytes in the central header
  std::string localExtra;           // extra field bytes in the local header
  std::optional<std::string> localName;  // a different name in the local header
  std::optional<uint16_t> localMethod;   // a different method in the local header
  bool zip64 = false;               // sizes and offset through the ZIP64 extra field
  uint16_t dosTime = (11 << 11) | (5 << 5) | 20;   // 11:05:40
  uint16_t dosDate = (46 << 9) | (12 << 5) | 18;   // 2026-12-18
  std::optional<uint32_t> crc;      // a wrong CRC-32 in both headers
  std::optional<uint64_t> centralSize;  // a wrong uncompressed size in the central header
  std::optional<uint64_t> offset;   // the central header points here instead
  std::optional<std::string> stored;  // the data's bytes as stored (compressed by the test,
                                      // and encrypted for WinZip AES); CRC-32 and size
                                      // still come from data
};

struct Options {
  std::string comment;
  std::string prepend;              // bytes before the archive (offsets stay unshifted)
  std::string append;               // bytes after the end record
  bool zip64End = false;            // ZIP64 end record and locator
  std::optional<uint64_t> declaredCount;  // a wrong member count in the end record
};

struct Built {
  std::string bytes;
  std::vector<uint64_t> localOffsets;  // where each local header starts
  uint64_t cdOffset = 0;               // where the central directory starts
  uint64_t endOffset = 0;              // where the end record starts
};

Built Build(const std::vector<Member> &members, const Options &options = {});

// Raw deflate of a text (zlib, level 6).
std::string Deflate(const std::string &data);

// The bytes with the given positions XOR-ed by mask.
std::string Flip(std::string bytes, const std::vector<uint64_t> &positions, uint8_t mask = 0xFF);

// Extended timestamp extra field (0x5455) with the modification time only.
std::string TimestampExtra(uint32_t mtime);
// Unicode Path extra field (0x7075) for a stored name.
std::string UnicodePathExtra(const std::string &storedName, const std::string &utf8, bool rightCrc = true);

// A fresh folder below the test temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string &Posix() const { return posix_; }
  std::string Win32() const;            // the same folder as a Win32 path
  std::string PathOf(const std::string &rel) const { return posix_ + "/" + rel; }
  std::string Win32Of(const std::string &rel) const;
  void Write(const std::string &rel, const std::string &bytes) const;

 private:
  std::string posix_;
};

std::string ReadFileBytes(const std::string &posixPath);
bool Exists(const std::string &posixPath);
// Every regular file and folder below root, "dir/" for folders, sorted.
std::vector<std::string> Tree(const std::string &root);

// Records every message the library reports and answers overwrite questions.
struct Recorder {
  struct Msg {
    UINT kind;
    std::string text;
  };
  std::vector<Msg> messages;
  int overwriteAnswer = DZ_ANSWER_NO;
  int Count(UINT kind) const;
  bool Saw(const std::string &part) const;
  std::string All() const;
};

// An unzip record like the system prepares it (template values), with the recorder as
// message callback. The recorder is found through a thread-local pointer while the
// returned record is used on this thread.
UNZIPREQUEST Request(DWORD function, const std::string &archiveWin32, Recorder &rec);

// Runs function 8 with the options below (string storage kept inside).
struct Extraction {
  std::string archive;       // Win32 path
  std::string destination;   // Win32 path
  std::string filespec;          // empty: by index
  DWORD index = 0xFFFFFFFFu;
  bool overwrite = false, freshen = false, update = false, test = false;
  bool recurse = true, noDirs = false, junkPaths = false;
  std::optional<std::string> password;
};
int Extract(const Extraction &x, Recorder &rec);

// An archive built from members, written into a temporary folder of its own.
struct ArchiveFixture {
  TempDir tmp;
  std::string archive;  // Win32 path
  explicit ArchiveFixture(const std::vector<Member> &members, const Options &o = {}) {
    tmp.Write("a.zip", Build(members, o).bytes);
    archive = tmp.Win32Of("a.zip");
  }
  // An extraction of the archive into dest below the folder.
  Extraction To(const std::string &dest) const {
    Extraction x;
    x.archive = archive;
    x.destination = tmp.Win32Of(dest);
    return x;
  }
  std::string Out(const std::string &rel) const { return tmp.PathOf(rel); }
};

// Member listing through functions 1 and 2.
std::vector<MEMBERINFO> List(const std::string &archiveWin32, Recorder &rec, int *code = nullptr);

}  // namespace zt
