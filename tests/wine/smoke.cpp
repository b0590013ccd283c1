// The Windows build under a real Win32 shell implementation (Wine's shell32): registers the
// module as `bundlescope setup` does, binds to an archive through the desktop folder as a
// shell does, walks every folder level, reads each item's nine columns through IShellDetails
// and compares them with the rows the Linux build lists for the same archive, then takes one
// member out through the data object's FileContents stream and compares its bytes.
//
//   wine_smoke.exe MODULE.dll ARCHIVE.zip EXPECTED.tsv MEMBER EXPECTED-BYTES
//
// EXPECTED.tsv is `bundlescope list -r --tsv ARCHIVE`: a header line, then one row per item
// (path, type, length, encrypted, method, size, ratio, date, CRC-32). The Type column is the
// shell's own name for the file type, so it is compared with what this shell's
// SHGetFileInfoA says. Exit status 0 when everything matched; every difference is reported.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Serves as a registry key name and as a value that CLSIDFromString parses later, so the braces
// are part of it. It has to be the class the module's own factory answers to.
const char kClsid[] = "{8B894EAF-CD70-4552-8824-4D2A8975252D}";
// The link between the extension and the class: .zip names this key, and its CLSID subkey names
// the class. BindThroughHandler follows the same chain.
const char kProgId[] = "BundleScope.ZipFolder";
// Both sides depend on this count: Walk asks for columns 0 to 8, and an expected row with any
// other number of fields is rejected.
const UINT kColumns = 9;

int g_failures = 0;

// Records a difference and lets the run go on, so one run can report several. It returns void,
// which lets other void functions leave with "return Fail(...)".
void Fail(const std::string &what) {
  std::fprintf(stderr, "wine smoke: %s\n", what.c_str());
  ++g_failures;
}

// A null name sets the key's default value. RegCreateKeyExA opens the key if it exists and
// otherwise creates it together with missing parent keys, so running the program again simply
// rewrites the values.
bool SetString(const std::string &key, const char *name, const std::string &value) {
  HKEY hkey;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &hkey, nullptr) != ERROR_SUCCESS)
    return false;
  // The size of a REG_SZ value includes the terminating null, hence the + 1.
  LONG rc = RegSetValueExA(hkey, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                           DWORD(value.size() + 1));
  RegCloseKey(hkey);
  return rc == ERROR_SUCCESS;
}

bool SetDword(const std::string &key, const char *name, DWORD value) {
  HKEY hkey;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &hkey, nullptr) != ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExA(hkey, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
  RegCloseKey(hkey);
  return rc == ERROR_SUCCESS;
}

// The keys `bundlescope setup` writes in HKEY_CLASSES_ROOT.
bool Register(const std::string &module) {
  const std::string clsidKey = std::string("CLSID\\") + kClsid;
  const std::string progKey = kProgId;
  const std::string icon = module + ",0";
  // The chain stops at the first write that fails and leaves the earlier keys in place.
  // "Apartment" matches the single-threaded apartment that OleInitialize gives the main thread, so
  // the object is created there directly, without a proxy.
  return SetString(clsidKey, nullptr, "BundleScope ZIP Folder") &&
         SetString(clsidKey + "\\InProcServer32", nullptr, module) &&
         SetString(clsidKey + "\\InProcServer32", "ThreadingModel", "Apartment") &&
         SetString(clsidKey + "\\DefaultIcon", nullptr, icon) &&
         SetDword(clsidKey + "\\ShellFolder", "Attributes", SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_DROPTARGET) &&
         SetString(progKey, nullptr, "ZIP Archive") && SetString(progKey + "\\CLSID", nullptr, kClsid) &&
         SetString(progKey + "\\DefaultIcon", nullptr, icon) &&
         SetString(progKey + "\\ShellEx\\ContextMenuHandlers\\BundleScope", nullptr, kClsid) &&
         SetString(".zip", nullptr, kProgId);
}

std::wstring Wide(const std::string &s) {
  std::wstring w(s.size() + 1, L'\0');
  // With a length of -1 the terminator is converted and counted too: "ab" gets room for 3
  // characters, n is 3 and the result is cut to 2. A failed conversion gives n = 0 and an empty
  // string.
  int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], int(w.size()));
  w.resize(n > 0 ? size_t(n - 1) : 0);
  return w;
}

std::string Text(const STRRET &str, LPCITEMIDLIST pidl) {
  char buf[MAX_PATH] = "";
  // StrRetToBufA needs a modifiable STRRET and frees the string of one that holds an allocated
  // pointer. The copy shares that pointer, so a given STRRET may be passed here only once. The
  // item list is needed because the text can also be an offset into it.
  STRRET copy = str;
  if (FAILED(StrRetToBufA(&copy, pidl, buf, sizeof buf))) return "(unreadable)";
  return buf;
}

