// Default applications of MIME types and their desktop entries (mimeapps.cpp), for shell
// execution.
#pragma once

#include <string>
#include <vector>

namespace bsshell {

struct DesktopEntry {
  std::string path;  // the .desktop file
  std::string type, exec, tryExec, name, icon;  // exec as written (its escapes unresolved)
  bool hidden = false;
  std::vector<std::string> mimeTypes;
};

// The applications folders: XDG_DATA_HOME's, then each of XDG_DATA_DIRS'.
std::vector<std::string> ApplicationDirs();
// The file of a desktop-file id, "" when none is installed.
std::string FindDesktopFile(const std::string &id);
// Reads the [Desktop Entry] group; false when the file has none.
bool ReadDesktopEntry(const std::string &path, DesktopEntry &entry);
// The desktop file of the default application of a MIME type; "" when there is none.
std::string DefaultDesktopFile(const std::string &mimeType);
// The argument vector of the entry's Exec line with `file` in place of its file code (or
// after the arguments when it has none); false when the line is not valid.
bool ExpandExec(const DesktopEntry &entry, const std::string &file, std::vector<std::string> &argv);

}  // namespace bsshell
