// Listing a project library of 2,000 albums (index read and parsed, every
// file looked up, sorted) against the peer `jq -c '.projects|sort_by(-.modifiedMs)'`
// on the same index file (parsing and sorting only, no file lookups).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/tool_runner.hpp"
#include "project_library/project_index.hpp"

namespace fs = std::filesystem;
using namespace nubo;

namespace {

// A library of 2,000 albums in a fresh temporary folder, its index written through the real store.
// Both benchmarks read this one index, so they sort the same entries.
struct Library {
  fs::path dir;
  std::unique_ptr<ProjectIndexStore> store;
  Library() {
    std::string templ = (fs::temp_directory_path() / "nubo-bench-library-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the writable string built above.
    dir = ::mkdtemp(templ.data());
    store = std::make_unique<ProjectIndexStore>(dir);
    ProjectIndexFile index;
    for (int i = 0; i < 2000; ++i) {
      ProjectIndexEntry e;
      e.path = (dir / ("Album " + std::to_string(i) + ".nubo")).string();
      e.name = "Đám cưới " + std::to_string(i);
      e.bride_name = "Ngọc";
      e.groom_name = "Đức";
      e.page_width_mm = 300.0;
      e.page_height_mm = 300.0;
      e.spread_count = 20;
      // 7919 shares no factor with 2000, so the remainders are all different and out of order: i =
      // 1 gives 1919, i = 2 gives 1838. The sort therefore has real work and no ties.
      e.modified_ms = 1'700'000'000'000ull + static_cast<std::uint64_t>((i * 7919) % 2000) * 1000;
      e.file_size_bytes = 1 << 20;
      e.last_opened_ms = e.modified_ms;
      // Only even-numbered albums exist on disk, so the lookups meet 1,000 present files and 1,000
      // missing ones.
      if (i % 2 == 0) std::ofstream(e.path) << "x";
      index.projects.push_back(std::move(e));
    }
    store->locked([&] { store->write_index(index); });
  }
};

Library& library() {
  static Library lib;
  return lib;
}

void BM_ListLibrary2000(benchmark::State& state) {
  for (auto _ : state) {
    LibraryListing l = list_library_projects(*library().store);
    benchmark::DoNotOptimize(l.projects.data());
  }
}
BENCHMARK(BM_ListLibrary2000)->Unit(benchmark::kMillisecond);

void BM_JqSortSameIndex(benchmark::State& state) {
  // The minus sign puts the newest first; `length` reduces the output to one number, so printing
  // costs almost nothing.
  ToolCommand jq{"jq", {"-c", ".projects|sort_by(-.modifiedMs)|length", library().store->index_path().string()}};
  for (auto _ : state) benchmark::DoNotOptimize(run_tool_with_timeout(jq, 60, "jq").stdout_bytes);
}
BENCHMARK(BM_JqSortSameIndex)->Unit(benchmark::kMillisecond);

}  // namespace
