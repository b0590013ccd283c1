// dunzip: counting, listing, extracting and testing members.
//
// Function 1 leaves the number of central-directory entries in returnCount.
// Function 2 fills lpMemberInfo with the member at dwListNext and advances it; a fresh
// record (dwListNext 0) starts at the first member, the same record goes on with the next
// and reports DZ_ERR_NO_MORE after the last. The record keeps the snapshot of the
// directory it started from (dwListSnapshot), so a listing stays consistent and costs one
// parse however long it is.
// Function 8 chooses, in this order: the members matching lpszFilespec (pattern rules in
// pattern.h, recurseFlag deciding the depth; a pattern list that is given but names nothing
// is DZ_ERR_NO_MATCH, never a member by index); without a pattern list, the member at index
// (a wIndex, or DZ_EXACT_INDEX | position as dwIndex reports it; see dynazip.h); else
// every member.
// With testFlag nothing is written and no destination is needed.
// Every call reads the archive through the directory cache (reader_cache.h): the
// directory is parsed once per archive version.
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/dynazip.h"
#include "engine/extract.h"
#include "engine/messages.h"
#include "engine/osfs.h"
#include "engine/pattern.h"
#include "engine/reader_cache.h"

namespace dz {
namespace {

int Fail(const UNZIPREQUEST *r, int code, const std::string &text) {
  ReportMessage(r->lpMessageDisplay, DZ_MSG_ERROR, text.c_str(), kMessageTitle);
  return code;
}

// Texts about the whole archive carry the library's name, as the caller's rebranding
// expects.
std::string ArchiveText(const char *path, const std::string &what) {
  return std::string("DynaZIP: archive ") + path + ": " + what;
}

int Open(const UNZIPREQUEST *r, OpenArchive &a) {
  if (!r->lpszZIPFile || !*r->lpszZIPFile) return Fail(r, DZ_ERR_PARAM, "No archive was named");
  std::string message;
  int code = OpenArchiveCached(r->lpszZIPFile, a, message);
  if (code != DZ_OK && a.failureKnown) return code;  // reported when this version first failed
  if (code != DZ_OK) return Fail(r, code, ArchiveText(r->lpszZIPFile, message));
  return DZ_OK;
}

// Copies at most cap - 1 bytes of UTF-8 text, never splitting a character.
void CopyText(char *out, size_t cap, std::string_view text) {
  size_t n = std::min(text.size(), cap - 1);
  while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80) n--;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The longest path a listing shows whole; a longer one is listed cut, with kCutMark at its
// end, and is extracted only by its exact index (never by a pattern that might have matched
// only its cut form, nor by "every member"), so that no file appears on disk under a name
// that no listing showed.
constexpr size_t kListedPathMax = sizeof(MEMBERINFO::szFileName) - 1;
constexpr char kCutMark[] = "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS

bool ListedCut(const Directory &dir, const Entry &e) { return dir.Name(e).size() > kListedPathMax; }

void FillMemberInfo(const Directory &dir, uint32_t pos, MEMBERINFO *mi) {
  const Entry &e = dir.entries[pos];
  // Every field is written; the path's bytes after its NUL are left as they were (a
  // listing fills the buffer 100,000 times; zeroing the whole of it each time shows).
  std::memset(mi, 0, offsetof(MEMBERINFO, szFileName));
  std::memset(reinterpret_cast<char *>(mi) + offsetof(MEMBERINFO, ftLastWrite), 0, sizeof(FILETIME));
  // Packed at an even offset: written by copy.
  std::memcpy(reinterpret_cast<char *>(mi) + offsetof(MEMBERINFO, ullOriginalSize), &e.size, sizeof e.size);
  std::memcpy(reinterpret_cast<char *>(mi) + offsetof(MEMBERINFO, ullCompressedSize), &e.compSize, sizeof e.compSize);
  mi->wIndex = WORD(pos < 0xFFFE ? pos : 0xFFFE);
  mi->dwIndex = DZ_EXACT_INDEX | pos;
  mi->dwOriginalSize = e.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(e.size);
  mi->dwCompressedSize = e.compSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(e.compSize);
  mi->wMethod = DataMethod(e); // below the encryption for WinZip AES
  mi->dwCrc32 = e.crc;
  FormatDateText(e.mtime, mi->szDateTime);
  // 100-ns steps since 1601; the Unix epoch lies 11,644,473,600 s after it.
  if (e.mtime >= -11644473600LL) {
    uint64_t ticks = uint64_t(e.mtime + 11644473600LL) * 10000000u;
    FILETIME ft;  // the record packs it at an even offset: written by copy
    ft.dwLowDateTime = DWORD(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = DWORD(ticks >> 32);
    std::memcpy(reinterpret_cast<char *>(mi) + offsetof(MEMBERINFO, ftLastWrite), &ft, sizeof ft);
  }
  if (ListedCut(dir, e)) {
    CopyText(mi->szFileName, sizeof mi->szFileName - (sizeof kCutMark - 1), dir.Name(e));
    std::strcat(mi->szFileName, kCutMark);
  } else {
    CopyText(mi->szFileName, sizeof mi->szFileName, dir.Name(e));
  }
  mi->dwAttributes = e.attributes;
}

int Count(UNZIPREQUEST *r) {
  OpenArchive a;
  int code = Open(r, a);
  if (code != DZ_OK) return code;
  size_t n = a.dir->entries.size();
  r->returnCount = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(n);
  return DZ_OK;
}

int NextInfo(UNZIPREQUEST *r) {
  if (!r->lpMemberInfo) return Fail(r, DZ_ERR_PARAM, "No member information buffer was given");
  std::shared_ptr<const Directory> dir = FindSnapshot(r->dwListSnapshot, r->lpszZIPFile);
  if (!dir) {
    OpenArchive a;
    int code = Open(r, a);
    if (code != DZ_OK) return code;
    dir = a.dir;
    r->dwListSnapshot = a.snapshot;
  }
  if (r->dwListNext >= dir->entries.size()) return DZ_ERR_NO_MORE;
  FillMemberInfo(*dir, r->dwListNext, r->lpMemberInfo);
  r->dwListNext++;
  return DZ_OK;
}

int Extract(UNZIPREQUEST *r) {
  OpenArchive a;
  int code = Open(r, a);
  if (code != DZ_OK) return code;
  const Directory &dir = *a.dir;

  ExtractOptions o;
  o.test = r->testFlag != 0;
  o.freshen = r->freshenFlag != 0;
  o.update = r->updateFlag != 0 && !o.freshen;
  o.overwrite = r->overWriteFlag != 0 || r->wOverwriteAll != 0;
  o.noDirectories = r->noDirectoryItemsFlag != 0;
  o.junkPaths = r->junkPathsFlag != 0;
  o.hasPassword = r->decryptFlag != 0 && r->lpszDecryptCode;
  if (o.hasPassword) o.password = r->lpszDecryptCode;
  o.messages = r->lpMessageDisplay;
  o.perFile = r->lpPerFileProgress;
  o.perFileContext = r->pPerFileContext;
  o.overall = r->lpOverallProgress;
  o.overallContext = r->pOverallContext;
  if (!o.test) {
    if (!r->lpszDestination || !*r->lpszDestination) return Fail(r, DZ_ERR_PARAM, "No destination was given");
    if (!NativePath(r->lpszDestination, o.destination))
      return Fail(r, DZ_ERR_CREATE, std::string("The destination ") + r->lpszDestination + " cannot be reached");
    while (o.destination.size() > 1 && o.destination.back() == '/') o.destination.pop_back();
    o.destinationLength = std::strlen(r->lpszDestination);
    while (o.destinationLength > 1 && (r->lpszDestination[o.destinationLength - 1] == '\\' ||
                                       r->lpszDestination[o.destinationLength - 1] == '/'))
      o.destinationLength--;
    o.pathLimit = r->dwPathLimit ? r->dwPathLimit : MAX_PATH - 1;
  }

  std::vector<uint32_t> members;
  // A pattern list that is given but names nothing (the extract dialog's empty criteria)
  // chooses nothing: only a record without a pattern list asks for one member by index.
  const bool bySpec = r->lpszFilespec != nullptr;
  if (bySpec && SplitFileSpecItems(r->lpszFilespec).empty()) {
    ReportMessage(r->lpMessageDisplay, DZ_MSG_WARNING, "No file specification was given: nothing to extract",
                  kMessageTitle);
    return DZ_ERR_NO_MATCH;
  }
  if (bySpec) {
    std::vector<SpecItem> items = SplitFileSpecItems(r->lpszFilespec);
    bool recurse = r->recurseFlag != 0;
    std::string slashed;
    SettleQuotedItems(items, [&](const SpecItem &item) {
      for (const Entry &e : dir.entries)
        if (ItemSelects(item, MatchPath(dir.Name(e), e.isDirectory, slashed), recurse)) return true;
      return false;
    });
    for (uint32_t i = 0; i < dir.entries.size(); i++) {
      const std::string_view name = MatchPath(dir.Name(dir.entries[i]), dir.entries[i].isDirectory, slashed);
      if (AnyItemSelects(items, name, recurse)) members.push_back(i);
    }
    if (members.empty()) {
      std::string text = std::string("No member of ") + r->lpszZIPFile + " matches " + r->lpszFilespec;
      ReportMessage(r->lpMessageDisplay, DZ_MSG_WARNING, text.c_str(), kMessageTitle);
      return DZ_ERR_NO_MATCH;
    }
    o.fromPatterns = true;
  } else if (r->index != 0xFFFFFFFFu) {
    uint64_t pos;
    if (r->index & DZ_EXACT_INDEX) {
      pos = r->index & ~DZ_EXACT_INDEX;
    } else {
      pos = r->index;
      if (pos == 0xFFFE && dir.entries.size() > 0xFFFF)
        return Fail(r, DZ_ERR_PARAM,
                    "Member index 65534 is ambiguous in an archive of more than 65,535 members; "
                    "name the member by its exact index or its path");
    }
    if (pos >= dir.entries.size()) {
      char text[96];
      std::snprintf(text, sizeof text, "There is no member with index %llu", (unsigned long long)pos);
      return Fail(r, DZ_ERR_PARAM, text);
    }
    members.push_back(uint32_t(pos));
  } else {
    members.resize(dir.entries.size());
    for (uint32_t i = 0; i < members.size(); i++) members[i] = i;
  }
  // Members whose path a listing shows cut: by their exact index only.
  bool skipped = false;
  if (members.size() > 1 || bySpec || r->index == 0xFFFFFFFFu) {
    std::vector<uint32_t> kept;
    kept.reserve(members.size());
    for (uint32_t i : members) {
      if (!ListedCut(dir, dir.entries[i])) {
        kept.push_back(i);
        continue;
      }
      char listed[65];
      CopyText(listed, sizeof listed, dir.Name(dir.entries[i]));
      const std::string text = std::string(listed) + kCutMark + ": not extracted: its path is longer than a listing shows; "
                                        "extract it by its exact index";
      ReportMessage(r->lpMessageDisplay, DZ_MSG_WARNING, text.c_str(), kMessageTitle);
      skipped = true;
    }
    members.swap(kept);
  }
  code = members.empty() ? DZ_OK : ExtractMembers(*a.file, dir, members, o);
  return code == DZ_OK && skipped ? DZ_WARN_SKIPPED : code;
}

} // namespace
} // namespace dz

extern "C" DZ_API int WINAPI dunzip(LPUNZIPREQUEST r) try {
  if (!r) return DZ_ERR_PARAM;
  if (r->structSize != DZ_UNZIPREQUEST_SIZE && r->structSize != sizeof(UNZIPREQUEST))
    return DZ_ERR_PARAM; // not our record: nothing in it can be trusted, not even the callback
  switch (r->function) {
  case DUNZIP_COUNT: return dz::Count(r);
  case DUNZIP_NEXT_INFO: return dz::NextInfo(r);
  case DUNZIP_EXTRACT: return dz::Extract(r);
  default: return dz::Fail(r, DZ_ERR_PARAM, "Unknown unzip function " + std::to_string(r->function));
  }
} catch (const std::bad_alloc &) {
  return DZ_ERR_MEMORY;
} catch (...) {
  return DZ_ERR_INTERNAL; // nothing may cross the C boundary
}
