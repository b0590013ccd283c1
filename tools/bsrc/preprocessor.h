// The preprocessor of resource scripts: turns the script and its includes into one token
// list (#include, #define of objects, #undef, #if/#ifdef/#ifndef/#elif/#else/#endif,
// #pragma and #error; headers contribute only their directives).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/bsrc/internal.h"

namespace bsrc {
namespace detail {

struct Macro {
  bool functionLike = false;
  std::vector<Token> body;
};

class Preprocessor {
 public:
  Preprocessor(const Options &options, std::set<std::string> &deps);

  void Run(const std::string &text, const std::string &path);

  std::vector<Token> out;

 private:
  struct Conditional {
    bool active;      // this branch is being compiled
    bool anyTaken;    // some branch of this #if has been taken
    bool parentActive;
    bool elseSeen;
    Location where;  // of the #if
  };

  void Tokenize(const std::string &text, const Location &loc, std::vector<Token> &tokens);

  void ProcessBuffer(const std::string &text, const std::string &path, bool directivesOnly, int depth);

  void Emit(const Token &t, int depth);

  static void SplitWord(const std::string &line, std::string &word, std::string &rest);

  int64_t EvalCondition(const std::string &text, const Location &loc);

  void Directive(const std::string &line, const Location &loc, const std::string &path, std::vector<Conditional> &conds,
                 bool active, int depth);

  void Include(const std::string &rest, const Location &loc, const std::string &path, int depth);

  const Options &options_;
  std::set<std::string> &deps_;
  std::map<std::string, Macro> macros_;
  std::set<std::string> expanding_;
  Location endLoc_;
};

}  // namespace detail
}  // namespace bsrc
