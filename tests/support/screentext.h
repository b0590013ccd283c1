// Finding texts on a screen read as UTF-8 lines (a terminal's capture, a desk's cells).
#pragma once

#include <string>
#include <vector>

namespace bstest {

// The column (in characters) where `text` starts on the line, -1 when it is not there.
inline int ColumnOf(const std::string &line, const std::string &text) {
  size_t at = line.find(text);
  if (at == std::string::npos) return -1;
  int n = 0;
  for (size_t i = 0; i < at; ++i)
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++n;
  return n;
}

// The first line holding `text`, -1 when none does.
inline int RowOf(const std::vector<std::string> &lines, const std::string &text) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

}  // namespace bstest
