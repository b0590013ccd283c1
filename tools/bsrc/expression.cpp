// Integer expressions: see expression.h.
#include "tools/bsrc/expression.h"

#include <cctype>
#include <climits>

namespace bsrc {
namespace detail {

// Evaluates an integer expression straight from the token list, without building a tree. Parse
// reads an operand through Unary, then takes in operators that bind at least as tightly as its
// limit, reading the right side with a limit one higher. Equal operators thus group to the left:
// 10-4-3 goes 10-4=6, then 6-3=3. The position is a reference to the caller's own, so the caller
// goes on at the first token that is not part of the expression.
int64_t ExprParser::Parse(int minPrecedence) {
  int64_t left = Unary();
  for (;;) {
    int prec = Precedence(Cur());
    if (prec < minPrecedence) return left;
    Token op = t_[pos_++];
    int64_t right = Parse(prec + 1);
    left = Apply(op, left, right);
  }
}

int64_t ExprParser::Unary() {
  // This refers into the token list, not to the position, so it still names the same token after
  // ++pos_.
  const Token &t = Cur();
  if (t.kind == Tok::Punct) {
    if (t.text == "-") return ++pos_, -Unary();
    if (t.text == "+") return ++pos_, Unary();
    if (t.text == "~") return ++pos_, ~Unary();
    if (t.text == "!") return ++pos_, !Unary();
    if (t.text == "(") {
      ++pos_;
      int64_t v = Parse();
      if (Cur().kind != Tok::Punct || Cur().text != ")") Fail(Cur().loc, "')' expected");
      ++pos_;
      return v;
    }
  }
  if (t.kind == Tok::Number) return ++pos_, t.value;
  if (t.kind == Tok::Ident) {
    // Here NOT is a plain complement (NOT 1 is -2); Parser::Style gives it another meaning by
    // taking it first.
    if (Upper(t.text) == "NOT") return ++pos_, ~Unary();
    ++pos_;
    int64_t v = 0;
    // Known constants count in #if too; only a name that is not among them becomes 0 there.
    if (BuiltinConstant(t.text, v)) return v;
    if (pp_) return 0;
    Fail(t.loc, "'" + t.text + "' is not defined (no #define and not a known style or id constant)");
  }
  if (t.kind == Tok::End) Fail(t.loc, "expression expected at the end of the file");
  Fail(t.loc, "expression expected, found " + Describe(t));
}

std::string ExprParser::Describe(const Token &t) {
  switch (t.kind) {
    case Tok::End:
      return "the end of the file";
    case Tok::String:
      return "a string";
    case Tok::Number:
      return "the number " + std::to_string(t.value);
    default:
      return "'" + t.text + "'";
  }
}

int ExprParser::Precedence(const Token &t) {
  if (t.kind != Tok::Punct) return 0;
  // A higher number binds tighter. Parser::Style passes 4 to Parse so as to stop before "|", so
  // the two must change together.
  static const std::pair<const char *, int> table[] = {
      {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},
      {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},  {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
  for (const auto &entry : table)
    if (t.text == entry.first) return entry.second;
  // 0 is below the lowest limit of 1, which ends the loop in Parse.
  return 0;
}

int64_t ExprParser::Apply(const Token &op, int64_t a, int64_t b) {
  const std::string &o = op.text;
  if (o == "||") return a || b;
  if (o == "&&") return a && b;
  if (o == "|") return a | b;
  if (o == "^") return a ^ b;
  if (o == "&") return a & b;
  if (o == "==") return a == b;
  if (o == "!=") return a != b;
  if (o == "<") return a < b;
  if (o == ">") return a > b;
  if (o == "<=") return a <= b;
  if (o == ">=") return a >= b;
  // The mask keeps the count within 0 to 63, since other counts are undefined in C++; 1 << 65
  // gives 2.
  if (o == "<<") return static_cast<int64_t>(static_cast<uint64_t>(a) << (b & 63));
  if (o == ">>") return a >> (b & 63);
  if (o == "+") return a + b;
  if (o == "-") return a - b;
  if (o == "*") return a * b;
  if (b == 0) Fail(op.loc, "division by zero");
  if (o == "/") return a / b;
  return a % b;
}

}  // namespace detail
}  // namespace bsrc
