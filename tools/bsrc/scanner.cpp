// The tokenizer of one buffer: see scanner.h.
#include "tools/bsrc/scanner.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace bsrc {
namespace detail {

bool Scanner::SkipBlanks(bool &lineStart) {
  for (;;) {
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_];
    if (c == '\n') {
      ++line_;
      ++pos_;
      atLineStart_ = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++pos_;
    } else if (c == '\\' && Peek(1) == '\n') {
      pos_ += 2;
      ++line_;
    } else if (c == '/' && Peek(1) == '/') {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    } else if (c == '/' && Peek(1) == '*') {
      Location start = Here();
      pos_ += 2;
      for (;;) {
        if (pos_ >= text_.size()) Fail(start, "unterminated comment");
        if (text_[pos_] == '*' && Peek(1) == '/') {
          pos_ += 2;
          break;
        }
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
    } else {
      lineStart = atLineStart_;
      return true;
    }
  }
}

std::string Scanner::DirectiveLine(Location &loc) {
  loc = Here();
  ++pos_;  // '#'
  std::string out;
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == '\\' && Peek(1) == '\n') {
      pos_ += 2;
      ++line_;
      out += ' ';
      continue;
    }
    if (c == '\\' && Peek(1) == '\r' && Peek(2) == '\n') {
      pos_ += 3;
      ++line_;
      out += ' ';
      continue;
    }
    if (c == '\n') break;
    if (c == '/' && Peek(1) == '/') {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      break;
    }
    if (c == '/' && Peek(1) == '*') {
      pos_ += 2;
      while (pos_ < text_.size() && !(text_[pos_] == '*' && Peek(1) == '/')) {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
      pos_ += 2;
      out += ' ';
      continue;
    }
    if (c == '"' || c == '\'') {
      // Keep quoted text whole so that "//" inside it is not a comment.
      char quote = c;
      out += c;
      ++pos_;
      while (pos_ < text_.size() && text_[pos_] != quote && text_[pos_] != '\n') {
        if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) out += text_[pos_++];
        out += text_[pos_++];
      }
      if (pos_ < text_.size() && text_[pos_] == quote) out += text_[pos_++];
      continue;
    }
    out += c;
    ++pos_;
  }
  atLineStart_ = false;
  return out;
}

void Scanner::SkipLine() {
  while (pos_ < text_.size() && text_[pos_] != '\n') {
    if (text_[pos_] == '/' && Peek(1) == '*') {
      pos_ += 2;
      while (pos_ < text_.size() && !(text_[pos_] == '*' && Peek(1) == '/')) {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
      pos_ += 2;
      continue;
    }
    ++pos_;
  }
}

Token Scanner::Next() {
  atLineStart_ = false;
  Token t;
  t.loc = Here();
  char c = text_[pos_];
  if (c == 'L' && Peek(1) == '"') {
    ++pos_;
    c = '"';
  }
  if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
    size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      ++pos_;
    t.kind = Tok::Ident;
    t.text = text_.substr(start, pos_ - start);
  } else if (std::isdigit(static_cast<unsigned char>(c))) {
    t.kind = Tok::Number;
    t.value = ScanNumber(t.loc);
  } else if (c == '"') {
    t.kind = Tok::String;
    t.text = ScanString(t.loc);
  } else if (c == '\'') {
    t.kind = Tok::Number;
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\\') {
      ++pos_;
      t.value = static_cast<unsigned char>(Escape(t.loc));
    } else if (pos_ < text_.size()) {
      t.value = static_cast<unsigned char>(text_[pos_++]);
    }
    if (pos_ >= text_.size() || text_[pos_] != '\'') Fail(t.loc, "unterminated character constant");
    ++pos_;
  } else {
    t.kind = Tok::Punct;
    static const char *twoChar[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>"};
    for (const char *op : twoChar) {
      if (c == op[0] && Peek(1) == op[1]) {
        t.text = op;
        pos_ += 2;
        return t;
      }
    }
    t.text = std::string(1, c);
    ++pos_;
  }
  return t;
}

int64_t Scanner::ScanNumber(const Location &loc) {
  uint64_t v = 0;
  bool hex = text_[pos_] == '0' && (Peek(1) == 'x' || Peek(1) == 'X');
  if (hex) {
    pos_ += 2;
    size_t start = pos_;
    while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
      char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_++])));
      v = v * 16 + static_cast<uint64_t>(d <= '9' ? d - '0' : d - 'a' + 10);
    }
    if (pos_ == start) Fail(loc, "hexadecimal number without digits");
  } else {
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
      v = v * 10 + static_cast<uint64_t>(text_[pos_++] - '0');
  }
  while (pos_ < text_.size() && std::strchr("uUlL", text_[pos_]) && text_[pos_] != '\0') ++pos_;
  if (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
    Fail(loc, "malformed number");
  return static_cast<int64_t>(v);
}

char Scanner::Escape(const Location &loc) {
  if (pos_ >= text_.size()) Fail(loc, "unterminated string");
  char c = text_[pos_++];
  switch (c) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    case 'a':
      return '\b';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'v':
      return '\v';
    case '\\':
      return '\\';
    case '"':
      return '"';
    case '\'':
      return '\'';
    case '?':
      return '?';
    case 'x':
    case 'X': {
      int v = 0, digits = 0;
      while (digits < 2 && pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
        char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_++])));
        v = v * 16 + (d <= '9' ? d - '0' : d - 'a' + 10);
        ++digits;
      }
      if (!digits) Fail(loc, "\\x escape without hexadecimal digits");
      return static_cast<char>(v);
    }
    default:
      if (c >= '0' && c <= '7') {
        int v = c - '0', digits = 1;
        while (digits < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7') {
          v = v * 8 + (text_[pos_++] - '0');
          ++digits;
        }
        return static_cast<char>(v);
      }
      Fail(loc, std::string("unknown escape sequence \\") + c + " in a string");
  }
}

std::string Scanner::ScanString(const Location &loc) {
  ++pos_;  // opening quote
  std::string out;
  for (;;) {
    if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(loc, "unterminated string (a string must end on its line)");
    char c = text_[pos_++];
    if (c == '"') {
      if (pos_ < text_.size() && text_[pos_] == '"') {  // "" is one quote, as in rc
        out += '"';
        ++pos_;
        continue;
      }
      return out;
    }
    if (c == '\\') {
      out += Escape(loc);
      continue;
    }
    if (c == '\r' && Peek(0) == '\n') continue;
    out += c;
  }
}

}  // namespace detail
}  // namespace bsrc
