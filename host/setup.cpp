// bundlescope setup: the module's registration for .zip files in the user's
// HKEY_CLASSES_ROOT, as a Win32 shell extension's setup writes it, and its removal.
#include "host/host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace host {

// {8B894EAF-CD70-4552-8824-4D2A8975252D}
const CLSID kModuleClsid = {0x8B894EAF, 0xCD70, 0x4552, {0x88, 0x24, 0x4D, 0x2A, 0x89, 0x75, 0x25, 0x2D}};
const char kModuleClsidText[] = "{8B894EAF-CD70-4552-8824-4D2A8975252D}";
const char kProgId[] = "BundleScope.ZipFolder";

namespace {

const char kClassName[] = "BundleScope ZIP Folder";
const char kTypeName[] = "ZIP Archive";
const char kExtension[] = ".zip";
// Where setup keeps the extension's earlier class, to give it back on removal.
const char kPreviousProgIdValue[] = "BundleScope.PreviousProgID";
const char kApprovedKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

std::string ClsidKey() { return std::string("CLSID\\") + kModuleClsidText; }

bool SetString(HKEY root, const std::string &subkey, const char *name, const std::string &value) {
  HKEY hkey;
  LONG rc = RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &hkey, nullptr);
  if (rc == ERROR_SUCCESS) {
    rc = RegSetValueExA(hkey, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
    RegCloseKey(hkey);
  }
  if (rc != ERROR_SUCCESS) {
    fprintf(stderr, "bundlescope: setup: cannot write the registry key %s (error %ld)\n", subkey.c_str(),
            static_cast<long>(rc));
    return false;
  }
  return true;
}

bool SetDword(HKEY root, const std::string &subkey, const char *name, DWORD value) {
  HKEY hkey;
  LONG rc = RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &hkey, nullptr);
  if (rc == ERROR_SUCCESS) {
    rc = RegSetValueExA(hkey, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value));
    RegCloseKey(hkey);
  }
  if (rc != ERROR_SUCCESS) {
    fprintf(stderr, "bundlescope: setup: cannot write the registry key %s (error %ld)\n", subkey.c_str(),
            static_cast<long>(rc));
    return false;
  }
  return true;
}

bool GetString(HKEY root, const std::string &subkey, const char *name, std::string &value) {
  HKEY hkey;
  if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS) return false;
  char buf[1024];
  DWORD type = 0, size = sizeof(buf) - 1;
  LONG rc = RegQueryValueExA(hkey, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size);
  RegCloseKey(hkey);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  buf[size] = '\0';
  value = buf;
  return true;
}

void DeleteValue(HKEY root, const std::string &subkey, const char *name) {
  HKEY hkey;
  if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_ALL_ACCESS, &hkey) != ERROR_SUCCESS) return;
  RegDeleteValueA(hkey, name);
  RegCloseKey(hkey);
}

// Deletes a key with everything below it.
void DeleteTree(HKEY root, const std::string &subkey) {
  HKEY hkey;
  if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_ALL_ACCESS, &hkey) != ERROR_SUCCESS) return;
  std::vector<std::string> children;
  for (DWORD i = 0;; i++) {
    char name[512];
    DWORD cch = sizeof(name);
    if (RegEnumKeyExA(hkey, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, cch);
  }
  RegCloseKey(hkey);
  for (const std::string &child : children) DeleteTree(root, subkey + "\\" + child);
  RegDeleteKeyA(root, subkey.c_str());
}

// Deletes a key that holds nothing any more.
void DeleteIfEmpty(HKEY root, const std::string &subkey) {
  HKEY hkey;
  if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS) return;
  DWORD cSubkeys = 0, cValues = 0;
  LONG rc = RegQueryInfoKeyA(hkey, nullptr, nullptr, nullptr, &cSubkeys, nullptr, nullptr, &cValues, nullptr,
                             nullptr, nullptr, nullptr);
  RegCloseKey(hkey);
  if (rc == ERROR_SUCCESS && cSubkeys == 0 && cValues == 0) RegDeleteKeyA(root, subkey.c_str());
}

bool FileExists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The module's settings key, and where setup notes the settings it wrote itself (inside
// the class's key, which removal deletes after reading it).
const char kSettingsKey[] = "Software\\Fernbrook\\BundleScope";
const char kVendorKey[] = "Software\\Fernbrook";
std::string SetupValuesKey() { return ClsidKey() + "\\SetupSettings"; }

