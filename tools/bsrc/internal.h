// The compiler's shared parts: what the scanner, the expression parser, the preprocessor
// and the statement parser all use (tokens, errors with their place, small text and file
// helpers). Private to tools/bsrc.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "tools/bsrc/compiler.h"

namespace bsrc {
namespace detail {

std::string Upper(std::string s);
// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string &path);
bool ReadWholeFile(const std::string &path, std::string &out);
bool FileExists(const std::string &path);

// The first error of a script ends the compilation; it carries its place.
struct CompileError : std::runtime_error {
  Location where;
  CompileError(const Location &loc, const std::string &what) : std::runtime_error(what), where(loc) {}
};

[[noreturn]] inline void Fail(const Location &loc, const std::string &what) { throw CompileError(loc, what); }

// A warning on standard error; the compilation goes on.
void Warn(const Location &loc, const std::string &what);

enum class Tok { End, Ident, Number, String, Punct };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier, punctuator, or the decoded string
  int64_t value = 0;
  Location loc;
};

}  // namespace detail
}  // namespace bsrc
