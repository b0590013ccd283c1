// The shell tests' fixture, and the environment they run in: a private platform state
// folder (registry) and a private MIME database, set before any of them is first used.
#include "shelltest.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "bsplatform/convert.h"
#include "support/scratch.h"

namespace shelltest {
namespace {

// The label becomes part of the folder's name, as in "shell-work". Callers remove the folder
// themselves with RemoveTree.
std::string MakeTemp(const char *what) {
  return bstest::MakeScratchFolder(std::string("shell-") + what);
}

// A nonzero result stops nftw, so the first entry that cannot be removed leaves the rest in place.
int RemoveOne(const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }
// FTW_DEPTH visits a folder after its contents, since only empty folders can be removed. FTW_PHYS
// removes symbolic links themselves instead of following them.
void RemoveTree(const std::string &path) { nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }

// A MIME database of our own, so that type names do not depend on the machine's.
void WriteMimeDatabase(const std::string &home) {
  std::string mime = home + "/mime";
  // mkdir makes one level at a time, so the empty suffix comes first and creates the mime folder
  // itself.
  for (const char *d : {"", "/text", "/application", "/inode", "/image"}) mkdir((mime + d).c_str(), 0755);
  // Each line is weight, type and pattern, with "cs" for case-sensitive ones. A name like a.tar.gz
  // matches two patterns of equal weight. The type x-nocomment gets no XML file below, which gives
  // the tests a type without a description.
  WriteFile(mime + "/globs2",
            "# test database\n"
            "50:text/plain:*.txt\n"
            "50:application/gzip:*.gz\n"
            "50:application/x-compressed-tar:*.tar.gz\n"
            "50:application/zip:*.zip\n"
            "60:text/x-readme:README:cs\n"
            "50:image/png:*.png\n"
            "40:application/x-long:*.long\n"
            "50:application/x-entity:*.ent\n"
            "50:application/x-nocomment:*.noc\n"
            // Patterns of every kind, for the order in which globs win.
            + std::string(kGlobCases));
  WriteFile(mime + "/generic-icons", "application/zip:package-x-generic\napplication/x-compressed-tar:package-x-generic\n");
  // The untranslated comment stands between two translated ones, so a reader that takes simply the
  // first or the last gets the wrong text. The comment is inserted as it is and must already be
  // escaped for XML.
  auto type = [&mime](const std::string &name, const std::string &comment) {
    WriteFile(mime + "/" + name + ".xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mime-type type=\"" + name + "\">\n"
              "  <comment xml:lang=\"de\">Übersetzt</comment>\n  <comment>" + comment + "</comment>\n"
              "  <comment xml:lang=\"fr\">traduit</comment>\n</mime-type>\n");
  };
  type("text/plain", "plain text document");
  type("application/gzip", "Gzip archive");
  type("application/x-compressed-tar", "Tar archive (gzip-compressed)");
  type("application/zip", "Zip archive");
  type("text/x-readme", "README document");
  type("image/png", "PNG image");
  type("inode/directory", "folder");
  type("application/x-entity", "Tom &amp; Jerry &#x263A;");
  std::string longName;
  // The result is 200 bytes, and a cut at an odd length would split a character.
  for (int i = 0; i < 100; ++i) longName += "\xC3\xA9";  // é, two bytes each
  type("application/x-long", longName);
}

// Must be defined before g_environment: statics of one file are constructed in order, and that
// constructor assigns this string.
std::string g_viewerScript;

// Its only instance is a static object, so the variables are set before main runs and the folders
// are removed after it returns.
struct Environment {
  Environment() {
    std::string state = MakeTemp("state");
    setenv("BUNDLESCOPE_HOME", state.c_str(), 1);
    std::string data = MakeTemp("data");
    WriteMimeDatabase(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    // Points to a folder that is never created. Left unset, the variable would fall back to the
    // machine's shared data folders.
    setenv("XDG_DATA_DIRS", (data + "/none").c_str(), 1);
    // Default applications: plain text opens with a viewer that writes its arguments, one
    // a line, into the file named by BS_EXEC_OUT.
    std::string config = MakeTemp("config");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // A desktop's name can select its own list of default applications ahead of mimeapps.list, so
    // both names are removed.
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("DESKTOP_SESSION");
    WriteFile(config + "/mimeapps.list", "[Default Applications]\ntext/plain=bstest-viewer.desktop\n");
    mkdir((data + "/applications").c_str(), 0755);
    std::string script = data + "/viewer.sh";
    // printf repeats its format for each argument, and the quoted "$@" keeps arguments with spaces
    // whole.
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$BS_EXEC_OUT\"\n");
    chmod(script.c_str(), 0755);
    // By the rules for Exec lines, the viewer receives --view, then "quoted arg" as one argument,
    // then 100% and the file. %i adds nothing, as the entry has no Icon key.
    WriteFile(data + "/applications/bstest-viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + script + " --view \"quoted arg\" %i 100%% %f\n");
    g_viewerScript = script;
    dirs_ = {state, data, config};
  }
  ~Environment() {
    for (const std::string &d : dirs_) RemoveTree(d);
  }
  std::vector<std::string> dirs_;
} g_environment;

}  // namespace

const std::string &ViewerScript() { return g_viewerScript; }

// Use it once per STRRET: the wide form is freed here. pidl must be the list the STRRET was filled
// for, because the offset form points into it.
std::string StrRet(STRRET &str, LPCITEMIDLIST pidl) {
  switch (str.uType) {
    case STRRET_WSTR: {
      std::string s = bsplatform::Utf16ToUtf8(str.pOleStr);
      CoTaskMemFree(str.pOleStr);
      return s;
    }
    case STRRET_OFFSET:
      return reinterpret_cast<const char *>(pidl) + str.uOffset;
    // The text lies inside the structure itself, so there is nothing to free.
    default:
      return str.cStr;
  }
}

std::u16string Wide(const std::string &s) { return bsplatform::Utf8ToUtf16(s); }

void WriteFile(const std::string &posix, const std::string &contents) {
  // Replaces an existing file. The stream closes at the end of the function, so the contents are
  // written out before the caller goes on.
  std::ofstream out(posix, std::ios::binary);
  out << contents;
}

// A failed ASSERT returns from this helper only; the calling test continues.
void SetClassesValue(const std::string &subkey, const std::string &value) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // A null name means the key's default value, and the size includes the terminating NUL.
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                           (DWORD)value.size() + 1),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

