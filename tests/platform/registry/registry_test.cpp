// The registry calls: value types and sizes, Win32 error codes, case-insensitive names,
// volatile keys, the hive file shared by several processes, and a damaged hive.
#include <windows.h>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bsplatform/state.h"
#include "support/scratch.h"

// Runs the registry calls against a hive file, user.reg, in a scratch state folder named by
// BUNDLESCOPE_HOME. The fixture gives each test its own folder and closes the handles that Create
// opened; Hive returns the file's text, so a test can compare what was stored with what the calls
// answer. Reread drops the state held in memory, so the next call loads the file. Where a second
// process is needed, StartChild runs this program again with an action in BS_REGISTRY_CHILD,
// ChildProcess.Run carries it out, and WaitChild returns its exit code.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives an
// empty string, not an error.
std::string ReadText(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs this test program again as a child that performs |action| (see ChildProcess.Run)
// in the state folder |home|; returns the child's pid.
pid_t StartChild(const std::string &home, const std::string &action) {
  // Both variables are dropped from the copied environment before their new values are added; with
  // two entries of one name the child could find the parent's value. The lengths 17 and 18 include
  // the '=' sign, so a longer name with the same start is kept.
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, "BUNDLESCOPE_HOME=", 17) != 0 && std::strncmp(*e, "BS_REGISTRY_CHILD=", 18) != 0)
      env.push_back(*e);
  env.push_back("BUNDLESCOPE_HOME=" + home);
  env.push_back("BS_REGISTRY_CHILD=" + action);
  // These pointers lead into the strings of env, so env has to be complete first: a later
  // push_back could move the strings.
  std::vector<char *> envp;
  for (std::string &s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The link names the running program whatever the working directory or argv[0] is.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  // Limits the child to the one test that performs the action; without the filter it would run the
  // whole suite and start children of its own.
  std::string filter = "--gtest_filter=ChildProcess.Run";
  char *argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns an error number, which becomes -1 here; callers check for a pid above 0.
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

// Blocks until the child ends. A failed wait and a child ended by a signal both give -1, so
// comparing with 0 catches these as well as a failed test in the child.
int WaitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RegistryTest : public ::testing::Test {
 protected:
  // The variable has to be set before the first registry call of a test, since the calls look up
  // the state folder through it.
  void SetUp() override {
    home_ = bstest::MakeScratchFolder("registry");
    UseHome(home_);
  }
  // Handles are closed while the variable still names this test's folder, and the folder goes
  // last. Results are ignored: the key behind a handle may have been deleted by the test, and a
  // failed removal does not throw.
  void TearDown() override {
    for (HKEY k : open_) RegCloseKey(k);
    unsetenv("BUNDLESCOPE_HOME");
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // Changes the environment of the whole process; registry calls after this work on the hive in
  // the given folder.
  void UseHome(const std::string &home) { setenv("BUNDLESCOPE_HOME", home.c_str(), 1); }

  // Forgets what this process holds in memory by switching to another state folder and
  // back, so that the next call reads the hive file as a new process would.
  void Reread() {
    // The other folder lies inside home_, so TearDown removes whatever is made there.
    std::string other = home_ + "/elsewhere";
    UseHome(other);
    DWORD size = 0;
    // The query is what makes the switch take effect, as setting the variable alone touches no
    // registry state. Its result does not matter. Handles opened before stay usable afterwards,
    // and several tests rely on that.
    RegQueryValueExA(HKEY_CURRENT_USER, "none", nullptr, nullptr, nullptr, &size);
    UseHome(home_);
  }

  // Opens the key, or creates it with its missing parents, and hands the handle to open_, so
  // callers leave closing to TearDown. A failure is reported with EXPECT because ASSERT cannot be
  // used in a function that returns a value; the caller then gets whatever handle the call left,
  // null at the start.
  HKEY Create(HKEY root, const char *path, DWORD options = 0, DWORD *disposition = nullptr) {
    HKEY key = nullptr;
    LONG err = RegCreateKeyExA(root, path, 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key, disposition);
    EXPECT_EQ(err, ERROR_SUCCESS) << path;
    if (key) open_.push_back(key);
    return key;
  }

  // Looks in home_ whatever BUNDLESCOPE_HOME says at the moment. The file is read anew on each
  // call.
  std::string Hive() const { return ReadText(fs::path(home_) / "user.reg"); }

  std::string home_;
  // Handles from Create. Those that a test opens with the registry calls themselves are not in
  // here and are closed by the test.
  std::vector<HKEY> open_;
};

// One value as it is passed to RegSetValueExA; data holds the exact bytes, with a NUL just where
// the row asks for one.
struct TypedValue {
  const char *name;
  DWORD type;
  std::vector<BYTE> data;
};

// The NUL is part of the stored data, so an empty string is one byte long while an empty binary
// value has none.
std::vector<BYTE> Bytes(const std::string &s, bool withNul) {
  std::vector<BYTE> v(s.begin(), s.end());
  if (withNul) v.push_back(0);
  return v;
}

// Reads every value twice: pass 0 right after writing, pass 1 after Reread, when the values have
// gone through the text of the hive. A mistake in quoting or in the binary form would show in the
// second pass.
TEST_F(RegistryTest, ValuesKeepTheirTypeSizeAndBytesThroughTheFile) {
  // The second number has its top bit set, so reading it back as a signed number would not go
  // unnoticed.
  DWORD seven = 7, big = 0xFEDCBA98;
  // The rows aim at what a text file can lose: quotes, backslashes, line breaks, zero bytes, a
  // missing NUL, a REG_DWORD of 2 bytes, data of length 0, and a name that holds the file's own
  // separators.
  const std::vector<TypedValue> values = {
      {"m_fOverwrite", REG_DWORD, std::vector<BYTE>(reinterpret_cast<BYTE *>(&seven), reinterpret_cast<BYTE *>(&seven) + 4)},
      {"high", REG_DWORD, std::vector<BYTE>(reinterpret_cast<BYTE *>(&big), reinterpret_cast<BYTE *>(&big) + 4)},
      {"m_szViewer", REG_SZ, Bytes("C:\\Program Files\\view \"quoted\".exe", true)},
      {"utf8", REG_SZ, Bytes("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac", true)},
      {"lines", REG_SZ, Bytes("first\nsecond\r\n\ttabbed", true)},
      {"empty string", REG_SZ, Bytes("", true)},
      {"no terminator", REG_SZ, Bytes("abc", false)},
      {"expand", REG_EXPAND_SZ, Bytes("%TEMP%\\bundlescope", true)},
      {"binary", REG_BINARY, std::vector<BYTE>{0, 1, 2, 0xFF, 0x7F, 0x80, 0}},
      {"empty binary", REG_BINARY, {}},
      {"long binary", REG_BINARY, std::vector<BYTE>(300, 0xA5)},
      {"short dword", REG_DWORD, std::vector<BYTE>{1, 2}},
      {"name with \"quotes\" and \\ = sign", REG_BINARY, std::vector<BYTE>{9}},
  };
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Fernbrook\\BundleScope");
  for (const TypedValue &v : values)
    ASSERT_EQ(RegSetValueExA(key, v.name, 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size())), ERROR_SUCCESS)
        << v.name;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) Reread();
    for (const TypedValue &v : values) {
      DWORD type = 0, size = 0;
      ASSERT_EQ(RegQueryValueExA(key, v.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << v.name;
      EXPECT_EQ(type, v.type) << v.name;
      ASSERT_EQ(size, v.data.size()) << v.name;
      // One byte more than needed, filled with 0xCC: the call has to lower room from size + 1 to
      // the true size. It also keeps the buffer pointer non-null for the empty value, where null
      // would mean a size query.
      std::vector<BYTE> got(size + 1, 0xCC);
      DWORD room = static_cast<DWORD>(got.size());
      ASSERT_EQ(RegQueryValueExA(key, v.name, nullptr, &type, got.data(), &room), ERROR_SUCCESS);
      EXPECT_EQ(room, v.data.size());
      got.resize(room);
      EXPECT_EQ(got, v.data) << v.name << " (pass " << pass << ")";
    }
  }
  std::string text = Hive();
  // Searching backwards from position 0 matches at the start alone, so the header must be the
  // first line.
  EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Fernbrook\\BundleScope]"), std::string::npos);
  EXPECT_NE(text.find("\"m_fOverwrite\"=dword:00000007"), std::string::npos);
  // Backslashes and quotes are escaped with a backslash in the file, and once more in this
  // literal.
  EXPECT_NE(text.find("\"m_szViewer\"=\"C:\\\\Program Files\\\\view \\\"quoted\\\".exe\""), std::string::npos);
}

