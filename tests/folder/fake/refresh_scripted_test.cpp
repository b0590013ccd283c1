// The folder's refresh against a scripted library: this program defines dunzip itself (it
// takes the place of the engine's), so that a test can hold a directory read part-way, as
// a message box of the library's would, and see what the folder's other threads can do
// meanwhile.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/dzadapter.h"
#include "archive/itemid.h"
#include "archive/shellext.h"
#include "support/patience.h"
#include "support/scratch.h"

namespace {

// What the scripted library lists, and the gate that holds one listing call.
struct Script {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> members;
  bool holdListing = false;  // the next listing call waits until released
  bool held = false;         // a listing call is waiting
  bool released = false;
  DWORD next = 0;  // the member the next listing call reports
} g_script;

}  // namespace

extern "C" __attribute__((visibility("default"))) int WINAPI dunzip(LPUNZIPREQUEST r) {
  std::unique_lock<std::mutex> lock(g_script.mutex);
  if (r->function == DUNZIP_COUNT) {
    r->returnCount = static_cast<DWORD>(g_script.members.size());
    g_script.next = 0;  // a read starts with the count
    return 0;
  }
  if (r->function != DUNZIP_NEXT_INFO) return DZ_ERR_PARAM;
  if (g_script.holdListing) {
    g_script.holdListing = false;
    g_script.held = true;
    g_script.changed.notify_all();
    g_script.changed.wait(lock, [] { return g_script.released; });
    g_script.held = false;
  }
  DWORD i = g_script.next++;
  if (i >= g_script.members.size()) return DZ_ERR_NO_MORE;
  MEMBERINFO *mi = r->lpMemberInfo;
  memset(mi, 0, sizeof(*mi));
  mi->wIndex = static_cast<WORD>(i);
  mi->dwOriginalSize = 10;
  mi->dwCompressedSize = 5;
  mi->wMethod = 8;
  const std::string &path = g_script.members[i];
  bool folder = !path.empty() && path.back() == '/';
  mi->dwAttributes = folder ? 0x10 : 0x20;
  memcpy(mi->szDateTime, "18-Dec-26 11:22", 15);
  memcpy(mi->szFileName, path.data(), std::min(path.size(), sizeof(mi->szFileName) - 1));
  return 0;
}

namespace {

class ScriptedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(g_script.mutex);
      g_script.members = {"d/", "d/one.txt", "top.txt"};
      g_script.holdListing = g_script.held = g_script.released = false;
    }
    dir_ = bstest::MakeScratchFolder("folder-scripted");
    archive_ = dir_ + "/a.zip";
    FILE *f = fopen(archive_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("PK not really an archive; the scripted library does not look", f);
    fclose(f);
    Touch(0x100);
  }
  void TearDown() override {
    unlink(archive_.c_str());
    rmdir(dir_.c_str());
  }
  void Touch(DWORD low) {
    HANDLE h = CreateFileA(("C:" + archive_).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME ft = {low, 0x01D00000};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
  }
  // Releases a held listing call, so that no thread stays blocked whatever a test found.
  static void Release() {
    std::lock_guard<std::mutex> lock(g_script.mutex);
    g_script.released = true;
    g_script.changed.notify_all();
  }
  // The names of one level's items, through the folder's enumeration.
  static std::vector<std::string> Names(IShellFolder *psf) {
    std::vector<std::string> names;
    IEnumIDList *penum = nullptr;
    if (FAILED(psf->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &penum)) || !penum) return names;
    LPITEMIDLIST pidl = nullptr;
    ULONG got = 0;
    while (penum->Next(1, &pidl, &got) == S_OK && got == 1) {
      names.push_back(ItemName(AsArchiveItem(pidl)));
      CoTaskMemFree(pidl);
    }
    penum->Release();
    return names;
  }

  std::string dir_, archive_;
};

// While the view's thread reads the changed archive (and the library may be showing a
// message box), the shell's thread binds to a folder item at once, from the list it has.
TEST_F(ScriptedFolder, BindingIsNotHeldUpByARefreshsRead) {
  CShellExt *pExt = new CShellExt();
  IShellFolder *psf = pExt->AsShellFolder();
  LPITEMIDLIST pidlArchive = ILCreateFromPathA(("C:" + archive_).c_str());
  ASSERT_NE(pidlArchive, nullptr);
  IPersistFolder *ppf = nullptr;
  ASSERT_EQ(psf->QueryInterface(IID_IPersistFolder, reinterpret_cast<void **>(&ppf)), S_OK);
  ASSERT_EQ(ppf->Initialize(pidlArchive), S_OK);
  ppf->Release();
  CoTaskMemFree(pidlArchive);

  // The folder item d, from the first read.
  IEnumIDList *penum = nullptr;
  ASSERT_EQ(psf->EnumObjects(nullptr, SHCONTF_FOLDERS, &penum), S_OK);
  LPITEMIDLIST pidlFolder = nullptr;
  ULONG got = 0;
  ASSERT_EQ(penum->Next(1, &pidlFolder, &got), S_OK);
  penum->Release();
  ASSERT_STREQ(ItemName(AsArchiveItem(pidlFolder)), "d");

  // The archive changes; the view's thread enumerates, and its read is held part-way.
  {
    std::lock_guard<std::mutex> lock(g_script.mutex);
    g_script.members = {"d/", "d/one.txt", "d/two.txt", "top.txt", "new.txt"};
    g_script.holdListing = true;
  }
  Touch(0x200);
  std::vector<std::string> viewNames;
  std::thread view([&] { viewNames = Names(psf); });
  {
    std::unique_lock<std::mutex> lock(g_script.mutex);
    ASSERT_TRUE(g_script.changed.wait_for(lock, std::chrono::milliseconds(bstest::kPatienceMs), [] { return g_script.held; }))
        << "the enumeration did not read the changed archive";
  }

  // The shell's thread binds meanwhile.
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool bound = false;
  HRESULT hrBind = E_FAIL;
  IShellFolder *pChild = nullptr;
  std::thread shell([&] {
    HRESULT hr = psf->BindToObject(pidlFolder, nullptr, IID_IShellFolder, reinterpret_cast<void **>(&pChild));
    std::lock_guard<std::mutex> lock(doneMutex);
    hrBind = hr;
    bound = true;
    doneChanged.notify_all();
  });
  bool boundInTime;
  {
    std::unique_lock<std::mutex> lock(doneMutex);
    boundInTime = doneChanged.wait_for(lock, std::chrono::milliseconds(bstest::kPatienceMs), [&] { return bound; });
  }
  bool stillHeld;
  {
    std::lock_guard<std::mutex> lock(g_script.mutex);
    stillHeld = g_script.held;
  }
  Release();
  shell.join();
  view.join();
  EXPECT_TRUE(boundInTime) << "BindToObject waited for the refresh's read";
  EXPECT_TRUE(stillHeld) << "the read was not in progress while binding";
  EXPECT_EQ(hrBind, S_OK);

  // The read finished and its list is in place; the child started from the list it had.
  EXPECT_EQ(viewNames, (std::vector<std::string>{"d", "top.txt", "new.txt"}));
  ASSERT_NE(pChild, nullptr);
  EXPECT_EQ(Names(pChild), (std::vector<std::string>{"one.txt", "two.txt"}));
  pChild->Release();
  CoTaskMemFree(pidlFolder);
  psf->Release();
}

}  // namespace
