// FormatMessageA: message texts from a string or from the system's table, with inserts
// (%1 .. %99, each with an optional !printf form!), the escapes %n %0 %% %space %. %! and
// the line-width control; output to the caller's buffer or to a LocalAlloc'd one.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "printf.h"

using namespace bsplatform;

namespace {

struct SystemText {
  DWORD code;
  const char *text;
};

const SystemText kSystemTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
    {ERROR_CURRENT_DIRECTORY, "The directory cannot be removed."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_SEEK, "The drive cannot locate a specific area or track on the disk."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_BAD_NETPATH, "The network path was not found."},
    {ERROR_BAD_NET_NAME, "The network name cannot be found."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_CANNOT_MAKE, "The directory or file cannot be created."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_OPEN_FAILED, "The system cannot open the device or file specified."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_DISCARDED, "The segment is already discarded and cannot be locked."},
    {ERROR_NOT_LOCKED, "The segment is already unlocked."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
    {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_MR_MID_NOT_FOUND, "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {ERROR_ARITHMETIC_OVERFLOW, "Arithmetic result exceeded 32 bits."},
    {ERROR_OPERATION_ABORTED,
     "The I/O operation has been aborted because of either a thread exit or an application request."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_INVALID_FLAGS, "Invalid flags."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_REGISTRY_CORRUPT, "The configuration registry database is corrupt."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_PROCESS_ABORTED, "The process terminated unexpectedly."},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_DLL_INIT_FAILED, "A dynamic link library (DLL) initialization routine failed."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file."},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
    {DWORD(E_UNEXPECTED), "Catastrophic failure"},
    {DWORD(E_NOTIMPL), "Not implemented"},
    {DWORD(E_NOINTERFACE), "No such interface supported"},
    {DWORD(E_POINTER), "Invalid pointer"},
    {DWORD(E_ABORT), "Operation aborted"},
    {DWORD(E_FAIL), "Unspecified error"},
    {DWORD(CLASS_E_NOAGGREGATION), "Class does not support aggregation (or class object is remote)"},
    {DWORD(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class"},
    {DWORD(REGDB_E_CLASSNOTREG), "Class not registered"},
};

const char *SystemMessage(DWORD id) {
  // HRESULTs of Win32 errors share the error's text.
  if ((id & 0xFFFF0000u) == 0x80070000u) id &= 0xFFFF;
  for (const SystemText &t : kSystemTexts)
    if (t.code == id) return t.text;
  return nullptr;
}

struct Insert {
  int number;
  std::string form;  // the printf form between the '!'s ("s" when absent)
};

// Parses "%N" or "%N!form!" at s[i] == '%'; on success i is left after it.
bool ParseInsert(std::string_view s, size_t &i, Insert &ins) {
  size_t j = i + 1;
  if (j >= s.size() || s[j] < '1' || s[j] > '9') return false;
  int n = s[j++] - '0';
  if (j < s.size() && s[j] >= '0' && s[j] <= '9') n = n * 10 + (s[j++] - '0');
  ins.number = n;
  ins.form = "s";
  if (j < s.size() && s[j] == '!') {
    size_t end = s.find('!', j + 1);
    if (end == std::string_view::npos) return false;
    ins.form = std::string(s.substr(j + 1, end - j - 1));
    j = end + 1;
  }
  i = j;
  return true;
}

// The arguments as numbered slots, whatever their source.
class SlotArgs : public kernel::ArgSource {
 public:
  SlotArgs(const std::vector<ULONG_PTR> &slots, size_t first) : slots_(slots), next_(first) {}
  long long Int32() override { return (long long)(int32_t)Take(); }
  long long Int64() override { return (long long)Take(); }
  const void *Pointer() override { return reinterpret_cast<const void *>(Take()); }
  bool overrun() const { return overrun_; }

 private:
  ULONG_PTR Take() {
    if (next_ >= slots_.size()) {
      overrun_ = true;
      return 0;
    }
    return slots_[next_++];
  }
  const std::vector<ULONG_PTR> &slots_;
  size_t next_;
  bool overrun_ = false;
};

// The kind of each argument slot, from the forms that use it, for reading a va_list.
enum class Kind { Int, Int64, Pointer };

void NoteKinds(const Insert &ins, std::map<int, Kind> &kinds) {
  kernel::Conversion c;
  size_t k = 0;
  std::string_view form(ins.form);
  if (!kernel::ParseConversion(form, k, c)) return;
  int slot = ins.number;
  if (c.width == -2) kinds[slot++] = Kind::Int;
  if (c.precision == -2) kinds[slot++] = Kind::Int;
  Kind kind = Kind::Int;
  if (c.type == 's' || c.type == 'S' || c.type == 'p')
    kind = Kind::Pointer;
  else if (c.size == 'L' || c.size == 'P')
    kind = Kind::Int64;
  kinds[slot] = kind;
}

// Breaks lines longer than width characters, at the last space that keeps the line
// within the width (or inside a word longer than the width); hard breaks start a new line.
std::string WrapLines(const std::string &text, DWORD width) {
  std::string out;
  size_t lineStart = 0;  // in out
  size_t lastSpace = std::string::npos;
  size_t column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\r\n";
      ++i;
      lineStart = out.size();
      lastSpace = std::string::npos;
      column = 0;
      continue;
    }
    bool startsChar = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (startsChar && column == width) {
      if (c == ' ') {
        out += "\r\n";
        lineStart = out.size();
        lastSpace = std::string::npos;
        column = 0;
        continue;
      }
      if (lastSpace != std::string::npos) {
        std::string rest = out.substr(lastSpace + 1);
        out.resize(lastSpace);
        out += "\r\n";
        lineStart = out.size();
        out += rest;
      } else {
        out += "\r\n";
        lineStart = out.size();
      }
      lastSpace = std::string::npos;
      column = 0;
      for (size_t k = lineStart; k < out.size(); ++k)
        if ((static_cast<unsigned char>(out[k]) & 0xC0) != 0x80) ++column;
    }
    if (c == ' ') lastSpace = out.size();
    out += c;
    if (startsChar) ++column;
  }
  return out;
}

// The message text the flags name, or none with the error to report.
const char *MessageSource(DWORD flags, LPCVOID source, DWORD id, DWORD &error) {
  error = ERROR_INVALID_PARAMETER;
  if (flags & FORMAT_MESSAGE_FROM_STRING) return static_cast<const char *>(source);
  if (!(flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM))) return nullptr;
  // Modules carry no message tables here; the system table answers when asked.
  const char *text = (flags & FORMAT_MESSAGE_FROM_SYSTEM) ? SystemMessage(id) : nullptr;
  if (text == nullptr) error = (flags & FORMAT_MESSAGE_FROM_SYSTEM) ? ERROR_MR_MID_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
  return text;
}

// The argument of every insert the text uses, by number (slot 0 unused: inserts count
// from 1), read from the array or the va_list as each insert's conversion says. False when
// the text has inserts but no arguments were given.
bool CollectSlots(const std::string &text, DWORD flags, va_list *arguments, std::vector<ULONG_PTR> &slots) {
  slots.assign(1, 0);
  std::map<int, Kind> kinds;
  bool any = false;
  for (size_t i = 0; i < text.size();) {
    Insert ins;
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      i += 2;
    } else if (text[i] == '%' && ParseInsert(text, i, ins)) {
      NoteKinds(ins, kinds);
      any = true;
    } else {
      ++i;
    }
  }
  if (any && arguments == nullptr) return false;
  int last = kinds.empty() ? 0 : kinds.rbegin()->first;
  if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
    auto *array = reinterpret_cast<const ULONG_PTR *>(arguments);
    for (int k = 1; k <= last; ++k) slots.push_back(array[k - 1]);
  } else if (last > 0) {
    va_list ap;
    va_copy(ap, *arguments);
    for (int k = 1; k <= last; ++k) {
      auto it = kinds.find(k);
      Kind kind = it == kinds.end() ? Kind::Pointer : it->second;
      if (kind == Kind::Int)
        slots.push_back(ULONG_PTR(uint32_t(va_arg(ap, int))));
      else if (kind == Kind::Int64)
        slots.push_back(ULONG_PTR(va_arg(ap, long long)));
      else
        slots.push_back(reinterpret_cast<ULONG_PTR>(va_arg(ap, void *)));
    }
    va_end(ap);
  }
  return true;
}

