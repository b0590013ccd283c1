// zipengine: a command-line front end over dunzip and dzip.
//
// zipengine: a command-line front end over dunzip and dzip for scripts, interop tests and
// benchmarks. Its exit status is the library's return code; messages go to stderr.
#include "engine/tools/zipengine.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynazip.h"

// Stand-ins while the writing half is not linked in; its own definitions replace these.
__attribute__((weak)) int ZipEngineWriteCommand(int, char **) {
  // main hands back any status that is not negative, so this one ends the program. A -1 would make
  // main go on to report an unknown command.
  std::fprintf(stderr, "zipengine: writing commands are not available in this build\n");
  return DZ_ERR_PARAM;
}
__attribute__((weak)) const char *ZipEngineWriteUsage() { return ""; }

namespace {
volatile sig_atomic_t g_interrupt = 0;  // the signal that came, 0 while none did
void OnInterrupt(int sig) { g_interrupt = sig; }
}  // namespace

void StopOnInterrupt() {
#if defined(_WIN32)
  // The C runtime's signal() puts the default back as it calls the handler.
  for (int sig : {SIGINT, SIGTERM})
    if (signal(sig, OnInterrupt) == SIG_IGN) signal(sig, SIG_IGN);
#else
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction now;
    // A signal the shell has the program ignore (a background job's Ctrl+C) stays ignored.
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
  }
#endif
}

int CALLBACK InterruptCallback(LPCSTR text, int position, void *printing) {
  if (printing) std::fprintf(stderr, "%3d%% %s\n", position, text);
  return g_interrupt != 0;
}

void EndIfInterrupted(int code) {
  if (!g_interrupt || code != DZ_ERR_ABORTED) return;
  std::fprintf(stderr, "zipengine: stopped\n");
#ifdef _WIN32
  // The C runtime's own end for a raised SIGINT is exit status 3, which says "out of
  // memory" here: the status a console program stopped by Ctrl+C has instead.
  std::fflush(nullptr);
  ExitProcess(STATUS_CONTROL_C_EXIT);
#else
  signal(g_interrupt, SIG_DFL);
  raise(g_interrupt);
#endif
}

