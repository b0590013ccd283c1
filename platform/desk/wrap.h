// Words wrapped into lines, shared by the desks that lay text out themselves: the terminal
// desk measures in character cells, the picture desk in pixels.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bsdesk {

// The text's words in lines that `fits` accepts, paragraph by paragraph (line breaks are
// kept, carriage returns dropped). A word that fits no line stays whole on a line of its
// own, unless `cut` is given: it then returns the longest head of such a word that fits,
// and the word is broken over lines.
std::vector<std::string> WrapWords(const std::string &text, const std::function<bool(const std::string &)> &fits,
                                   const std::function<std::string(const std::string &)> &cut = {});

}  // namespace bsdesk
