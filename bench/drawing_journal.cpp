// What the drawing journal costs the page: marking a batch of drawings as
// painting and, once painted, unmarking them (two whole rewrites of the
// journal through the atomic writer, each synced to disk), on a journal that
// already holds as many held drawings as it keeps. Against the peers: the
// same bytes written with one write() and an fsync into the file in place
// (the least a record that survives the machine stopping costs), and with
// one write() alone (what survives a killed program, not a stopped machine).
// The counter "per_drawing" is the time of one batch over its drawings.
//
//   build/bin/bench_drawing_journal [--benchmark_filter=...]
//
// The journal lives in a folder under $TMPDIR: run it on the disk the data
// folder is on (XDG_DATA_HOME).
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "desktop/drawing_journal.hpp"

namespace fs = std::filesystem;
using namespace nubo;

namespace {

fs::path folder() {
  fs::path dir = fs::temp_directory_path() / "nubo-bench-journal";
  fs::create_directories(dir);
  return dir;
}

JournalDrawing drawing(std::size_t i) {
  std::string key = std::to_string(1000000007ull * (i + 1) % 0xffffffffffull);
  return {key + "-" + std::to_string(i) + "a", key + "-" + std::to_string(i) + "b", "Ornament " + std::to_string(i)};
}

// A journal holding its most held drawings, as the worst case a page marks into.
fs::path full_journal() {
  fs::path file = folder() / DrawingJournal::kFileName;
  JournalState full;
  for (std::size_t i = 0; i < DrawingJournal::kMostStopped; ++i) full.stopped.push_back({drawing(100000 + i), true});
  DrawingJournal writer(file);
  fs::remove(file);
  {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string text = DrawingJournal::to_text(full);
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
  }
  return file;
}

void BM_MarkAndUnmark(benchmark::State& state) {
  const auto batch = static_cast<std::size_t>(state.range(0));
  DrawingJournal journal(full_journal());
  journal.recover_at_start();
  std::size_t round = 0;
  for (auto _ : state) {
    JournalMark begin;
    JournalMark done;
    for (std::size_t i = 0; i < batch; ++i) {
      begin.painting.push_back(drawing(round * batch + i));
      done.painted.push_back(begin.painting.back().key);
    }
    journal.mark(begin);
    journal.mark(done);
    ++round;
  }
  state.counters["per_drawing"] = benchmark::Counter(static_cast<double>(state.iterations() * batch),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The peers write the journal's text as it is with the batch painting, twice a round, in place.
void write_in_place(benchmark::State& state, bool sync) {
  const auto batch = static_cast<std::size_t>(state.range(0));
  fs::path file = full_journal();
  JournalState with = DrawingJournal::from_text(DrawingJournal::to_text(JournalState{}));
  for (std::size_t i = 0; i < DrawingJournal::kMostStopped; ++i) with.stopped.push_back({drawing(100000 + i), true});
  JournalState without = with;
  for (std::size_t i = 0; i < batch; ++i) with.painting.push_back(drawing(i));
  const std::string texts[2] = {DrawingJournal::to_text(with), DrawingJournal::to_text(without)};
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
  for (auto _ : state) {
    for (const std::string& text : texts) {
      (void)!::pwrite(fd, text.data(), text.size(), 0);
      (void)!::ftruncate(fd, static_cast<off_t>(text.size()));
      if (sync) ::fsync(fd);
    }
  }
  ::close(fd);
  state.counters["per_drawing"] = benchmark::Counter(static_cast<double>(state.iterations() * batch),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PeerWriteAndSync(benchmark::State& state) { write_in_place(state, true); }
void BM_PeerWriteOnly(benchmark::State& state) { write_in_place(state, false); }

}  // namespace

BENCHMARK(BM_MarkAndUnmark)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerWriteAndSync)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerWriteOnly)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