// The text with its inserts formatted and its escapes (%n %r %t %0 and the rest) and line
// breaks resolved; false when an insert's conversion is not valid or reads past the
// arguments.
bool ExpandMessage(const std::string &text, bool ignoreInserts, DWORD width, const std::vector<ULONG_PTR> &slots,
                   std::string &out) {
  for (size_t i = 0; i < text.size();) {
    char ch = text[i];
    if (ch == '\r' || ch == '\n') {
      // Line breaks of the text: kept, or dropped under a line-width limit.
      size_t j = i + 1;
      if (ch == '\r' && j < text.size() && text[j] == '\n') ++j;
      if (width == 0) {
        out.append(text, i, j - i);
      } else if (j < text.size()) {
        out += ' ';
      }
      i = j;
      continue;
    }
    if (ch != '%') {
      out += ch;
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) break;
    char next = text[i + 1];
    Insert ins;
    size_t start = i;
    if (next >= '1' && next <= '9' && ParseInsert(text, i, ins)) {
      if (ignoreInserts) {
        out.append(text, start, i - start);
        continue;
      }
      kernel::Conversion c;
      size_t k = 0;
      if (!kernel::ParseConversion(ins.form, k, c)) return false;
      SlotArgs args(slots, size_t(ins.number));
      kernel::FormatConversion(out, c, args);
      if (args.overrun()) return false;
      continue;
    }
    i += 2;
    switch (next) {
      case '0':
        i = text.size();  // end of the message, without a line break
        break;
      case 'n':
        out += "\r\n";
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      default:
        out += next;  // %% %space %. %! and any other character stand for themselves
        break;
    }
  }
  if (width != 0 && width != FORMAT_MESSAGE_MAX_WIDTH_MASK) out = WrapLines(out, width);
  return true;
}

