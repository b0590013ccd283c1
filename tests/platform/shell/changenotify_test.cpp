// SHChangeNotify: events reach the listeners that follow the item or its folder, by
// path or by list, only for the events they asked for.
#include "bsplatform/shell.h"
#include "shelltest.h"

using namespace shelltest;

namespace {

class ChangeNotify : public ShellTest {
 protected:
  struct Watch {
    ULONG id = 0;
    int calls = 0;
    LONG lastEvent = 0;
  };
  void Follow(Watch &w, LPCITEMIDLIST pidl, LONG events) {
    w.id = bsplatform::WatchShellChanges(pidl, events, [&w](LONG event, LPCITEMIDLIST, LPCITEMIDLIST) {
      ++w.calls;
      w.lastEvent = event;
    });
    ASSERT_NE(w.id, 0u);
  }
};

TEST_F(ChangeNotify, ReachesTheItemAndItsFolder) {
  MakeDir("d");
  MakeFile("d/a.zip");
  MakeFile("other.zip");
  Pidl folder(Parse(Win("d"))), file(Parse(Win("d\\a.zip"))), other(Parse(Win("other.zip")));
  Watch onFile, onFolder, onOther, wrongEvent;
  Follow(onFile, file.p, SHCNE_UPDATEITEM);
  Follow(onFolder, folder.p, SHCNE_UPDATEITEM);
  Follow(onOther, other.p, SHCNE_UPDATEITEM);
  Follow(wrongEvent, file.p, SHCNE_DELETE);

  SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHA, Win("d\\a.zip").c_str(), nullptr);
  EXPECT_EQ(onFile.calls, 1);
  EXPECT_EQ(onFile.lastEvent, SHCNE_UPDATEITEM);
  EXPECT_EQ(onFolder.calls, 1);
  EXPECT_EQ(onOther.calls, 0);
  EXPECT_EQ(wrongEvent.calls, 0);

  // A list made later (its file has changed size meanwhile) still names the same item.
  MakeFile("d/a.zip", "grown a lot");
  Pidl later(Parse(Win("d\\a.zip")));
  SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_IDLIST, later.p, nullptr);
  EXPECT_EQ(onFile.calls, 2);
  // The folder's own update does not concern the item in it.
  SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_IDLIST, folder.p, nullptr);
  EXPECT_EQ(onFile.calls, 2);
  EXPECT_EQ(onFolder.calls, 3);

  bsplatform::StopWatchingShellChanges(onFile.id);
  SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHA, Win("d\\a.zip").c_str(), nullptr);
  EXPECT_EQ(onFile.calls, 2);
  for (Watch *w : {&onFolder, &onOther, &wrongEvent}) bsplatform::StopWatchingShellChanges(w->id);
}

TEST_F(ChangeNotify, PathsOfDeletedItemsStillArrive) {
  MakeDir("d");
  Pidl folder(Parse(Win("d")));
  Watch w;
  Follow(w, folder.p, SHCNE_DELETE);
  SHChangeNotify(SHCNE_DELETE, SHCNF_PATHA, Win("d\\gone.txt").c_str(), nullptr);
  EXPECT_EQ(w.calls, 1);
  bsplatform::StopWatchingShellChanges(w.id);
}

}  // namespace