TEST_F(RegistryTest, QueryReportsSizesAndMoreData) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Fernbrook\\BundleScope");
  const char text[] = "notepad.exe";
  // sizeof counts the NUL, so 12 bytes are stored for 11 letters.
  ASSERT_EQ(RegSetValueExA(key, "m_szViewer", 0, REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof text), ERROR_SUCCESS);

  // A size query (no buffer) answers the size with the NUL.
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "m_szViewer", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, sizeof text);

  // Sizes on both sides of the limit: 0, 1 and 11 are too small, 12 fits exactly and 100 is more
  // than enough.
  struct Case {
    DWORD room;
    LONG result;
  } cases[] = {{0, ERROR_MORE_DATA}, {1, ERROR_MORE_DATA}, {sizeof text - 1, ERROR_MORE_DATA},
               {sizeof text, ERROR_SUCCESS}, {100, ERROR_SUCCESS}};
  for (const Case &c : cases) {
    char buf[100] = {};
    // The size goes in as the room and comes out as the size of the data, so each case needs a
    // fresh copy.
    DWORD room = c.room;
    // Reset so that the check below shows the type is reported even when the data does not fit.
    type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "m_szViewer", nullptr, &type, reinterpret_cast<BYTE *>(buf), &room), c.result)
        << c.room;
    EXPECT_EQ(room, sizeof text) << "the needed size is reported for room " << c.room;
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    if (c.result == ERROR_SUCCESS) {
      EXPECT_STREQ(buf, text);
    }
  }
  // Only the type, or nothing at all.
  type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "m_szViewer", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // A buffer without a size is a bad parameter.
  BYTE buf[4];
  EXPECT_EQ(RegQueryValueExA(key, "m_szViewer", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, MissingKeysValuesAndTheDefaultValue) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nobody", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // A failed open leaves no handle for the caller to close.
  EXPECT_EQ(key, nullptr);
  key = Create(HKEY_CURRENT_USER, "Software\\Fernbrook");
  DWORD size = 4;
  DWORD dw = 0;
  EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, nullptr, reinterpret_cast<BYTE *>(&dw), &size), ERROR_FILE_NOT_FOUND);
  // The default value is missing until it is set; NULL and "" both name it.
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  const char text[] = "default text";
  // Sets the default value by a null name; the query below reads it by "", and the deletion uses
  // "" before a null name finds it missing.
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof text), ERROR_SUCCESS);
  char buf[64];
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, text);
  // The file writes the default value as @, without quotes.
  EXPECT_NE(Hive().find("@=\"default text\""), std::string::npos);
  EXPECT_EQ(RegDeleteValueA(key, ""), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(key, "never there"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  DWORD disposition = 0;
  // The second Create spells the same path in another case and ends it with a backslash. It has to
  // open this key, which leaves two handles to one key for the checks that follow.
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Fernbrook\\BundleScope", 0, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  HKEY again = Create(HKEY_CURRENT_USER, "SOFTWARE\\fernbrook\\bundleSCOPE\\", 0, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExA(key, "m_fRecurse", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), ERROR_SUCCESS);
  DWORD got = 0, size = 4;
  // The value was set through one handle and is read through the other, under a name in another
  // case.
  EXPECT_EQ(RegQueryValueExA(again, "M_FRECURSE", nullptr, nullptr, reinterpret_cast<BYTE *>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(got, 1u);
  // Setting under another case replaces the value instead of adding one.
  DWORD two = 2;
  ASSERT_EQ(RegSetValueExA(again, "M_fRecurse", 0, REG_DWORD, reinterpret_cast<BYTE *>(&two), 4), ERROR_SUCCESS);
  DWORD values = 0;
  EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // Still one value after the write under the second spelling.
  EXPECT_EQ(values, 1u);
  // Non-ASCII letters fold as well.
  Create(HKEY_CURRENT_USER, "Software\\\xc3\x84rger");  // "Ärger"
  HKEY folded = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\\xc3\xa4RGER", 0, KEY_READ, &folded), ERROR_SUCCESS);
  if (folded) RegCloseKey(folded);
  // Enumeration gives the names as created.
  HKEY software = Create(HKEY_CURRENT_USER, "software");
  std::vector<std::string> names;
  // The index runs until the call reports the end of the list. The length is set again in each
  // round because it goes in as the room with the NUL and comes out as the length without it.
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD cch = sizeof name;
    LONG err = RegEnumKeyExA(software, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (err == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(err, ERROR_SUCCESS);
    EXPECT_EQ(cch, std::strlen(name));
    names.push_back(name);
  }
  // "Fernbrook" keeps the spelling of its first creation, although a later call wrote it in lower
  // case.
  EXPECT_EQ(names, (std::vector<std::string>{"Fernbrook", "\xc3\x84rger"}));
}

TEST_F(RegistryTest, EnumerationAndItsBufferSizes) {
  // The last subkey path below makes two levels, and just its first one counts as a subkey of this
  // key.
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Enum");
  Create(key, "Beta");
  Create(key, "alpha");
  Create(key, "Gamma\\Deeper");
  const char text[] = "value";
  ASSERT_EQ(RegSetValueExA(key, "second", 0, REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof text), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "first", 0, REG_BINARY, reinterpret_cast<const BYTE *>("ab"), 2), ERROR_SUCCESS);

  char name[8];
  DWORD cch = sizeof name;
  // "alpha" comes before "Beta" although it was made later: subkeys are listed by name without
  // regard to case, which puts "Gamma" at index 2.
  ASSERT_EQ(RegEnumKeyExA(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "alpha");
  cch = 5;  // "Gamma" needs 6 with its NUL
  EXPECT_EQ(RegEnumKeyExA(key, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  cch = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(key, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // Values come in the order they were made.
  DWORD type = 0, cb = 0;
  cch = sizeof name;
  // A null data pointer with a size asks for the size of the data while the name is still
  // returned.
  ASSERT_EQ(RegEnumValueA(key, 0, name, &cch, nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_STREQ(name, "second");
  // On return the length leaves out the NUL.
  EXPECT_EQ(cch, 6u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(cb, sizeof text);
  BYTE small[2];
  cb = sizeof small;
  cch = sizeof name;
  // The name fits and the data does not; the needed size is still reported.
  EXPECT_EQ(RegEnumValueA(key, 0, name, &cch, nullptr, &type, small, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, sizeof text);
  // "first" needs 6 with its NUL, so this time the name is what does not fit.
  cch = 3;
  EXPECT_EQ(RegEnumValueA(key, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  cch = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  DWORD subkeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &maxSub, nullptr, &values, &maxName, &maxData,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 3u);
  // The longest names are counted without a NUL: 5 for "alpha" or "Gamma", and 6 below for
  // "second".
  EXPECT_EQ(maxSub, 5u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 6u);
  // The longest data is the text "value" with its NUL, 6 bytes against 2 for the binary value.
  EXPECT_EQ(maxData, sizeof text);
}

TEST_F(RegistryTest, DeletingKeys) {
  HKEY parent = Create(HKEY_CURRENT_USER, "Software\\Del");
  HKEY child = Create(parent, "Child");
  // A key with subkeys cannot be deleted, as on Win32.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Del"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(parent, "Nothing"), ERROR_FILE_NOT_FOUND);
  // Deletes by a name in another case, while the handle child is still open.
  EXPECT_EQ(RegDeleteKeyA(parent, "child"), ERROR_SUCCESS);
  // The open handle of a deleted key says so.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(child, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExA(child, "x", 0, REG_BINARY, nullptr, 0), ERROR_KEY_DELETED);
  // With its subkey gone the key can be deleted, even though parent is still an open handle to it.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Del"), ERROR_SUCCESS);
  EXPECT_EQ(Hive().find("Del"), std::string::npos);
  // The key must also be missing when the hive is loaded from the file.
  Reread();
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Del", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  // A null name does not mean the key itself.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, HandlesAndAccessRights) {
  DWORD size = 0;
  // A number that no registry call handed out.
  HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12345678));
  EXPECT_EQ(RegQueryValueExA(bogus, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
  // HKEY_USERS is answered like an unknown handle.
  EXPECT_EQ(RegQueryValueExA(HKEY_USERS, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  HKEY key = nullptr;
  // The rights belong to the handle: opened for reading, it cannot write even to the key it has
  // just created.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Rights", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD one = 1;
  EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A handle is good for one close; after that, closing and querying both fail.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  // Closing a predefined root succeeds and does not end its use, as the calls below show by
  // getting path errors instead of handle errors.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  // Bad paths.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "\\Leading", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_BAD_PATHNAME);
  // An empty part between two backslashes is refused, like the leading backslash above.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_BAD_PATHNAME);
  // The hive keeps each key path on one line in brackets, where a line break could not stand.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "line\nbreak", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, ClassesRootIsTheUsersSoftwareClassesAndMachineKeysAreStored) {
  // A handle of the root itself works before HKCU\Software\Classes exists.
  HKEY root = nullptr;
  // A null subkey gives a handle to the root itself.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, nullptr, 0, KEY_ALL_ACCESS, &root), ERROR_SUCCESS);
  char name[64];
  DWORD cchName = sizeof name;
  // The missing key behind the root looks like an empty one, not like an error.
  EXPECT_EQ(RegEnumKeyExA(root, 0, name, &cchName, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  // Creating a key through this early handle also makes the Software\Classes path above it.
  HKEY cls = Create(root, ".zip");
  RegCloseKey(root);
  const char progid[] = "BundleScope.Archive";
  ASSERT_EQ(RegSetValueExA(cls, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(progid), sizeof progid), ERROR_SUCCESS);
  HKEY same = nullptr;
  // Opens the same key by its path under the user root, in another case, and reads there what was
  // written through the classes root.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\.ZIP", 0, KEY_READ, &same), ERROR_SUCCESS);
  char buf[64];
  DWORD size = sizeof buf;
  EXPECT_EQ(RegQueryValueExA(same, nullptr, nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, progid);
  RegCloseKey(same);
  EXPECT_NE(Hive().find("[HKEY_CURRENT_USER\\Software\\Classes\\.zip]"), std::string::npos);

  HKEY machine = Create(HKEY_LOCAL_MACHINE, "Software\\Approved");
  ASSERT_EQ(RegSetValueExA(machine, "{clsid}", 0, REG_SZ, reinterpret_cast<const BYTE *>(progid), sizeof progid),
            ERROR_SUCCESS);
  Reread();
  HKEY notUser = nullptr;
  // The two roots are separate trees: the machine key cannot be found under the user root.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Approved", 0, KEY_READ, &notUser), ERROR_FILE_NOT_FOUND);
  size = sizeof buf;
  // The handle was opened before Reread and finds its key again in the loaded file.
  EXPECT_EQ(RegQueryValueExA(machine, "{clsid}", nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &size), ERROR_SUCCESS);
  EXPECT_NE(Hive().find("[HKEY_LOCAL_MACHINE\\Software\\Approved]"), std::string::npos);
}

TEST_F(RegistryTest, VolatileKeysLiveInMemoryOnly) {
  HKEY stable = Create(HKEY_CURRENT_USER, "Software\\Stable");
  DWORD disposition = 0;
  HKEY vol = Create(stable, "Session", REG_OPTION_VOLATILE, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  const char text[] = "in memory";
  ASSERT_EQ(RegSetValueExA(vol, "v", 0, REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof text), ERROR_SUCCESS);
  HKEY below = nullptr;
  // A lasting key below a volatile one is refused, as the file would hold a key whose parent it
  // does not have.
  EXPECT_EQ(RegCreateKeyExA(vol, "Persistent", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  Create(vol, "AlsoVolatile", REG_OPTION_VOLATILE);
  // A change to a persistent key writes the file; the volatile key is not in it.
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExA(stable, "d", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), ERROR_SUCCESS);
  // The first check proves that the file was written, which gives the two absence checks their
  // meaning.
  std::string hive = Hive();
  EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\Software\\Stable]"), std::string::npos);
  EXPECT_EQ(hive.find("Session"), std::string::npos);
  EXPECT_EQ(hive.find("in memory"), std::string::npos);

  // Another process rewrites the file: this process keeps its volatile key.
  pid_t pid = StartChild(home_, "set Software\\Stable other 5");
  ASSERT_GT(pid, 0);
  // The child has to be finished before the reads below, or its change might not be in the file
  // yet.
  ASSERT_EQ(WaitChild(pid), 0);
  char buf[32];
  DWORD size = sizeof buf;
  EXPECT_EQ(RegQueryValueExA(vol, "v", nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &size), ERROR_SUCCESS);
  DWORD other = 0;
  // The query before changed size to the length of the text, so it is set again.
  size = 4;
  EXPECT_EQ(RegQueryValueExA(stable, "other", nullptr, nullptr, reinterpret_cast<BYTE *>(&other), &size), ERROR_SUCCESS);
  EXPECT_EQ(other, 5u);
  // A new process does not see it.
  Reread();
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Stable\\Session", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

// The child side of the multi-process tests: BS_REGISTRY_CHILD is
//   "set KEY NAME VALUE"         one REG_DWORD value, or
//   "fill KEY PREFIX COUNT"      COUNT REG_DWORD values PREFIX0.. PREFIX<COUNT-1>.
TEST(ChildProcess, Run) {
  // A plain TEST and not one of the fixture: SetUp would put a new scratch folder in place of the
  // one the parent passed in BUNDLESCOPE_HOME.
  const char *action = std::getenv("BS_REGISTRY_CHILD");
  // In an ordinary run the variable is not set and there is nothing to do.
  if (!action) GTEST_SKIP() << "runs only as the child of a registry test";
  std::istringstream in(action);
  // The parts are split at white space, so neither the key path nor the value name can contain a
  // space.
  std::string verb, keyPath, name;
  long number = 0;
  in >> verb >> keyPath >> name >> number;
  HKEY key = nullptr;
  // A failed ASSERT ends this test and makes the child's exit code nonzero, which is how the
  // parent learns of it.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (verb == "set") {
    DWORD v = static_cast<DWORD>(number);
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), ERROR_SUCCESS);
  } else {
    ASSERT_EQ(verb, "fill");
    for (long i = 0; i < number; ++i) {
      DWORD v = static_cast<DWORD>(i);
      // The number is part of the name and also the value, so the parent can check each value
      // against its name.
      std::string n = name + std::to_string(i);
      ASSERT_EQ(RegSetValueExA(key, n.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), ERROR_SUCCESS);
    }
  }
  RegCloseKey(key);
}

TEST_F(RegistryTest, ValuesPersistAndOtherProcessesChangesAreSeen) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Fernbrook\\BundleScope");
  DWORD mine = 3;
  // Written before the child starts, so the child has to keep this value when it writes the file
  // again.
  ASSERT_EQ(RegSetValueExA(key, "m_dwCompression", 0, REG_DWORD, reinterpret_cast<BYTE *>(&mine), 4), ERROR_SUCCESS);

  // A second process reads what this one wrote and writes a value of its own...
  pid_t pid = StartChild(home_, "set Software\\Fernbrook\\BundleScope m_fOverwrite 1");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(WaitChild(pid), 0);
  // ...which this process sees through its open handle, without losing its own.
  DWORD v = 0, size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "m_fOverwrite", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 1u);
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "m_dwCompression", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 3u);
  // Both values have to be in the file too, not just in this process's memory.
  std::string hive = Hive();
  EXPECT_NE(hive.find("\"m_fOverwrite\"=dword:00000001"), std::string::npos);
  EXPECT_NE(hive.find("\"m_dwCompression\"=dword:00000003"), std::string::npos);
}

TEST_F(RegistryTest, ConcurrentWritersInTwoProcessesLoseNothing) {
  // Three writers with 60 values each: 180 values have to be there at the end. Each set has its
  // own prefix, so a missing one points to an update that was overwritten.
  const int kCount = 60;
  pid_t a = StartChild(home_, "fill Software\\Shared a " + std::to_string(kCount));
  pid_t b = StartChild(home_, "fill Software\\Shared b " + std::to_string(kCount));
  // Both children are started before this process writes, so that the three can overlap.
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // This process writes at the same time.
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Shared");
  for (int i = 0; i < kCount; ++i) {
    DWORD v = static_cast<DWORD>(i);
    std::string n = "c" + std::to_string(i);
    ASSERT_EQ(RegSetValueExA(key, n.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), ERROR_SUCCESS);
  }
  ASSERT_EQ(WaitChild(a), 0);
  ASSERT_EQ(WaitChild(b), 0);
  // Drops what this process remembers, so the checks below judge the file itself.
  Reread();
  for (const char *prefix : {"a", "b", "c"}) {
    for (int i = 0; i < kCount; ++i) {
      std::string n = prefix + std::to_string(i);
      // 0xFFFF lies outside the written range of 0 to 59, so a query that left v alone would be
      // noticed.
      DWORD v = 0xFFFF, size = 4;
      ASSERT_EQ(RegQueryValueExA(key, n.c_str(), nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), ERROR_SUCCESS)
          << n;
      EXPECT_EQ(v, static_cast<DWORD>(i));
    }
  }
  // No temporary file is left behind.
  for (const auto &entry : fs::directory_iterator(home_))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(RegistryTest, ADamagedHiveIsSetAsideAndTheRegistryStartsEmpty) {
  // One fault for each row: no header, a value before any key, an unclosed bracket, digits that
  // are not hex, a continued line with nothing after it, an unknown root, and a string without its
  // closing quote.
  const std::vector<std::string> damaged = {
      "this is not a hive\n",
      "REGEDIT4\n\n\"value before any key\"=dword:00000001\n",
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\nno closing bracket\n",
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"bad\"=dword:xyz\n",
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"cut\"=hex:01,02,\\\n",
      "REGEDIT4\n\n[HKEY_NOWHERE\\Software]\n",
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"s\"=\"unterminated\n",
  };
  // The rounds share one folder, so the number in the name of the file set aside goes up with
  // each: from 1 in the first round to 7 in the last.
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    {
      // The inner block closes the stream, so the text is in the file before Reread. Truncating
      // replaces the good hive that the round before left.
      std::ofstream out(fs::path(home_) / "user.reg", std::ios::binary | std::ios::trunc);
      out << damaged[i];
    }
    Reread();
    HKEY key = nullptr;
    // Several rows hold a correct line for this very key; it must still be missing, since a
    // damaged hive is not loaded in part.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    fs::path aside = fs::path(home_) / ("user.reg.damaged-" + std::to_string(i + 1));
    ASSERT_TRUE(fs::exists(aside));
    // The damaged bytes are kept unchanged under the new name.
    EXPECT_EQ(ReadText(aside), damaged[i]);
    // The registry works again, with a new file.
    HKEY fresh = Create(HKEY_CURRENT_USER, "Software\\Fresh");
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExA(fresh, "v", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), ERROR_SUCCESS);
    // Loads the new file to show that it can be read back.
    Reread();
    DWORD v = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(fresh, "v", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
  }
}

TEST_F(RegistryTest, AnUnreadableHiveIsNeverOverwritten) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Kept");
  DWORD one = 1, two = 2;
  ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), ERROR_SUCCESS);
  // The text to compare with at the end, after the writes that must fail.
  std::string before = Hive();
  fs::path hive = fs::path(home_) / "user.reg", saved = fs::path(home_) / "saved.reg";
  // A hive that cannot be read: a folder in its place (this stops the superuser too), or,
  // for an ordinary user, a file without read permission.
  fs::rename(hive, saved);
  // The true hive is parked as saved.reg while the folder stands under its name.
  fs::create_directory(hive);
  Reread();
  DWORD size = 4, v = 0;
  // With nothing to read, the key behind the open handle counts as deleted.
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), ERROR_KEY_DELETED);
  // The write is refused instead of starting a new hive, as happens with a damaged one.
  EXPECT_EQ(RegSetValueExA(key, "w", 0, REG_DWORD, reinterpret_cast<BYTE *>(&two), 4), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_directory(hive));
  // This removal works on an empty folder alone, so nothing may have been put inside.
  fs::remove(hive);
  fs::rename(saved, hive);
  // The superuser can read a file whatever its permissions are, so this part would prove nothing
  // there.
  if (geteuid() != 0) {
    fs::permissions(hive, fs::perms::none);
    Reread();
    EXPECT_EQ(RegSetValueExA(key, "w", 0, REG_DWORD, reinterpret_cast<BYTE *>(&two), 4), ERROR_ACCESS_DENIED);
    // The permissions have to come back before the comparison below, which reads the file.
    fs::permissions(hive, fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(Hive(), before);
  // Readable again: the registry has its keys back and takes changes.
  EXPECT_EQ(RegSetValueExA(key, "w", 0, REG_DWORD, reinterpret_cast<BYTE *>(&two), 4), ERROR_SUCCESS);
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), ERROR_SUCCESS);
  // The old value has survived the write of the new one.
  EXPECT_EQ(v, 1u);
}

// What a read finds after the file changed behind the registry's back, with nothing
// written by this process in between: a new file (a copy renamed over it, as a writer
// does), no file, no state folder at all (made again), and a second spelling of the same
// folder.
TEST_F(RegistryTest, ReadsFollowTheFileWhateverBecameOfIt) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Fernbrook\\Reads");
  DWORD v = 7, size = 4;
  ASSERT_EQ(RegSetValueExA(key, "n", 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), ERROR_SUCCESS);
  // Reading once before the file changes makes sure this process has loaded the hive, so the next
  // read has to notice that its copy is out of date.
  ASSERT_EQ(RegQueryValueExA(key, "n", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), ERROR_SUCCESS);
  std::string hive = (fs::path(home_) / "user.reg").string();
  // Another value of the same size, put in place by a rename.
  std::string text = Hive();
  size_t at = text.find("dword:00000007");
  ASSERT_NE(at, std::string::npos) << text;
  // "dword:" and eight digits are 14 characters, replaced by as many. The file keeps its size, so
  // the size alone cannot give the change away.
  text.replace(at, 14, "dword:00000009");
  {
    // Written under another name and closed first; the rename then puts the complete file in place
    // in one step.
    std::ofstream out(hive + ".new", std::ios::binary);
    out << text;
  }
  ASSERT_EQ(rename((hive + ".new").c_str(), hive.c_str()), 0);
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "n", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 9u);
  // Read again through a second spelling of the folder: still the same hive.
  UseHome(home_ + "//");
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "n", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 9u);
  UseHome(home_);
  // The file removed: the key is gone.
  ASSERT_EQ(unlink(hive.c_str()), 0);
  size = 4;
  // The handle is still known, but its key went with the file.
  EXPECT_EQ(RegQueryValueExA(key, "n", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), ERROR_KEY_DELETED);
  // The whole folder removed: a read finds nothing and the folder is there again.
  std::error_code ec;
  fs::remove_all(home_, ec);
  HKEY probe = nullptr;
  // A missing folder reads as an empty registry: the answer is that the key is not there, not a
  // failure to reach the file.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Fernbrook\\Reads", 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
  if (probe) RegCloseKey(probe);
  EXPECT_TRUE(fs::is_directory(home_));
}

TEST_F(RegistryTest, StateFolderComesFromTheEnvironmentAndIsCreated) {
  // None of the three levels exists yet, so all of them have to be made.
  std::string nested = home_ + "/a/b/c";
  setenv("BUNDLESCOPE_HOME", nested.c_str(), 1);
  EXPECT_EQ(BsStateFolder(), nested);
  EXPECT_TRUE(fs::is_directory(nested));
  unsetenv("BUNDLESCOPE_HOME");
  std::string xdg = home_ + "/xdg";
  const char *oldXdg = std::getenv("XDG_CONFIG_HOME");
  // Copied because the pointer from getenv may no longer be good after setenv changes the
  // variable.
  std::string savedXdg = oldXdg ? oldXdg : "";
  setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  // Without BUNDLESCOPE_HOME the folder is a subfolder of XDG_CONFIG_HOME.
  EXPECT_EQ(BsStateFolder(), xdg + "/bundlescope");
  unsetenv("XDG_CONFIG_HOME");
  const char *oldHome = std::getenv("HOME");
  std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home_.c_str(), 1);
  // With neither variable set, the place is .config under HOME.
  EXPECT_EQ(BsStateFolder(), home_ + "/.config/bundlescope");
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
  // If the variable was not set before the test, the unsetenv above has already restored that
  // state.
  if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  UseHome(home_);
}

}  // namespace
