// Test helpers: ZIP writer for crafted archives, temporary folders, message recorder.
#include "zipbuilder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bsplatform/convert.h"
#include "engine/zipcrypto.h"
#include "support/scratch.h"

namespace zt {

namespace {

// Writes crafted ZIP archives into a string and runs dunzip over them while keeping the messages
// it reports. Build appends the local records straight to the output and collects the central
// headers in a second string, which follows the last member; the end records then describe where
// that string landed. Extract and List both go through Request, which fills a record and points a
// thread-local variable at the caller's recorder. RecordMessage reads that variable, so Request
// must run before dunzip, on the same thread. The small helpers at the top append integers low
// byte first, as ZIP stores them.
void P16(std::string &s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}
void P32(std::string &s, uint32_t v) {
  P16(s, v & 0xFFFF);
  P16(s, v >> 16);
}
void P64(std::string &s, uint64_t v) {
  P32(s, uint32_t(v));
  P32(s, uint32_t(v >> 32));
}
uint32_t Crc(const std::string &s) {
  return uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(s.data()), uInt(s.size())));
}

}  // namespace

// Negative window bits make zlib leave out its own header and trailer, which is the form ZIP
// method 8 holds. The buffer is sized from deflateBound, so a single Z_FINISH call can complete
// the stream; total_out then cuts it to the real length.
std::string Deflate(const std::string &data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Positions past the end are ignored. A position listed twice is XOR-ed twice and so keeps its old
// value. With the default mask 0x50 becomes 0xAF.
std::string Flip(std::string bytes, const std::vector<uint64_t> &positions, uint8_t mask) {
  for (uint64_t p : positions)
    if (p < bytes.size()) bytes[p] = char(uint8_t(bytes[p]) ^ mask);
  return bytes;
}

std::string TimestampExtra(uint32_t mtime) {
  std::string s;
  P16(s, 0x5455);
  // Five payload bytes follow: a flag byte, whose bit 0 announces a modification time, and the
  // four-byte time.
  P16(s, 5);
  s.push_back(1);
  P32(s, mtime);
  return s;
}

std::string UnicodePathExtra(const std::string &storedName, const std::string &utf8, bool rightCrc) {
  std::string s;
  P16(s, 0x7075);
  P16(s, uint32_t(5 + utf8.size()));
  s.push_back(1);
  // The field carries the CRC-32 of the stored name so that a reader can tell whether the two
  // names still belong together. Flipping the lowest bit guarantees a mismatch.
  P32(s, Crc(storedName) ^ (rightCrc ? 0 : 1));
  s += utf8;
  return s;
}

Built Build(const std::vector<Member> &members, const Options &options) {
  Built b;
  std::string &out = b.bytes;
  std::string central;
  struct Info {
    uint64_t offset, comp, size;
    uint32_t crc;
  };
  std::vector<Info> infos;
  for (const Member &m : members) {
    Info info{};
    // Offsets written into the archive count from its own first byte, while the positions returned
    // in Built include the prepended bytes. With 10 bytes prepended, the first member has offset 0
    // here and 10 in localOffsets.
    info.offset = out.size();
    std::string comp = m.stored ? *m.stored : m.method == 8 ? Deflate(m.data) : m.data;
    info.crc = m.crc ? *m.crc : Crc(m.data);
    info.size = m.data.size();
    uint16_t flags = m.flags;
    if (m.descriptor) flags |= 8;
    if (!m.password.empty()) {
      flags |= 1;
      dz::ZipCrypto z(m.password.c_str());
      uint8_t header[12];
      // The last byte of the encryption header lets a reader check the password. It is the CRC's
      // top byte, or the time's high byte when the CRC comes only in the descriptor: the default
      // dosTime is 0x58B4, which gives 0x58.
      uint8_t check = m.descriptor ? uint8_t(m.dosTime >> 8) : uint8_t(info.crc >> 24);
      z.EncryptHeader(header, check);
      std::string enc(reinterpret_cast<char *>(header), 12);
      std::string body = comp;
      // Traditional encryption carries its keys from byte to byte, so the body must go through the
      // same z after the header.
      z.Encrypt(reinterpret_cast<uint8_t *>(body.data()), body.size());
      comp = enc + body;
    }
    // Taken after encryption, so the 12 header bytes count: 5 stored bytes become 17.
    info.comp = comp.size();
    std::string lname = m.localName ? *m.localName : m.name;
    std::string lextra = m.localExtra;
    if (m.zip64) {
      P16(lextra, 1);
      P16(lextra, 16);
      // The ZIP64 extra field puts the uncompressed size first, the reverse of the order in the
      // headers and the descriptor.
      P64(lextra, m.descriptor ? 0 : info.size);
      P64(lextra, m.descriptor ? 0 : info.comp);
    }
    b.localOffsets.push_back(out.size() + options.prepend.size());
    P32(out, 0x04034b50);
    P16(out, m.zip64 ? 45 : 20);
    P16(out, flags);
    P16(out, m.localMethod ? *m.localMethod : m.method);
    P16(out, m.dosTime);
    P16(out, m.dosDate);
    P32(out, m.descriptor ? 0 : info.crc);
    // All ones sends the reader to the ZIP64 extra field, and this wins over the zero that a
    // descriptor would otherwise put here.
    P32(out, m.zip64 ? 0xFFFFFFFFu : m.descriptor ? 0 : uint32_t(info.comp));
    P32(out, m.zip64 ? 0xFFFFFFFFu : m.descriptor ? 0 : uint32_t(info.size));
    P16(out, uint32_t(lname.size()));
    P16(out, uint32_t(lextra.size()));
    out += lname;
    out += lextra;
    out += comp;
    if (m.descriptor) {
      P32(out, 0x08074b50);
      P32(out, info.crc);
      if (m.zip64) {
        P64(out, info.comp);
        P64(out, info.size);
      } else {
        P32(out, uint32_t(info.comp));
        P32(out, uint32_t(info.size));
      }
    }
    // These overrides reach only the central header; the local header and descriptor keep the real
    // size, so the two can disagree.
    uint64_t size = m.centralSize ? *m.centralSize : info.size;
    uint64_t offset = m.offset ? *m.offset : info.offset;
    std::string cextra;
    if (m.zip64) {
      P16(cextra, 1);
      P16(cextra, 24);
      P64(cextra, size);
      P64(cextra, info.comp);
      P64(cextra, offset);
    }
    cextra += m.centralExtra;
    P32(central, 0x02014b50);
    P16(central, m.madeBy);
    P16(central, m.zip64 ? 45 : 20);
    P16(central, flags);
    P16(central, m.method);
    P16(central, m.dosTime);
    P16(central, m.dosDate);
    P32(central, info.crc);
    P32(central, m.zip64 ? 0xFFFFFFFFu : uint32_t(info.comp));
    P32(central, m.zip64 ? 0xFFFFFFFFu : uint32_t(size));
    P16(central, uint32_t(m.name.size()));
    P16(central, uint32_t(cextra.size()));
    // Comment length, starting disk and internal attributes.
    P16(central, 0);
    P16(central, 0);
    P16(central, 0);
    P32(central, m.externalAttr);
    P32(central, m.zip64 ? 0xFFFFFFFFu : uint32_t(offset));
    central += m.name;
    central += cextra;
    infos.push_back(info);
  }
  uint64_t cdOffset = out.size();
  b.cdOffset = cdOffset + options.prepend.size();
  out += central;
  uint64_t count = options.declaredCount ? *options.declaredCount : members.size();
  if (options.zip64End) {
    uint64_t z64 = out.size();
    P32(out, 0x06064b50);
    // The record's size leaves out its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    P64(out, 44);
    P16(out, 45);
    P16(out, 45);
    P32(out, 0);
    P32(out, 0);
    P64(out, count);
    P64(out, count);
    P64(out, central.size());
    P64(out, cdOffset);
    P32(out, 0x07064b50);
    P32(out, 0);
    P64(out, z64);
    P32(out, 1);
  }
  b.endOffset = out.size() + options.prepend.size();
  P32(out, 0x06054b50);
  P16(out, 0);
  P16(out, 0);
  // Without the ZIP64 record only the low 16 bits of the count fit, so 65537 is written as 1.
  uint32_t count16 = options.zip64End ? 0xFFFF : uint32_t(count & 0xFFFF);
  P16(out, count16);
  P16(out, count16);
  P32(out, options.zip64End ? 0xFFFFFFFFu : uint32_t(central.size()));
  P32(out, options.zip64End ? 0xFFFFFFFFu : uint32_t(cdOffset));
  P16(out, uint32_t(options.comment.size()));
  out += options.comment;
  out = options.prepend + out + options.append;
  return b;
}

TempDir::TempDir() {
  posix_ = bstest::MakeScratchFolder("engine");
}

TempDir::~TempDir() {
  // A folder without write or search permission would keep rm from emptying it, so the owner's
  // rights are restored first. A failed removal is ignored.
  std::string cmd = "chmod -R u+rwx '" + posix_ + "' 2>/dev/null; rm -rf '" + posix_ + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

std::string TempDir::Win32() const { return bsplatform::PosixToWin32Path(posix_); }
std::string TempDir::Win32Of(const std::string &rel) const { return bsplatform::PosixToWin32Path(PathOf(rel)); }

void TempDir::Write(const std::string &rel, const std::string &bytes) const {
  std::ofstream f(PathOf(rel), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty string, just as an empty file does; Exists tells
// them apart.
std::string ReadFileBytes(const std::string &posixPath) {
  std::ifstream f(posixPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool Exists(const std::string &posixPath) {
  struct stat st;
  return ::lstat(posixPath.c_str(), &st) == 0;
}

namespace {
// Paths are collected relative to root, with rel empty at the top: a/b.txt gives "a/" and
// "a/b.txt". A folder that cannot be opened is still listed by its parent, without contents.
void Walk(const std::string &root, const std::string &rel, std::vector<std::string> &out) {
  DIR *d = ::opendir((root + (rel.empty() ? "" : "/" + rel)).c_str());
  if (!d) return;
  while (dirent *ent = ::readdir(d)) {
    std::string n = ent->d_name;
    if (n == "." || n == "..") continue;
    std::string r = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    // Because links are not followed, a link to a folder is listed like a file and not entered,
    // which also rules out endless loops.
    if (::lstat((root + "/" + r).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out.push_back(r + "/");
      Walk(root, r, out);
    } else {
      out.push_back(r);
    }
  }
  ::closedir(d);
}
}  // namespace

std::vector<std::string> Tree(const std::string &root) {
  std::vector<std::string> out;
  Walk(root, "", out);
  std::sort(out.begin(), out.end());
  return out;
}

int Recorder::Count(UINT kind) const {
  return int(std::count_if(messages.begin(), messages.end(), [&](const Msg &m) { return m.kind == kind; }));
}

bool Recorder::Saw(const std::string &part) const {
  for (const Msg &m : messages)
    if (m.text.find(part) != std::string::npos) return true;
  return false;
}

std::string Recorder::All() const {
  std::string s;
  for (const Msg &m : messages) s += std::to_string(m.kind) + ": " + m.text + "\n";
  return s;
}

namespace {
// Stays set after a call, so the recorder must outlive any dunzip call made with the record.
thread_local Recorder *t_recorder = nullptr;

int CALLBACK RecordMessage(UINT kind, UINT, UINT, UINT, LPSTR text, LPSTR, UINT) {
  if (!t_recorder) return DZ_MSG_HANDLED;
  t_recorder->messages.push_back({kind, text});
  // The question is recorded before it is answered, so tests can count it too.
  if (kind == DZ_MSG_OVERWRITE) return t_recorder->overwriteAnswer;
  return DZ_MSG_HANDLED;
}
}  // namespace

UNZIPREQUEST Request(DWORD function, const std::string &archiveWin32, Recorder &rec) {
  // Backs lpszZIPFile after the return. The next Request on this thread overwrites it, so an
  // earlier record must not be used with a different archive after that.
  static thread_local std::string path;
  path = archiveWin32;
  t_recorder = &rec;
  UNZIPREQUEST r;
  std::memset(&r, 0, sizeof r);
  r.structSize = DZ_UNZIPREQUEST_SIZE;
  r.function = function;
  r.lpszZIPFile = path.data();
  r.index = 0xFFFFFFFFu;
  r.overWriteFlag = 1;
  r.lpMessageDisplay = RecordMessage;
  return r;
}

int Extract(const Extraction &x, Recorder &rec) {
  UNZIPREQUEST r = Request(DUNZIP_EXTRACT, x.archive, rec);
  // The record takes writable pointers, so these copies must live until dunzip returns.
  std::string dest = x.destination, filespec = x.filespec, password = x.password.value_or("");
  r.lpszDestination = dest.empty() ? nullptr : dest.data();
  r.lpszFilespec = filespec.empty() ? nullptr : filespec.data();
  // A filespec takes precedence: x.index is then ignored.
  r.index = filespec.empty() ? x.index : 0;
  r.overWriteFlag = x.overwrite;
  r.freshenFlag = x.freshen;
  r.updateFlag = x.update;
  r.testFlag = x.test;
  r.recurseFlag = x.recurse;
  r.noDirectoryItemsFlag = x.noDirs;
  r.junkPathsFlag = x.junkPaths;
  // A password that is set but empty still turns decryption on, unlike one that is not set.
  if (x.password) {
    r.decryptFlag = 1;
    r.lpszDecryptCode = password.data();
  }
  return dunzip(&r);
}

// The count comes from one request, then a second record is passed again for each member. On a
// failure the members read so far are returned, and only code tells that the list is cut short.
std::vector<MEMBERINFO> List(const std::string &archiveWin32, Recorder &rec, int *code) {
  std::vector<MEMBERINFO> out;
  UNZIPREQUEST c = Request(DUNZIP_COUNT, archiveWin32, rec);
  int rc = dunzip(&c);
  if (code) *code = rc;
  if (rc != DZ_OK) return out;
  MEMBERINFO info;
  UNZIPREQUEST l = Request(DUNZIP_NEXT_INFO, archiveWin32, rec);
  std::memset(&info, 0, sizeof info);
  l.lpMemberInfo = &info;
  for (DWORD i = 0; i < c.returnCount; i++) {
    rc = dunzip(&l);
    if (rc != DZ_OK) {
      if (code) *code = rc;
      return out;
    }
    // Copied out because the next call reuses info.
    out.push_back(info);
  }
  return out;
}

}  // namespace zt
