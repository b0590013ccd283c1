// The tokenizer of one buffer of a resource script: identifiers, numbers (with the "L"
// and "U" suffixes rc allows), strings with rc escapes and doubled quotes, punctuators,
// comments, and the directive lines the preprocessor reads whole.
#pragma once

#include <string>

#include "tools/bsrc/internal.h"

namespace bsrc {
namespace detail {

class Scanner {
 public:
  Scanner(const std::string &text, const std::string &file, int line = 1) : text_(text), file_(file), line_(line) {}

  // Skips blanks and comments; returns true when a token (or a directive) follows.
  // |lineStart| tells whether only blanks stood before it on its line.
  bool SkipBlanks(bool &lineStart);

  bool AtDirective() const { return pos_ < text_.size() && text_[pos_] == '#'; }

  // The rest of the current logical line (after '#'), comments removed, continuation
  // lines joined.
  std::string DirectiveLine(Location &loc);

  // Skips to the end of the current line (text of inactive blocks and of headers is not
  // tokenized, so that stray quotes in it do no harm).
  void SkipLine();

  Token Next();

  Location Here() const { return Location{file_, line_}; }

 private:
  char Peek(size_t ahead) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  int64_t ScanNumber(const Location &loc);

  // One escape sequence after the backslash, as rc reads them ("\a" is the backspace that
  // right-aligns menu accelerator texts).
  char Escape(const Location &loc);

  std::string ScanString(const Location &loc);

  const std::string &text_;
  std::string file_;
  size_t pos_ = 0;
  int line_;
  bool atLineStart_ = true;
};

}  // namespace detail
}  // namespace bsrc