namespace {

const char kUsage[] =
    "usage: zipengine list ARCHIVE\n"
    "       zipengine extract ARCHIVE DEST [PATTERN...] [--index N] [--overwrite]\n"
    "                 [--freshen | --update | --test] [--no-recurse] [--no-dirs]\n"
    "                 [--junk-paths] [--password P]\n"
    "       zipengine --help\n"
    "\n"
    "list     one line per member: index, size, compressed size, method, CRC-32 (8 hex\n"
    "         digits), attributes (hex: 10 folder, 01 read-only, 02 hidden, 04 system,\n"
    "         20 archive, 8000 encrypted), date (DD-Mon-YY HH:MM, local time), path.\n"
    "         In the path, control characters are escaped so that every member is one\n"
    "         line: \\\\ for a backslash, \\n \\t \\r, \\xHH for other bytes below 0x20\n"
    "         and 0x7F, \\u0080 to \\u009F for the C1 controls.\n"
    "         The index is the member's exact position, usable with --index.\n"
    "extract  extracts the members matching the PATTERNs (DOS wildcards * and ?, \"*.*\"\n"
    "         matches every name, case ignored; \\ or / separate levels) into DEST, which\n"
    "         is created as needed; without PATTERN and --index, every member.\n"
    "         With recurse (the default), wildcards cross folder levels and a pattern\n"
    "         without a separator matches the last level of a path at any depth\n"
    "         (\"*.txt\" finds d/e/x.txt); with --no-recurse a pattern is matched against\n"
    "         the whole path level by level, so \"*.txt\" finds only root members.\n"
    "         A PATTERN holding a space is taken as one member's name, literally (no\n"
    "         wildcards; a trailing \\* or /* still means the folder and all below it).\n"
    "         A member whose path below DEST (DEST included) would pass 4,095 bytes or\n"
    "         128 folder levels is refused. A path longer than 259 bytes is listed cut,\n"
    "         ending in \"\xE2\x80\xA6\", and extracted only with --index.\n"
    "  --index N     only the member at position N (as list prints it)\n"
    "  --overwrite   replace existing files (otherwise they are kept)\n"
    "  --freshen     only replace existing files older than their members\n"
    "  --update      like --freshen, and also extract files that do not exist\n"
    "  --test        decompress and check every CRC-32; write nothing\n"
    "  --no-dirs     directory entries create no folders\n"
    "  --junk-paths  every file straight into DEST, without its folders\n"
    "  --password P  decryption password. Safer: set ZIPENGINE_PASSWORD in the\n"
    "                environment instead, which other users cannot read from the\n"
    "                process list; it is used when --password is not given.\n"
    "\n"
    "Exit status: the library's return code (0 success, 1 members skipped, 2 not a ZIP\n"
    "archive or damaged directory, 3 out of memory, 4 cannot open, 5 reading failed,\n"
    "6 writing failed (a full disk, say), 7 a file or folder cannot be created,\n"
    "8 CRC or size error, 9 unsupported method, 10 stopped, 11 nothing matched,\n"
    "13 unsafe member name refused, 15 truncated archive, 16 internal failure,\n"
    "17 ambiguous archive (its end records describe two directories),\n"
    "44 wrong or missing password; 12 for a bad command line).\n"
    "Ctrl+C or SIGTERM stops the work at the library's next report and takes back what\n"
    "was half made (a member's file, a new archive); a second one ends it at once.\n"
    "Environment: BSENGINE_THREADS=N limits extraction and testing to N threads;\n"
    "BSENGINE_INFLATER=zlib inflates every member with zlib, =libdeflate members up to\n"
    "16 MiB with libdeflate (for measurements; ISA-L is the default);\n"
    "BSENGINE_ZSTD=stream streams every Zstandard member (by default one of up to\n"
    "40 MiB of data and output is decoded whole in memory).\n";

// Messages go to stderr, so that stdout holds nothing but the listing. The overwrite question is
// answered no without waiting for input, which lets scripts run unattended; --overwrite is the way
// to replace files.
int CALLBACK PrintMessage(UINT kind, UINT, UINT, UINT, LPSTR text, LPSTR, UINT) {
  if (kind == DZ_MSG_OVERWRITE) {
    std::fprintf(stderr, "zipengine: %s no (use --overwrite to replace existing files)\n", text);
    return DZ_ANSWER_NO;
  }
  std::fprintf(stderr, "zipengine: %s\n", text);
  return DZ_MSG_HANDLED;
}

// Zeroing first leaves every flag and pointer not set below switched off. The index set here stays
// in force when Extract gets neither --index nor patterns, the case in which every member is
// extracted. The archive name is stored as a pointer, so it must outlive the request.
UNZIPREQUEST NewRequest(DWORD function, char *archive) {
  UNZIPREQUEST r;
  std::memset(&r, 0, sizeof r);
  r.structSize = DZ_UNZIPREQUEST_SIZE;
  r.function = function;
  r.lpszZIPFile = archive;
  r.index = 0xFFFFFFFFu;
  r.overWriteFlag = 0;
  r.recurseFlag = 1;
  r.lpMessageDisplay = PrintMessage;
  return r;
}

// Writes v right-aligned in width columns at p; returns the end (snprintf is most of a
// long listing's time).
char *PutNumber(char *p, unsigned long long v, int width) {
  // Digits are built backwards from the end of buf. The 24 bytes hold the 20 digits of the largest
  // 64-bit value, and width must not exceed 24 either, as the padding goes into the same buffer.
  char buf[24];
  char *end = buf + sizeof buf, *q = end;
  // A do loop, so that 0 still gives one digit. With v = 305 and width 6 the result is three
  // spaces and "305"; a number wider than its column is written in full.
  do {
    *--q = char('0' + v % 10);
    v /= 10;
  } while (v);
  while (end - q < width) *--q = ' ';
  size_t n = size_t(end - q);
  std::memcpy(p, q, n);
  return p + n;
}

// Takes the highest four bits first, shifting by 28 down to 0, so leading zeros stay: 0x20 gives
// "00000020". No NUL is written; the Put functions return the end for the next one to go on from.
char *PutHex8(char *p, unsigned long v) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; i++) p[i] = kHex[(v >> (28 - 4 * i)) & 0xF];
  return p + 8;
}

// Copies the NUL-terminated text of at most cap bytes, padded with spaces to width.
char *PutPadded(char *p, const char *text, size_t cap, size_t width) {
  // cap bounds the read, for fixed fields that might lack a NUL, while width is only a minimum:
  // "deflate64" has nine characters and pushes the rest of its line one column past the usual
  // place.
  size_t n = strnlen(text, cap);
  std::memcpy(p, text, n);
  p += n;
  if (n < width) {
    std::memset(p, ' ', width - n);
    p += width - n;
  }
  return p;
}