// The shell's type name for a file or folder of that name.
std::string ShellTypeName(const std::string &name, bool folder) {
  SHFILEINFOA info = {};
  // SHGFI_USEFILEATTRIBUTES makes the shell go by the name and the given attribute alone, so the
  // file need not exist on disk.
  SHGetFileInfoA(name.c_str(), folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                 SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES);
  return info.szTypeName;
}

typedef std::vector<std::string> Row;

// Appends the items of a folder and, directly after each subfolder, that subfolder's own items.
// The prefix is empty at the root and ends in "/" below it, so the rows carry full paths although
// the shell shows only the name.
void Walk(IShellFolder *folder, const std::string &prefix, std::vector<Row> &rows, int depth) {
  // Bounds the recursion, so that a folder which keeps yielding subfolders ends in a reported
  // failure and not in a stack overflow. The root counts as depth 0.
  if (depth > 64) return Fail("folder levels nested beyond 64 at " + prefix);
  IShellDetails *details = nullptr;
  if (FAILED(folder->QueryInterface(IID_IShellDetails, reinterpret_cast<void **>(&details)))) {
    return Fail("the folder " + prefix + " does not answer IShellDetails");
  }
  IEnumIDList *items = nullptr;
  // Compared with S_OK because S_FALSE, also a success code, can come without an enumerator.
  if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &items) != S_OK || !items) {
    details->Release();
    return Fail("EnumObjects failed at " + prefix);
  }
  LPITEMIDLIST pidl = nullptr;
  while (items->Next(1, &pidl, nullptr) == S_OK) {
    Row row;
    for (UINT c = 0; c < kColumns; ++c) {
      SHELLDETAILS sd = {};
      if (FAILED(details->GetDetailsOf(pidl, c, &sd))) {
        Fail("GetDetailsOf failed for column " + std::to_string(c) + " at " + prefix);
        // An empty text keeps the later columns at their index, so the comparison shows just the
        // failed column as different.
        row.push_back("");
      } else {
        row.push_back(Text(sd.str, pidl));
      }
    }
    // Goes in as the mask of attributes asked about and comes back as those the item has.
    SFGAOF attributes = SFGAO_FOLDER;
    folder->GetAttributesOf(1, const_cast<LPCITEMIDLIST *>(&pidl), &attributes);
    const bool isFolder = (attributes & SFGAO_FOLDER) != 0;
    const std::string name = row[0];
    // In the level "docs/", a file "a.txt" becomes "docs/a.txt" and a folder "img" becomes
    // "docs/img/". The trailing slash matches the expected paths and makes the value usable as the
    // prefix of the next level.
    row[0] = prefix + name + (isFolder ? "/" : "");
    rows.push_back(row);
    if (isFolder) {
      IShellFolder *child = nullptr;
      if (SUCCEEDED(folder->BindToObject(pidl, nullptr, IID_IShellFolder, reinterpret_cast<void **>(&child)))) {
        Walk(child, row[0], rows, depth + 1);
        child->Release();
      } else {
        Fail("BindToObject failed for " + row[0]);
      }
    }
    // The enumerator hands each list over to the caller. It is freed only here because the column
    // texts and the binding to the child still need it.
    CoTaskMemFree(pidl);
  }
  items->Release();
  details->Release();
}

std::vector<Row> ReadExpected(const std::string &path) {
  std::vector<Row> rows;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    // The file is opened in binary mode, so the carriage return of a CRLF line end is still there
    // and would otherwise stick to the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (header) {
      header = false;
      continue;
    }
    Row row;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) row.push_back(field);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

std::string Join(const Row &row) {
  std::string s;
  for (size_t i = 0; i < row.size(); ++i) s += (i ? " | " : "") + row[i];
  return s;
}

