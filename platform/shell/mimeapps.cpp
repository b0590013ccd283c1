// The freedesktop default application of a MIME type: the mimeapps.list files of the user
// and the system in their order of precedence ([Default Applications], then [Added
// Associations] less [Removed Associations]), then the desktop entries that list the type;
// and a desktop entry's Exec line expanded into an argument vector by the freedesktop rules
// for desktop entries (escapes, quoting, field codes), never through a command interpreter.
#include "platform/shell/mimeapps.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace bsshell {
namespace {

std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> SplitList(const std::string &s, char sep) {
  std::vector<std::string> out;
  for (size_t i = 0; i <= s.size();) {
    size_t j = s.find(sep, i);
    if (j == std::string::npos) j = s.size();
    std::string part = Trim(s.substr(i, j - i));
    if (!part.empty()) out.push_back(part);
    i = j + 1;
  }
  return out;
}

std::string Env(const char *name) {
  const char *v = getenv(name);
  return v ? v : "";
}

std::string HomeDir(const char *variable, const char *fallback) {
  std::string v = Env(variable);
  if (!v.empty()) return v;
  std::string home = Env("HOME");
  return home.empty() ? std::string() : home + fallback;
}

std::vector<std::string> DirList(const char *variable, const char *fallback) {
  std::string v = Env(variable);
  return SplitList(v.empty() ? fallback : v, ':');
}

// The value of a desktop-entry string with its escapes (\s \n \t \r \\) resolved.
std::string Unescape(const std::string &v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char c = v[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Groups of an ini-style file: group -> key -> value (the first of a repeated key).
using Groups = std::map<std::string, std::map<std::string, std::string>>;
Groups ReadGroups(const std::string &path) {
  Groups groups;
  std::ifstream in(path);
  std::string line, group;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      group = t.substr(1, t.find(']') == std::string::npos ? std::string::npos : t.find(']') - 1);
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    groups[group].emplace(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
  }
  return groups;
}

bool Executable(const std::string &program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  for (const std::string &dir : SplitList(Env("PATH"), ':'))
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// The mimeapps.list files in order of precedence, the desktop-specific ones first in each
// place.
std::vector<std::string> MimeAppsLists() {
  std::vector<std::string> desktops;
  for (std::string d : SplitList(Env("XDG_CURRENT_DESKTOP"), ':')) {
    std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return (char)tolower(c); });
    desktops.push_back(d);
  }
  std::vector<std::string> places;
  std::string config = HomeDir("XDG_CONFIG_HOME", "/.config");
  if (!config.empty()) places.push_back(config);
  for (const std::string &d : DirList("XDG_CONFIG_DIRS", "/etc/xdg")) places.push_back(d);
  std::string data = HomeDir("XDG_DATA_HOME", "/.local/share");
  if (!data.empty()) places.push_back(data + "/applications");
  for (const std::string &d : DirList("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) places.push_back(d + "/applications");
  std::vector<std::string> files;
  for (const std::string &place : places) {
    for (const std::string &d : desktops) files.push_back(place + "/" + d + "-mimeapps.list");
    files.push_back(place + "/mimeapps.list");
  }
  return files;
}

}  // namespace

std::vector<std::string> ApplicationDirs() {
  std::vector<std::string> dirs;
  std::string data = HomeDir("XDG_DATA_HOME", "/.local/share");
  if (!data.empty()) dirs.push_back(data + "/applications");
  for (const std::string &d : DirList("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) dirs.push_back(d + "/applications");
  return dirs;
}

// The first file of a desktop-file id in the applications folders ("a-b.desktop" may be
// a/b.desktop); "" when none.
std::string FindDesktopFile(const std::string &id) {
  if (id.empty() || id.find('/') != std::string::npos || id.find("..") != std::string::npos) return std::string();
  for (const std::string &base : ApplicationDirs()) {
    std::string candidate = id;
    for (;;) {
      struct stat st;
      if (stat((base + "/" + candidate).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return base + "/" + candidate;
      size_t dash = candidate.find('-');
      if (dash == std::string::npos) break;
      candidate[dash] = '/';
    }
  }
  return std::string();
}

bool ReadDesktopEntry(const std::string &path, DesktopEntry &entry) {
  Groups groups = ReadGroups(path);
  auto it = groups.find("Desktop Entry");
  if (it == groups.end()) return false;
  auto &g = it->second;
  auto get = [&g](const char *key) {
    auto k = g.find(key);
    return k == g.end() ? std::string() : Unescape(k->second);
  };
  entry = DesktopEntry{};
  entry.path = path;
  entry.type = get("Type");
  entry.exec = g.count("Exec") ? g.at("Exec") : std::string();  // unescaped while it is split
  entry.tryExec = get("TryExec");
  entry.name = get("Name");
  entry.icon = get("Icon");
  entry.hidden = get("Hidden") == "true";
  entry.mimeTypes = SplitList(get("MimeType"), ';');
  return true;
}

// Whether an entry can open files at all: an application, not hidden (deleted), with an
// Exec line, and its TryExec program present.
bool Usable(const DesktopEntry &e) {
  return e.type == "Application" && !e.hidden && !e.exec.empty() && (e.tryExec.empty() || Executable(e.tryExec));
}

namespace {

// The types a MIME type is a subclass of, from the shared-mime-info "subclasses" files.
std::vector<std::string> ParentTypes(const std::string &type) {
  std::vector<std::string> parents;
  std::vector<std::string> dirs;
  std::string data = HomeDir("XDG_DATA_HOME", "/.local/share");
  if (!data.empty()) dirs.push_back(data);
  for (const std::string &d : DirList("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) dirs.push_back(d);
  for (const std::string &dir : dirs) {
    std::ifstream in(dir + "/mime/subclasses");
    std::string child, parent;
    while (in >> child >> parent)
      if (child == type && std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(parent);
  }
  return parents;
}

// The names a type goes by: itself and its aliases (shared-mime-info "aliases" files), so
// that a list written with an old name still counts.
std::vector<std::string> NamesOf(const std::string &type) {
  std::vector<std::string> names{type};
  std::vector<std::string> dirs;
  std::string data = HomeDir("XDG_DATA_HOME", "/.local/share");
  if (!data.empty()) dirs.push_back(data);
  for (const std::string &d : DirList("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) dirs.push_back(d);
  for (const std::string &dir : dirs) {
    std::ifstream in(dir + "/mime/aliases");
    std::string alias, canonical;
    while (in >> alias >> canonical)
      if (canonical == type && std::find(names.begin(), names.end(), alias) == names.end()) names.push_back(alias);
  }
  return names;
}

// The value of the first of the names present in a group, or none.
const std::string *ValueFor(const std::map<std::string, std::string> &group, const std::vector<std::string> &names) {
  for (const std::string &n : names) {
    auto it = group.find(n);
    if (it != group.end()) return &it->second;
  }
  return nullptr;
}

std::string DefaultOfType(const std::string &mimeType);

}  // namespace

// The type itself first, then its parents breadth first (a C source opens with the text
// editor when it has no application of its own), and every text type is plain text last.
std::string DefaultDesktopFile(const std::string &mimeType) {
  if (mimeType.empty()) return std::string();
  std::vector<std::string> queue{mimeType};
  for (size_t i = 0; i < queue.size() && i < 16; ++i) {
    std::string found = DefaultOfType(queue[i]);
    if (!found.empty()) return found;
    for (const std::string &p : ParentTypes(queue[i]))
      if (std::find(queue.begin(), queue.end(), p) == queue.end()) queue.push_back(p);
  }
  if (mimeType.compare(0, 5, "text/") == 0 && std::find(queue.begin(), queue.end(), "text/plain") == queue.end())
    return DefaultOfType("text/plain");
  return std::string();
}

namespace {

std::string DefaultOfType(const std::string &mimeType) {
  auto usable = [](const std::string &id) {
    std::string path = FindDesktopFile(id);
    DesktopEntry e;
    return !path.empty() && ReadDesktopEntry(path, e) && Usable(e) ? path : std::string();
  };
  std::vector<std::string> lists = MimeAppsLists();
  std::vector<std::string> names = NamesOf(mimeType);
  // The defaults, in order of precedence; the first installed one wins.
  for (const std::string &list : lists) {
    Groups g = ReadGroups(list);
    auto defaults = g.find("Default Applications");
    if (defaults == g.end()) continue;
    const std::string *entry = ValueFor(defaults->second, names);
    if (!entry) continue;
    for (const std::string &id : SplitList(*entry, ';')) {
      std::string path = usable(id);
      if (!path.empty()) return path;
    }
  }
  // Then the added associations; a removal in a file hides the additions of the files
  // below it.
  std::set<std::string> removed;
  for (const std::string &list : lists) {
    Groups g = ReadGroups(list);
    auto added = g.find("Added Associations");
    if (added != g.end()) {
      if (const std::string *entry = ValueFor(added->second, names)) {
        for (const std::string &id : SplitList(*entry, ';')) {
          if (removed.count(id)) continue;
          std::string path = usable(id);
          if (!path.empty()) return path;
        }
      }
    }
    auto gone = g.find("Removed Associations");
    if (gone != g.end()) {
      if (const std::string *entry = ValueFor(gone->second, names))
        for (const std::string &id : SplitList(*entry, ';')) removed.insert(id);
    }
  }
  // Last, the installed entries that list the type, by name within each folder.
  for (const std::string &dir : ApplicationDirs()) {
    DIR *d = opendir(dir.c_str());
    if (!d) continue;
    std::vector<std::string> files;
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 8 && n.compare(n.size() - 8, 8, ".desktop") == 0) files.push_back(n);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    for (const std::string &file : files) {
      if (removed.count(file)) continue;
      DesktopEntry e;
      if (!ReadDesktopEntry(dir + "/" + file, e) || !Usable(e)) continue;
      for (const std::string &n : names)
        if (std::find(e.mimeTypes.begin(), e.mimeTypes.end(), n) != e.mimeTypes.end()) return e.path;
    }
  }
  return std::string();
}

}  // namespace

bool ExpandExec(const DesktopEntry &entry, const std::string &file, std::vector<std::string> &argv) {
  argv.clear();
  std::string exec = Unescape(entry.exec);
  // Split by the quoting rules: inside double quotes, \" \` \$ and \\ stand for the
  // character; a quoted argument is taken literally.
  struct Token {
    std::string text;
    bool quoted = false;
  };
  std::vector<Token> tokens;
  Token cur;
  bool inToken = false, inQuote = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (inQuote) {
      if (c == '\\' && i + 1 < exec.size() && strchr("\"`$\\", exec[i + 1])) {
        cur.text += exec[++i];
      } else if (c == '"') {
        inQuote = false;
      } else {
        cur.text += c;
      }
      continue;
    }
    if (c == '"') {
      inQuote = inToken = cur.quoted = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inToken) tokens.push_back(cur);
      cur = Token{};
      inToken = false;
    } else {
      cur.text += c;
      inToken = true;
    }
  }
  if (inQuote) return false;  // an unbalanced quote: the line is not valid
  if (inToken) tokens.push_back(cur);

  bool placed = false;
  for (const Token &t : tokens) {
    if (t.quoted) {
      argv.push_back(t.text);
      continue;
    }
    // Codes that stand for whole arguments.
    if (t.text == "%F" || t.text == "%U" || t.text == "%f" || t.text == "%u") {
      if (!placed) argv.push_back(file);
      placed = true;
      continue;
    }
    if (t.text == "%i") {
      if (!entry.icon.empty()) {
        argv.push_back("--icon");
        argv.push_back(entry.icon);
      }
      continue;
    }
    std::string arg;
    bool any = false;
    for (size_t i = 0; i < t.text.size(); ++i) {
      char c = t.text[i];
      if (c != '%' || i + 1 == t.text.size()) {
        arg += c;
        any = true;
        continue;
      }
      char code = t.text[++i];
      switch (code) {
        case '%': arg += '%'; any = true; break;
        case 'f': case 'u':
          if (!placed) arg += file;
          placed = any = true;
          break;
        case 'c': arg += entry.name; any = true; break;
        case 'k': arg += entry.path; any = true; break;
        default: break;  // %F %U inside a word, %i, and the deprecated codes are removed
      }
    }
    if (any) argv.push_back(arg);
  }
  if (argv.empty()) return false;
  if (!placed) argv.push_back(file);  // an entry without a file code is still handed the file
  return true;
}

}  // namespace bsshell