// Copies a member path with its control characters escaped, so that no name can forge a
// listing line or drive the terminal: "\\" for a backslash, "\\n", "\\t", "\\r", "\\xHH"
// for other bytes below 0x20 and 0x7F, "\\u0080".."\\u009F" for the C1 controls.
char *PutEscapedPath(char *p, const char *text, size_t cap) {
  // One byte grows to four at most (\xHH), and a two-byte C1 control to six, so the output needs
  // up to four times the input. List sizes its lines by this, and a longer escape would need a
  // larger kLine there.
  static const char kHex[] = "0123456789ABCDEF";
  const size_t n = strnlen(text, cap);
  for (size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The backslash itself is doubled, otherwise a name holding the two characters \n would look
    // the same as an escaped line feed.
    if (c == '\\') {
      *p++ = '\\';
      *p++ = '\\';
    } else if (c == '\n' || c == '\t' || c == '\r') {
      *p++ = '\\';
      *p++ = c == '\n' ? 'n' : c == '\t' ? 't' : 'r';
    } else if (c < 0x20 || c == 0x7F) {
      *p++ = '\\';
      *p++ = 'x';
      *p++ = kHex[c >> 4];
      *p++ = kHex[c & 15];
    } else if (c == 0xC2 && i + 1 < n && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      const unsigned char d = static_cast<unsigned char>(text[++i]);
      std::memcpy(p, "\\u00", 4);
      p += 4;
      *p++ = kHex[d >> 4];
      *p++ = kHex[d & 15];
    } else {
      *p++ = char(c);
    }
  }
  return p;
}

// Null tells List to print the number instead, so an unlisted method still shows up.
const char *MethodText(unsigned m) {
  switch (m) {
  case 0: return "stored";
  case 8: return "deflated";
  case 9: return "deflate64";
  case 12: return "bzip2";
  case 14: return "lzma";
  case 93: return "zstd";
  default: return nullptr;
  }
}

int List(char *archive) {
  UNZIPREQUEST r = NewRequest(DUNZIP_COUNT, archive);
  int code = dunzip(&r);
  if (code != DZ_OK) return code;
  DWORD count = r.returnCount;
  MEMBERINFO info;
  UNZIPREQUEST l = NewRequest(DUNZIP_NEXT_INFO, archive);
  l.lpMemberInfo = &info;
  // One line is at most 6+1+12+1+12+1+16+1+8+1+8+1+16+1+4*260+1 bytes (a 64-bit index is
  // wider, 20 digits; an escaped path up to four times its bytes); lines gather in a buffer
  // written out when it is nearly full.
  constexpr size_t kOut = 64 << 10, kLine = 1280;
  std::unique_ptr<char[]> buf(new char[kOut]);
  char *p = buf.get();
  auto flush = [&]() {
    std::fwrite(buf.get(), 1, size_t(p - buf.get()), stdout);
    p = buf.get();
  };
  for (DWORD i = 0; i < count; i++) {
    code = dunzip(&l);
    if (code != DZ_OK) {
      flush();
      return code;
    }
    const char *method = MethodText(info.wMethod);
    char methodBuf[16];
    if (!method) {
      std::snprintf(methodBuf, sizeof methodBuf, "method%u", unsigned(info.wMethod));
      method = methodBuf;
    }
    // index, size, compressed size, method, CRC-32, attributes, date, path
    p = PutNumber(p, DWORD(info.dwIndex) & ~DZ_EXACT_INDEX, 6);
    *p++ = ' ';
    p = PutNumber(p, info.ullOriginalSize, 12);
    *p++ = ' ';
    p = PutNumber(p, info.ullCompressedSize, 12);
    *p++ = ' ';
    p = PutPadded(p, method, sizeof methodBuf, 8);
    *p++ = ' ';
    p = PutHex8(p, DWORD(info.dwCrc32));
    *p++ = ' ';
    p = PutHex8(p, DWORD(info.dwAttributes));
    *p++ = ' ';
    p = PutPadded(p, info.szDateTime, sizeof info.szDateTime, 15);
    *p++ = ' ';
    p = PutEscapedPath(p, info.szFileName, sizeof info.szFileName);
    *p++ = '\n';
    if (size_t(p - buf.get()) > kOut - kLine) flush();
  }
  flush();
  return DZ_OK;
}