void CompareListing(IShellFolder *archive, const std::string &expectedPath) {
  std::vector<Row> seen;
  Walk(archive, "", seen, 0);
  std::vector<Row> expected = ReadExpected(expectedPath);
  // An expected file that is missing or holds only its header gives no rows. That counts as a
  // failure, since there would be nothing to check the listing against.
  if (expected.empty()) return Fail("no expected rows in " + expectedPath);
  // The Type column is this shell's own name for the type.
  for (Row &row : expected) {
    if (row.size() != kColumns) return Fail("an expected row has " + std::to_string(row.size()) + " fields");
    const bool isFolder = !row[0].empty() && row[0].back() == '/';
    std::string name = row[0].substr(0, row[0].size() - (isFolder ? 1 : 0));
    // For "docs/img/" the slash at the end is already gone, and this leaves "img". In a top-level
    // name no slash is found, and npos + 1 wraps to 0, which keeps the whole name.
    name = name.substr(name.find_last_of('/') + 1);
    row[1] = ShellTypeName(name, isFolder);
  }
  // Keyed by path, so the order of the two listings does not matter. Items shown under the same
  // path share one entry, and the last of them stays.
  std::map<std::string, Row> byPath;
  for (const Row &row : seen) byPath[row[0]] = row;
  for (const Row &want : expected) {
    auto it = byPath.find(want[0]);
    if (it == byPath.end()) {
      Fail("missing item " + want[0]);
      continue;
    }
    if (it->second != want) Fail("item differs:\n  shown    " + Join(it->second) + "\n  expected " + Join(want));
    // A matched path is removed even if its columns differ, so what remains after the loop are
    // items nobody expected. A path listed twice in the expected rows is reported missing the
    // second time.
    byPath.erase(it);
  }
  for (const auto &extra : byPath) Fail("unexpected item " + extra.first);
  std::printf("wine smoke: %zu items in %zu rows compared\n", seen.size(), expected.size());
}

// Binds to each level of MEMBER's folder path and returns the member's item in its folder.
bool FindMember(IShellFolder *archive, const std::string &member, IShellFolder **folderOut, LPITEMIDLIST *itemOut) {
  IShellFolder *folder = archive;
  // The extra reference lets the loop release its current folder in the same way whether that is
  // the caller's archive or a child bound here. On success this reference passes to the caller
  // together with the item list; on failure neither output is set.
  folder->AddRef();
  size_t start = 0;
  for (;;) {
    size_t slash = member.find('/', start);
    // "docs/a.txt" gives "docs" in the first round and, with start at 5, "a.txt" in the second.
    // With no slash left, the part runs to the end and names the member itself.
    std::string part = member.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    IEnumIDList *items = nullptr;
    if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &items) != S_OK || !items) break;
    LPITEMIDLIST found = nullptr, pidl = nullptr;
    // Testing found first keeps Next from being called again after a match, which would overwrite
    // pidl with a list that nobody frees.
    while (!found && items->Next(1, &pidl, nullptr) == S_OK) {
      STRRET str;
      if (SUCCEEDED(folder->GetDisplayNameOf(pidl, SHGDN_INFOLDER, &str)) && Text(str, pidl) == part) {
        found = pidl;
      } else {
        CoTaskMemFree(pidl);
      }
    }
    items->Release();
    if (!found) break;
    if (slash == std::string::npos) {
      *folderOut = folder;
      *itemOut = found;
      return true;
    }
    IShellFolder *child = nullptr;
    // The list is relative to the current folder, so the bind has to come before both are given
    // up.
    HRESULT hr = folder->BindToObject(found, nullptr, IID_IShellFolder, reinterpret_cast<void **>(&child));
    CoTaskMemFree(found);
    folder->Release();
    // Returns directly because the folder has just been released; leaving through break would
    // release it a second time.
    if (FAILED(hr)) return false;
    folder = child;
    start = slash + 1;
  }
  folder->Release();
  return false;
}

void CompareStream(IShellFolder *archive, const std::string &member, const std::string &expectedPath) {
  std::ifstream in(expectedPath, std::ios::binary);
  // The extra parentheses around the first argument keep the line from being parsed as a function
  // declaration.
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  IShellFolder *folder = nullptr;
  LPITEMIDLIST item = nullptr;
  if (!FindMember(archive, member, &folder, &item)) return Fail("cannot find the member " + member);
  IDataObject *data = nullptr;
  LPCITEMIDLIST items[1] = {item};
  HRESULT hr = folder->GetUIObjectOf(nullptr, 1, items, IID_IDataObject, nullptr, reinterpret_cast<void **>(&data));
  // The list and the folder are given up before any data is requested, so from here on the data
  // object has to work without them.
  CoTaskMemFree(item);
  folder->Release();
  if (FAILED(hr) || !data) return Fail("no data object for " + member);
  // The lindex 0 selects the first file of the data object, which is the only one because a single
  // item was passed in.
  FORMATETC format = {static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_FILECONTENTS)), nullptr,
                      DVASPECT_CONTENT, 0, TYMED_ISTREAM};
  STGMEDIUM medium = {};
  hr = data->GetData(&format, &medium);
  // The stream pointer is a member of a union, so it means something only once tymed says that a
  // stream was delivered.
  if (FAILED(hr) || medium.tymed != TYMED_ISTREAM || !medium.pstm) {
    data->Release();
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(hr));
    return Fail("FileContents of " + member + " failed: " + code);
  }
  std::string got;
  char buf[65536];
  // The count ends the read loop: a short read or the end of the data may come as S_FALSE, which
  // SUCCEEDED accepts, so the status alone would not stop it.
  ULONG n = 0;
  while (SUCCEEDED(medium.pstm->Read(buf, sizeof buf, &n)) && n > 0) got.append(buf, n);
  ReleaseStgMedium(&medium);
  data->Release();
  if (got != expected)
    Fail("the stream of " + member + " has " + std::to_string(got.size()) + " bytes, not the " +
         std::to_string(expected.size()) + " expected, or other bytes");
  else
    std::printf("wine smoke: %s streamed, %zu bytes as expected\n", member.c_str(), got.size());
}

