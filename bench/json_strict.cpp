// The strict JSON reader on wide objects (10,000 to 1,000,000 members), against
// Python's json.loads of the same text: its time per member must stay flat
// (linear reading), and within 3x of Python's.
//
//   build/bin/bench_json_strict
//
// Python runs as a child that reads the text from a file, times json.loads
// itself (perf_counter, best of three) and prints the seconds, so its start-up
// is not counted.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "core/json.hpp"

namespace fs = std::filesystem;

namespace {

// {"k0":0,"k1":1,...}: the shape of a wide manifest, template or argument object.
std::string wide_object(std::int64_t members) {
  std::string text = "{";
  for (std::int64_t i = 0; i < members; ++i) {
    if (i) text += ',';
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

fs::path text_file(std::int64_t members) {
  static fs::path dir = [] {
    std::string templ = (fs::temp_directory_path() / "nubo-bench-json-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
  }();
  fs::path p = dir / ("wide-" + std::to_string(members) + ".json");
  if (!fs::exists(p)) std::ofstream(p, std::ios::binary) << wide_object(members);
  return p;
}

void BM_StrictReader(benchmark::State& state) {
  const std::string text = wide_object(state.range(0));
  for (auto _ : state) {
    auto v = nubo::parse_json_strict(text);
    if (!v || v->size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("not read");
    benchmark::DoNotOptimize(v);
  }
  state.counters["ns_per_member"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StrictReader)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The peer: Python's json.loads of the same text, timed inside Python.
void BM_PythonJsonLoads(benchmark::State& state) {
  const fs::path file = text_file(state.range(0));
  const std::string command =
      "python3 -c 'import json,sys,time\n"
      "t=open(sys.argv[1]).read()\n"
      "best=min((lambda s:(json.loads(t),time.perf_counter()-s)[1])(time.perf_counter()) for _ in range(3))\n"
      "print(best)' '" + file.string() + "'";
  for (auto _ : state) {
    FILE* p = ::popen(command.c_str(), "r");
    double seconds = -1;
    if (!p || std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    if (p) ::pclose(p);
    if (seconds < 0) {
      state.SkipWithError("python3 did not answer");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["ns_per_member"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PythonJsonLoads)->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