int Extract(int argc, char **argv) {
  if (argc < 4) {
    std::fputs(kUsage, stderr);
    return DZ_ERR_PARAM;
  }
  UNZIPREQUEST r = NewRequest(DUNZIP_EXTRACT, argv[2]);
  r.lpszDestination = argv[3];
  r.dwPathLimit = 4095;  // the documented bound (the usual PATH_MAX, less its NUL)
  std::string filespec;
  const char *password = nullptr;
  bool haveIndex = false;
  for (int i = 4; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> const char * {
      if (i + 1 >= argc) return nullptr;
      return argv[++i];
    };
    if (a == "--index") {
      const char *v = value();
      char *end = nullptr;
      unsigned long n = v ? std::strtoul(v, &end, 10) : 0;
      if (!v || *end || n > 0x7FFFFFFFul) {
        std::fprintf(stderr, "zipengine: --index needs a member position\n");
        return DZ_ERR_PARAM;
      }
      r.index = DZ_EXACT_INDEX | DWORD(n);
      haveIndex = true;
    } else if (a == "--overwrite") {
      r.overWriteFlag = 1;
    } else if (a == "--freshen") {
      r.freshenFlag = 1;
    } else if (a == "--update") {
      r.updateFlag = 1;
    } else if (a == "--test") {
      r.testFlag = 1;
    } else if (a == "--no-recurse") {
      r.recurseFlag = 0;
    } else if (a == "--no-dirs") {
      r.noDirectoryItemsFlag = 1;
    } else if (a == "--junk-paths") {
      r.junkPathsFlag = 1;
    } else if (a == "--password") {
      password = value();
      if (!password) {
        std::fprintf(stderr, "zipengine: --password needs a value\n");
        return DZ_ERR_PARAM;
      }
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::fprintf(stderr, "zipengine: unknown option %s\n", a.c_str());
      return DZ_ERR_PARAM;
    } else {
      // A pattern holding a space is quoted so that it survives the space-delimited list;
      // a quoted item is a member's name, matched literally.
      if (a.find('"') != std::string::npos) {
        std::fprintf(stderr, "zipengine: a pattern cannot hold a double quote\n");
        return DZ_ERR_PARAM;
      }
      const bool quote = a.find_first_of(" \t") != std::string::npos;
      if (!filespec.empty()) filespec += ' ';
      if (quote) filespec += '"';
      filespec += a;
      if (quote) filespec += '"';
    }
  }
  if ((r.freshenFlag != 0) + (r.updateFlag != 0) + (r.testFlag != 0) > 1) {
    std::fprintf(stderr, "zipengine: choose one of --freshen, --update and --test\n");
    return DZ_ERR_PARAM;
  }
  if (haveIndex && !filespec.empty()) {
    std::fprintf(stderr, "zipengine: give either --index or patterns\n");
    return DZ_ERR_PARAM;
  }
  if (!password) password = std::getenv("ZIPENGINE_PASSWORD");
  if (password) {
    r.decryptFlag = 1;
    r.lpszDecryptCode = const_cast<char *>(password);
  }
  if (!filespec.empty()) {
    r.lpszFilespec = filespec.data();
    r.index = 0;
  }
  r.lpPerFileProgress = InterruptCallback;
  r.lpOverallProgress = InterruptCallback;
  StopOnInterrupt();
  const int code = dunzip(&r);
  EndIfInterrupted(code);
  // The library says nothing of its own about a password (its caller asks again); say it.
  if (code == DZ_ERR_PASSWORD) std::fprintf(stderr, "zipengine: %s\n", DzErrorText(code));
  return code;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
      !std::strcmp(argv[1], "help")) {
    // The same text serves a request for help and a missing command, but only the first goes to
    // stdout with status 0; the second is an error on stderr.
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    const char *w = ZipEngineWriteUsage();
    if (w && *w) std::fprintf(argc < 2 ? stderr : stdout, "\n%s", w);
    return argc < 2 ? DZ_ERR_PARAM : 0;
  }
  std::string cmd = argv[1];
  if (cmd == "list") {
    if (argc != 3) {
      std::fputs(kUsage, stderr);
      return DZ_ERR_PARAM;
    }
    return List(argv[2]);
  }
  if (cmd == "extract") return Extract(argc, argv);
  if (cmd == "add" || cmd == "update" || cmd == "freshen" || cmd == "delete") {
    int code = ZipEngineWriteCommand(argc, argv);
    // A negative result means the writing half does not know the command, and control falls
    // through to the message below. Anything else, 0 included, is the exit status.
    if (code >= 0) return code;
  }
  std::fprintf(stderr, "zipengine: unknown command %s (see zipengine --help)\n", argv[1]);
  return DZ_ERR_PARAM;
}