// The full path of a program found on the path; empty when there is none.
std::string FindProgram(const char *name) {
  char found[MAX_PATH];
  LPSTR filePart = nullptr;
  DWORD cch = SearchPathA(nullptr, name, nullptr, sizeof(found), found, &filePart);
  if (cch == 0 || cch >= sizeof(found)) return std::string();
  return std::string(found, cch);
}

// Whether a settings text is missing or still holds the module's built-in default.
bool IsStillDefault(const char *name, const char *builtIn) {
  std::string value;
  return !GetString(HKEY_CURRENT_USER, kSettingsKey, name, value) || value == builtIn;
}

// One setting written by setup, noted so that removal can take back exactly that.
bool WriteSetupSetting(const char *name, const std::string &value) {
  return SetString(HKEY_CURRENT_USER, kSettingsKey, name, value) &&
         SetString(HKEY_CLASSES_ROOT, SetupValuesKey(), name, value);
}

// The module's built-in viewer ("notepad.exe") and scanner ("\\DOS\\msav.exe /P") do not
// exist here. When they are still in force, the viewer becomes the desktop's opener (with
// a desktop session) or a pager, and the scanner ClamAV's clamscan when it is installed;
// each change is said on standard output when say is set.
void ApplySystemSettings(bool say) {
  if (IsStillDefault("m_szViewer", "notepad.exe")) {
    bool desktop = (getenv("DISPLAY") && *getenv("DISPLAY")) || (getenv("WAYLAND_DISPLAY") && *getenv("WAYLAND_DISPLAY"));
    std::string viewer = desktop ? FindProgram("xdg-open") : std::string();
    if (viewer.empty()) viewer = FindProgram("less");
    if (viewer.empty()) viewer = FindProgram("more");
    if (!viewer.empty() && WriteSetupSetting("m_szViewer", viewer) && say)
      printf("bundlescope: setup: the default viewer is %s\n", viewer.c_str());
  }
  if (IsStillDefault("m_szVScan", "\\DOS\\msav.exe") && IsStillDefault("m_szVScanOpt", "/P")) {
    std::string scanner = FindProgram("clamscan");
    // Recursive (the scanner is given a directory), reporting infected files only.
    const char options[] = "-r -i";
    if (!scanner.empty() && WriteSetupSetting("m_szVScan", scanner) && WriteSetupSetting("m_szVScanOpt", options) &&
        say)
      printf("bundlescope: setup: the virus scanner is %s %s\n", scanner.c_str(), options);
  }
}

// Takes back the settings setup wrote, each only while it still holds what setup wrote: a
// value the person changed since stays.
void RemoveSetupSettings() {
  for (const char *name : {"m_szViewer", "m_szVScan", "m_szVScanOpt"}) {
    std::string written, current;
    if (!GetString(HKEY_CLASSES_ROOT, SetupValuesKey(), name, written)) continue;
    if (GetString(HKEY_CURRENT_USER, kSettingsKey, name, current) && current == written)
      DeleteValue(HKEY_CURRENT_USER, kSettingsKey, name);
  }
  DeleteIfEmpty(HKEY_CURRENT_USER, kSettingsKey);
  DeleteIfEmpty(HKEY_CURRENT_USER, kVendorKey);
}

}  // namespace

std::string ModulePath() {
  char exe[MAX_PATH];
  DWORD cch = GetModuleFileNameA(nullptr, exe, sizeof(exe));
  if (cch == 0 || cch >= sizeof(exe)) return std::string();
  std::string dir(exe, cch);
  size_t sep = dir.find_last_of("\\/");
  dir = sep == std::string::npos ? std::string(".") : dir.substr(0, sep);
  std::string candidate = dir + "\\..\\lib\\bundlescope.so";
  char full[MAX_PATH];
  DWORD cchFull = GetFullPathNameA(candidate.c_str(), sizeof(full), full, nullptr);
  if (cchFull == 0 || cchFull >= sizeof(full)) return candidate;
  return std::string(full, cchFull);
}

bool IsSetUp() {
  std::string server, progId, clsid;
  return GetString(HKEY_CLASSES_ROOT, ClsidKey() + "\\InProcServer32", nullptr, server) && FileExists(server) &&
         GetString(HKEY_CLASSES_ROOT, kExtension, nullptr, progId) && progId == kProgId &&
         GetString(HKEY_CLASSES_ROOT, std::string(kProgId) + "\\CLSID", nullptr, clsid) && clsid == kModuleClsidText;
}