void ShellTest::SetUp() {
  // A derived fixture has to call this SetUp first, so that its own blocks are counted as well.
  liveBlocks_ = BsTaskAllocatorLiveBlocks();
  posix_ = MakeTemp("work");
}

void ShellTest::TearDown() {
  RemoveTree(posix_);
  // By now the locals of the test body are gone, so lists held in a Pidl have already been freed.
  EXPECT_EQ(BsTaskAllocatorLiveBlocks(), liveBlocks_) << "task-allocator blocks left behind";
}

// With rel "d/a.txt" the result ends in "\d\a.txt"; an empty rel gives the folder without a
// trailing backslash.
std::string ShellTest::Win(const std::string &rel) const {
  std::string w = bsplatform::PosixToWin32Path(posix_);
  if (rel.empty()) return w;
  std::string r = rel;
  for (char &c : r)
    if (c == '/') c = '\\';
  return w + "\\" + r;
}

// Creates one level only and fails if the name exists, so parents must be made first.
void ShellTest::MakeDir(const std::string &rel) const { ASSERT_EQ(mkdir(Posix(rel).c_str(), 0755), 0) << rel; }
void ShellTest::MakeFile(const std::string &rel, const std::string &contents) const { WriteFile(Posix(rel), contents); }
bool ShellTest::Exists(const std::string &rel) const { return access(Posix(rel).c_str(), F_OK) == 0; }
std::string ShellTest::Read(const std::string &rel) const {
  std::ifstream in(Posix(rel), std::ios::binary);
  std::stringstream ss;
  // A missing file gives an empty string, just as an empty one does; use Exists to tell them
  // apart.
  ss << in.rdbuf();
  return ss.str();
}

// The caller owns the returned list, usually through a Pidl.
LPITEMIDLIST ShellTest::Parse(const std::string &win32, HRESULT *hr) const {
  IShellFolder *desktop = nullptr;
  HRESULT r = SHGetDesktopFolder(&desktop);
  LPITEMIDLIST pidl = nullptr;
  if (SUCCEEDED(r)) {
    // ParseDisplayName takes a writable string, hence the local copy.
    std::u16string w = Wide(win32);
    r = desktop->ParseDisplayName(nullptr, nullptr, w.data(), nullptr, &pidl, nullptr);
    desktop->Release();
  }
  if (hr) *hr = r;
  return pidl;
}

}  // namespace shelltest
