/*
 * Splits text at newlines and fills lines greedily, word by word, so the callbacks alone decide
 * what width means.
 */
#include "platform/desk/wrap.h"

namespace bsdesk {

std::vector<std::string> WrapWords(const std::string &text, const std::function<bool(const std::string &)> &fits,
                                   const std::function<std::string(const std::string &)> &cut) {
  std::vector<std::string> lines;
  auto wrap = [&](const std::string &para) {
    std::string line;
    // The <= gives an empty paragraph one pass, so a blank line survives as an empty string.
    for (size_t i = 0; i <= para.size();) {
      size_t sp = para.find(' ', i);
      if (sp == std::string::npos) sp = para.size();
      std::string word = para.substr(i, sp - i);
      std::string candidate = line.empty() ? word : line + " " + word;
      if (!line.empty() && !fits(candidate)) {
        lines.push_back(line);
        candidate = word;
      }
      while (cut && !fits(candidate)) {
        std::string head = cut(candidate);
        // An empty head would leave candidate unchanged and loop forever.
        if (head.empty()) break;
        lines.push_back(head);
        candidate = candidate.substr(head.size());
      }
      // The remainder stays open for the next word: "abcdefgh" cut at three pushes "abc" and
      // "def", keeps "gh".
      line = candidate;
      i = sp + 1;
    }
    lines.push_back(line);
  };
  std::string para;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      wrap(para);
      para.clear();
    } else {
      para += c;
    }
  }
  wrap(para);
  return lines;
}

}  // namespace bsdesk
