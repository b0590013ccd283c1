// Integer expressions of resource scripts, shared by #if and by the statements: C's
// operators with their precedence, and rc's "NOT".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bsrc/internal.h"

namespace bsrc {
namespace detail {

class ExprParser {
 public:
  // |ppMode|: unknown identifiers are 0 (as in #if); otherwise they are builtin constants
  // or an error.
  ExprParser(const std::vector<Token> &tokens, size_t &pos, bool ppMode) : t_(tokens), pos_(pos), pp_(ppMode) {}

  int64_t Parse(int minPrecedence = 1);

  int64_t Unary();

  static std::string Describe(const Token &t);

  static int Precedence(const Token &t);

 private:
  const Token &Cur() const { return t_[pos_]; }

  int64_t Apply(const Token &op, int64_t a, int64_t b);

  const std::vector<Token> &t_;
  size_t &pos_;
  bool pp_;
};

}  // namespace detail
}  // namespace bsrc
