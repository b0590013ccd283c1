// Opening folder levels of an archive as the shell does, timed inside one process: the
// archive opened from the desktop (its directory read), then each level given on the
// command line shown in its view (bound from its parent, the view created, enumerated,
// sorted and its rows read). Prints one line per figure, in milliseconds, the fastest of
// several runs:
//
//   bench_level ARCHIVE [FOLDER...]     (FOLDER "" is the archive's root level)
//
// The module is set up in the registry of $BUNDLESCOPE_HOME first, as the host does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bsplatform/shell.h"
#include "host/host.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The item of |parent|'s folder named |name|, or none.
host::IdList FindChild(IShellFolder *parent, const std::string &name) {
  host::Ref<IEnumIDList> items;
  if (FAILED(parent->EnumObjects(nullptr, SHCONTF_FOLDERS, items.out())) || !items) return host::IdList();
  for (;;) {
    host::IdList pidl;
    ULONG fetched = 0;
    if (items->Next(1, pidl.out(), &fetched) != S_OK || fetched != 1) return host::IdList();
    STRRET str{};
    if (FAILED(parent->GetDisplayNameOf(pidl.get(), SHGDN_INFOLDER, &str)) || str.uType != STRRET_CSTR) continue;
    if (name == str.cStr) return pidl;
  }
}

// Shows one level in a view: the rows the person sees. The number of rows, or -1.
long ShowLevel(IShellFolder *folder) {
  host::FolderView fv;
  if (!host::CreateFolderView(folder, fv)) return -1;
  bsplatform::ShellViewRows rows;
  if (!bsplatform::ReadShellViewRows(fv.view.get(), rows)) return -1;
  return static_cast<long>(rows.rows.size());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_level ARCHIVE [FOLDER...]\n");
    return 2;
  }
  if (!host::IsSetUp() && !host::Setup(host::ModulePath())) return 1;
  const std::string archive = argv[1];
  const int kRuns = 5;
  // The first open reads the directory from the file; later ones in the process find the
  // engine's parsed directory kept and build only the folder's list.
  double firstOpen = 0, bestOpen = 1e9;
  host::Ref<IShellFolder> root;
  for (int run = 0; run < kRuns; ++run) {
    host::Ref<IShellFolder> folder;
    Clock::time_point t0 = Clock::now();
    if (!host::OpenArchiveFolder(archive, std::string(), folder)) return 1;
    const double ms = Milliseconds(t0, Clock::now());
    if (run == 0) firstOpen = ms;
    else bestOpen = std::min(bestOpen, ms);
    root = std::move(folder);
  }
  printf("open-archive-first %.3f\n", firstOpen);
  printf("open-archive %.3f\n", bestOpen);
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    host::IdList child;
    if (!name.empty()) {
      child = FindChild(root.get(), name);
      if (!child.get()) {
        fprintf(stderr, "bench_level: no folder %s\n", name.c_str());
        return 1;
      }
    }
    double best = 1e9;
    long cRows = -1;
    for (int run = 0; run < kRuns; ++run) {
      // From the item the person opens to the rows of its view.
      Clock::time_point t0 = Clock::now();
      host::Ref<IShellFolder> level;
      if (name.empty()) {
        cRows = ShowLevel(root.get());
      } else {
        if (FAILED(root->BindToObject(child.get(), nullptr, IID_IShellFolder, level.outVoid()))) return 1;
        cRows = ShowLevel(level.get());
      }
      best = std::min(best, Milliseconds(t0, Clock::now()));
      if (cRows < 0) return 1;
    }
    printf("level %s %ld %.3f\n", name.empty() ? "/" : name.c_str(), cRows, best);
  }
  return 0;
}