// The handler's class of .zip as the registry names it (.zip -> ProgID -> CLSID), created
// through CoCreateInstance and initialised with the archive's absolute list.
HRESULT BindThroughHandler(LPCITEMIDLIST pidl, IShellFolder **ppFolder) {
  char progId[MAX_PATH] = "", clsidText[64] = "";
  LONG cb = sizeof progId;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, ".zip", progId, &cb) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  // The size is both input and output. The first query replaced it with the length of the ProgID,
  // so it must be set to the new buffer's size again.
  cb = sizeof clsidText;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, (std::string(progId) + "\\CLSID").c_str(), clsidText, &cb) != ERROR_SUCCESS)
    return REGDB_E_CLASSNOTREG;
  CLSID clsid;
  std::wstring wide = Wide(clsidText);
  HRESULT hr = CLSIDFromString(&wide[0], &clsid);
  if (FAILED(hr)) return hr;
  IShellFolder *folder = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellFolder, reinterpret_cast<void **>(&folder));
  if (FAILED(hr)) return hr;
  IPersistFolder *persist = nullptr;
  hr = folder->QueryInterface(IID_IPersistFolder, reinterpret_cast<void **>(&persist));
  if (SUCCEEDED(hr)) {
    // A newly created folder object does not know its archive until it is given the absolute list,
    // so this comes before the folder is handed out.
    hr = persist->Initialize(pidl);
    persist->Release();
  }
  if (FAILED(hr)) {
    // On failure the object is dropped and the output is left alone, so the null that main stored
    // there stays.
    folder->Release();
    return hr;
  }
  *ppFolder = folder;
  return S_OK;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: wine_smoke MODULE.dll ARCHIVE.zip EXPECTED.tsv MEMBER EXPECTED-BYTES\n");
    return 2;
  }
  // The keys must exist before the archive is bound, because both ways of binding look up the
  // class through them.
  if (!Register(argv[1])) {
    Fail("cannot register the module");
    return 1;
  }
  // CoCreateInstance needs COM initialised on this thread, and this call also sets up the OLE
  // services used for data transfer.
  if (FAILED(OleInitialize(nullptr))) {
    Fail("OleInitialize failed");
    return 1;
  }
  IShellFolder *desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop))) {
    Fail("no desktop folder");
    return 1;
  }
  std::wstring path = Wide(argv[2]);
  LPITEMIDLIST pidl = nullptr;
  // ParseDisplayName takes a modifiable string, hence &path[0]. The list it returns is relative to
  // the desktop, the root of the namespace, so it also serves as the absolute list that the
  // fallback passes to Initialize.
  HRESULT hr = desktop->ParseDisplayName(nullptr, nullptr, &path[0], nullptr, &pidl, nullptr);
  if (FAILED(hr)) {
    Fail("ParseDisplayName failed for the archive");
    return 1;
  }
  IShellFolder *archive = nullptr;
  hr = desktop->BindToObject(pidl, nullptr, IID_IShellFolder, reinterpret_cast<void **>(&archive));
  if (FAILED(hr) || !archive) {
    // Shells that do not bind into a file through its type's handler (Wine 8) get there the
    // way a shell's binding does it: the class registered for the type, created through the
    // registry, initialised with the file's absolute list.
    archive = nullptr;
    hr = BindThroughHandler(pidl, &archive);
    if (SUCCEEDED(hr)) std::printf("wine smoke: bound through the class registered for .zip\n");
  } else {
    std::printf("wine smoke: bound through the desktop folder\n");
  }
  // Freed only now because the fallback above still needs the list.
  CoTaskMemFree(pidl);
  desktop->Release();
  if (FAILED(hr) || !archive) {
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(hr));
    Fail(std::string("the shell cannot bind to the archive through its handler: ") + code);
    return 1;
  }
  CompareListing(archive, argv[3]);
  CompareStream(archive, argv[4], argv[5]);
  // The last folder reference goes before OleUninitialize, which may unload the module whose code
  // the release runs.
  archive->Release();
  OleUninitialize();
  if (g_failures) std::fprintf(stderr, "wine smoke: %d failure(s)\n", g_failures);
  // The status is 0 only when no failure was counted; 2 is reserved for a wrong number of
  // arguments.
  return g_failures ? 1 : 0;
}
