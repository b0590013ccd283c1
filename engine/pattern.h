// DOS wildcard patterns for choosing members.
//
// DOS wildcard patterns for choosing members: extraction's file specification and
// delete's member pattern.
//
// A file specification is a space-delimited list of patterns; a pattern holding spaces is put
// in double quotes. "\" and "/" both separate levels. `*` matches any run of characters,
// `?` exactly one character (never a separator); a pattern ending in ".*" also matches a
// name without a dot, so `*.*` matches every name. Matching ignores case (ASCII and the
// Latin, Greek and Cyrillic letters).
//
// Which members a pattern reaches:
// - recurse on: wildcards cross separators, so "a/*" is everything below a/; a pattern
// without a separator is matched against the last level of each member's path, at any
// depth ("*.txt" finds d/e/x.txt).
// - recurse off: wildcards stay within one level; a pattern is matched against the whole
// path, so a pattern without a separator reaches only members at the root, and "a/*"
// only the members directly in a/.
// A pattern ending in a separator ("d/") names that folder and what is in it (at every
// depth with recurse, one level without). A directory entry is matched by its path
// without the trailing separator.
//
// A quoted item is a member's name, never a pattern: it matches that path alone (case
// ignored, "\" and "/" alike), except that a trailing "\*" or "/*" means "this folder and
// everything below it". So a member named "x?.txt" is deleted or extracted by its quoted
// name without taking "xy.txt" with it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// Splits a pattern list into its items' texts (SplitFileSpecItems: "\" turned into
// "/", a pattern's leading "./" and "/" dropped); empty items are left out.
std::vector<std::string> SplitFileSpec(const char *filespec);

// Wildcard match of one pattern against one text, ignoring case. With crossLevels,
// `*` also matches separators.
bool WildcardMatch(std::string_view pattern, std::string_view text, bool crossLevels);

// One item of a file specification: a pattern, or a quoted literal name.
struct SpecItem {
  std::string text;      // "\" turned into "/"; a pattern's leading "./" and "/" dropped
  bool literal = false;  // it was quoted
  std::string bare;      // text without leading "./" and "/" (a literal's, see SettleQuotedItems)
};
// Splits a file specification into its items; empty items are left out.
std::vector<SpecItem> SplitFileSpecItems(const char *filespec);

// A quoted item that begins with "./" or "/" is the member of that very path when there is
// one (bsdtar begins every name with "./"; an unnamed folder level shows as "/"), else the
// member without them, as a person typing "./docs/a.txt" means. selectsAny tells whether an
// item as it stands chooses any member. A leading part is never dropped to leave nothing.
void SettleQuotedItems(std::vector<SpecItem> &items, const std::function<bool(const SpecItem &)> &selectsAny);

// Whether a quoted name chooses the member path: the path itself, or with a trailing "/*"
// (or "/") the folder and everything below it ("/*" alone: the unnamed folder at the top,
// whose members' paths begin with "/"). Names compare without regard to case, or
// with exactFile a name without that suffix only the path that is it byte for byte.
bool LiteralSelects(std::string_view literal, std::string_view memberPath, bool exactFile = false);

// A member's path as the items match it: a "\" as "/" (it is a level in extraction too),
// and a folder entry with its trailing "/", also where only its attributes mark it as one.
// The name itself when nothing changes, else the text made in scratch.
std::string_view MatchPath(std::string_view name, bool isFolder, std::string &scratch);

// Extraction: whether an item chooses the member path (a pattern as PatternSelects does).
bool ItemSelects(const SpecItem &item, std::string_view memberPath, bool recurse);
bool AnyItemSelects(const std::vector<SpecItem> &items, std::string_view memberPath, bool recurse);

// Delete: whether an item removes the member (a pattern's wildcards cross levels; a
// directory entry is also matched by its path without the trailing "/"); exactFile as for
// LiteralSelects.
bool ItemDeletes(const SpecItem &item, std::string_view memberPath, bool exactFile = false);

// Whether a member path (levels separated by "/") is chosen by one pattern as the header
// comment describes.
bool PatternSelects(std::string_view pattern, std::string_view memberPath, bool recurse);

// Whether any of the patterns selects the member path.
bool AnyPatternSelects(const std::vector<std::string> &patterns, std::string_view memberPath,
                       bool recurse);

// A name with its case folded (UTF-8 in, UTF-8 out; bytes that start no valid sequence
// are kept as they are), for matching names regardless of case.
std::string FoldName(std::string_view name);

// Unicode simple case folding for the scripts named above (other code points unchanged).
char32_t FoldCase(char32_t c);

} // namespace dz