bool Setup(const std::string &modulePath) {
  if (!FileExists(modulePath)) {
    fprintf(stderr, "bundlescope: setup: the module %s does not exist (build it first)\n", modulePath.c_str());
    return false;
  }
  const std::string clsidKey = ClsidKey();
  const std::string icon = modulePath + ",0";
  const std::string progKey = kProgId;

  // The extension's earlier class is kept so that removal can give it back.
  std::string previous;
  if (GetString(HKEY_CLASSES_ROOT, kExtension, nullptr, previous) && !previous.empty() && previous != kProgId) {
    if (!SetString(HKEY_CLASSES_ROOT, kExtension, kPreviousProgIdValue, previous)) return false;
  }

  return SetString(HKEY_CLASSES_ROOT, clsidKey, nullptr, kClassName) &&
         SetString(HKEY_CLASSES_ROOT, clsidKey + "\\InProcServer32", nullptr, modulePath) &&
         SetString(HKEY_CLASSES_ROOT, clsidKey + "\\InProcServer32", "ThreadingModel", "Apartment") &&
         SetString(HKEY_CLASSES_ROOT, clsidKey + "\\DefaultIcon", nullptr, icon) &&
         SetDword(HKEY_CLASSES_ROOT, clsidKey + "\\ShellFolder", "Attributes",
                  SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_DROPTARGET) &&
         SetString(HKEY_CLASSES_ROOT, progKey, nullptr, kTypeName) &&
         SetString(HKEY_CLASSES_ROOT, progKey + "\\CLSID", nullptr, kModuleClsidText) &&
         SetString(HKEY_CLASSES_ROOT, progKey + "\\DefaultIcon", nullptr, icon) &&
         SetString(HKEY_CLASSES_ROOT, progKey + "\\ShellEx\\ContextMenuHandlers\\BundleScope", nullptr,
                   kModuleClsidText) &&
         SetString(HKEY_CLASSES_ROOT, kExtension, nullptr, kProgId) &&
         SetString(HKEY_CURRENT_USER, kApprovedKey, kModuleClsidText, kClassName);
}

bool SetupCommand(const std::string &modulePath) {
  if (!Setup(modulePath)) return false;
  // Also when the module was registered already (another command may have done it on first
  // use): only built-in defaults still in force are replaced.
  ApplySystemSettings(true);
  return true;
}

bool SetUpOnFirstUse(const std::string &modulePath) {
  if (IsSetUp()) return true;
  if (!Setup(modulePath)) return false;
  ApplySystemSettings(false);
  return true;
}

bool Uninstall() {
  RemoveSetupSettings();
  DeleteTree(HKEY_CLASSES_ROOT, ClsidKey());
  DeleteTree(HKEY_CLASSES_ROOT, kProgId);
  std::string current, previous;
  if (GetString(HKEY_CLASSES_ROOT, kExtension, nullptr, current) && current == kProgId) {
    if (GetString(HKEY_CLASSES_ROOT, kExtension, kPreviousProgIdValue, previous) && !previous.empty()) {
      SetString(HKEY_CLASSES_ROOT, kExtension, nullptr, previous);
    } else {
      DeleteValue(HKEY_CLASSES_ROOT, kExtension, nullptr);
    }
  }
  DeleteValue(HKEY_CLASSES_ROOT, kExtension, kPreviousProgIdValue);
  DeleteIfEmpty(HKEY_CLASSES_ROOT, kExtension);
  DeleteValue(HKEY_CURRENT_USER, kApprovedKey, kModuleClsidText);
  // The keys above the ones removed go too when nothing else is left in them.
  DeleteIfEmpty(HKEY_CLASSES_ROOT, "CLSID");
  std::string approved = kApprovedKey;
  while (approved != "Software") {
    DeleteIfEmpty(HKEY_CURRENT_USER, approved);
    approved = approved.substr(0, approved.rfind('\\'));
  }
  std::string server;
  if (GetString(HKEY_CLASSES_ROOT, ClsidKey() + "\\InProcServer32", nullptr, server) ||
      (GetString(HKEY_CLASSES_ROOT, kExtension, nullptr, current) && current == kProgId)) {
    fprintf(stderr, "bundlescope: setup: the registration could not be removed (its settings cannot be written)\n");
    return false;
  }
  return true;
}

}  // namespace host
