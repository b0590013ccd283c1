// Building an archive's master entry list (members plus implied folders) for 100,000 members
// over 10,000 folders and for 200,000 over 20,000, and selecting one folder level. Prints
// both build times and their ratio: a linear build stays near 2 (goal: at most 2.2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/enumarchive.h"
#include "archive/itemid.h"

namespace {

constexpr int kMembersPerFolder = 10;
constexpr int kSubfoldersPerTop = 100;

// Member paths in the order a ZIP tool lists them: folder by folder, two levels deep
// ("Top0042/Sub07/file3.txt"), no directory entries, so every folder is implied.
const std::vector<std::string> &MemberPaths(int cMembers) {
  static std::map<int, std::vector<std::string>> cache;
  auto &paths = cache[cMembers];
  if (paths.empty()) {
    paths.reserve(static_cast<size_t>(cMembers));
    char sz[MAX_PATH];
    for (int i = 0; i < cMembers; ++i) {
      int folder = i / kMembersPerFolder;
      snprintf(sz, sizeof(sz), "Top%04d/Sub%02d/file%d.txt", folder / kSubfoldersPerTop,
               folder % kSubfoldersPerTop, i % kMembersPerFolder);
      paths.emplace_back(sz);
    }
  }
  return paths;
}

// Split, build and append with implied folders, as the directory reading does per member.
CEnumArchive *BuildMasterList(const std::vector<std::string> &paths) {
  CEnumArchive *pList = nullptr;
  if (FAILED(CEnumArchive::Create(&pList))) return nullptr;
  char buffer[MAX_PATH];
  WORD wIndex = 0;
  for (const std::string &path : paths) {
    memcpy(buffer, path.c_str(), path.size() + 1);
    LPSTR pszName = SplitMemberPath(buffer);
    char szName[MAX_PATH];
    strcpy(szName, pszName);
    *pszName = '\0';
    LPITEMIDLIST pidl = BuildArchiveItemId(szName, buffer, 1000, 400, 8, 0x12345678, 0x20,
                                           "18.12.26 11:30", wIndex++);
    if (!pidl || FAILED(pList->Append(pidl, TRUE))) {
      pList->Release();
      return nullptr;
    }
  }
  return pList;
}

void BM_BuildMasterList(benchmark::State &state) {
  const auto &paths = MemberPaths(static_cast<int>(state.range(0)));
  LONG cItems = 0;
  for (auto _ : state) {
    CEnumArchive *pList = BuildMasterList(paths);
    if (!pList) {
      state.SkipWithError("building the list failed");
      break;
    }
    cItems = pList->GetCount();
    state.PauseTiming();
    pList->Release();
    state.ResumeTiming();
  }
  state.counters["items"] = static_cast<double>(cItems);
}
// Nine runs of each size; the ratio is taken between their fastest runs, the ones that
// other work on a busy machine disturbed least.
BENCHMARK(BM_BuildMasterList)->Arg(100000)->Arg(200000)->Repetitions(9)->Unit(benchmark::kMillisecond);

void BM_SelectFolderLevel(benchmark::State &state) {
  CEnumArchive *pMaster = BuildMasterList(MemberPaths(static_cast<int>(state.range(0))));
  if (!pMaster) {
    state.SkipWithError("building the list failed");
    return;
  }
  LONG cLevel = 0;
  for (auto _ : state) {
    CEnumArchive *pLevel = nullptr;
    if (FAILED(CEnumArchive::SelectFolderLevel(pMaster, "top0010/sub05/", SHCONTF_FOLDERS | SHCONTF_NONFOLDERS,
                                               &pLevel))) {
      state.SkipWithError("selecting the level failed");
      break;
    }
    cLevel = pLevel->GetCount();
    pLevel->Release();
  }
  state.counters["level_items"] = static_cast<double>(cLevel);
  pMaster->Release();
}
BENCHMARK(BM_SelectFolderLevel)->Arg(200000)->Unit(benchmark::kMillisecond);

// Keeps the build times of every run so that the ratio of the fastest ones can be printed
// after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        build_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Summary() const {
    double small = Fastest("BM_BuildMasterList/100000/repeats:9");
    double large = Fastest("BM_BuildMasterList/200000/repeats:9");
    if (small <= 0 || large <= 0) return;
    printf("\nmaster list, 100,000 members over 10,000 folders: %.2f ms (fastest of 9 runs)\n", small);
    printf("master list, 200,000 members over 20,000 folders: %.2f ms (fastest of 9 runs)\n", large);
    printf("ratio 200k / 100k: %.2f (goal: at most 2.2)\n", large / small);
  }

 private:
  double Fastest(const std::string &name) const {
    auto it = build_.find(name);
    if (it == build_.end() || it->second.empty()) return 0;
    return *std::min_element(it->second.begin(), it->second.end());
  }
  std::map<std::string, std::vector<double>> build_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Both sizes are measured on a heap that has already held the largest list: otherwise the
  // first size runs on a fresh heap and every later one on the free blocks the earlier runs
  // left behind, which alone changes the ratio by half.
  MemberPaths(100000);
  if (CEnumArchive *pWarm = BuildMasterList(MemberPaths(200000))) pWarm->Release();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