// Hands the message to the caller: into its buffer, or in a new local block when asked.
DWORD HandOut(const std::string &out, DWORD flags, LPSTR buffer, DWORD size) {
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    if (out.empty()) {
      // Nothing to hand out: no block, so a caller that sees 0 has nothing to free.
      *reinterpret_cast<LPSTR *>(buffer) = nullptr;
      SetLastError(ERROR_SUCCESS);
      return 0;
    }
    SIZE_T bytes = out.size() + 1 > size ? out.size() + 1 : size;
    auto *p = static_cast<char *>(LocalAlloc(LMEM_FIXED, bytes));
    if (p == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    memcpy(p, out.c_str(), out.size() + 1);
    *reinterpret_cast<LPSTR *>(buffer) = p;
    return DWORD(out.size());
  }
  if (out.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(buffer, out.c_str(), out.size() + 1);
  return DWORD(out.size());
}

}  // namespace

// Four steps: the source text, the arguments of its inserts, the expansion, the hand-out.
WINBASEAPI DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                       LPSTR lpBuffer, DWORD nSize, va_list *Arguments) {
  (void)dwLanguageId;
  if (lpBuffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD error = 0;
  const char *source = MessageSource(dwFlags, lpSource, dwMessageId, error);
  if (source == nullptr) {
    SetLastError(error);
    return 0;
  }
  std::string text(source);
  if (!(dwFlags & FORMAT_MESSAGE_FROM_STRING)) text += "\r\n";  // system texts end a line
  bool ignoreInserts = dwFlags & FORMAT_MESSAGE_IGNORE_INSERTS;
  std::vector<ULONG_PTR> slots(1, 0);
  std::string out;
  if ((!ignoreInserts && !CollectSlots(text, dwFlags, Arguments, slots)) ||
      !ExpandMessage(text, ignoreInserts, dwFlags & FORMAT_MESSAGE_MAX_WIDTH_MASK, slots, out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return HandOut(out, dwFlags, lpBuffer, nSize);
}
