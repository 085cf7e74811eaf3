// The desktop shell against a loopback HTTP peer in the same web view: cold
// start to first paint, a tiny command round trip, a 64 MiB raw body round
// trip. The measurements come from bench/shell_ipc.mjs, which drives the real
// window under Xvfb with WebKitWebDriver; each benchmark reports its samples
// as manual iteration times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// nubo-album sits beside this program; the driver script beside this source.
std::string program_folder() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

const std::map<std::string, std::vector<double>>& samples() {
  static std::map<std::string, std::vector<double>> results = [] {
    std::map<std::string, std::vector<double>> out;
    std::string script = (std::filesystem::path(__FILE__).parent_path() / "shell_ipc.mjs").string();
    std::string command = "NUBO_ALBUM_BIN='" + program_folder() + "/nubo-album' NO_AT_BRIDGE=1 " +
                          "dbus-run-session -- xvfb-run -a -s '-screen 0 1600x1000x24' node '" + script +
                          "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    if (pipe) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
      ::pclose(pipe);
    }
    auto start = text.rfind("{\"coldStart");
    if (start == std::string::npos) return out;
    auto json = nlohmann::json::parse(text.substr(start), nullptr, false);
    if (json.is_discarded()) return out;
    for (auto& [k, v] : json.items()) out[k] = v.get<std::vector<double>>();
    return out;
  }();
  return results;
}

void report(benchmark::State& state, const char* key) {
  const auto& all = samples();
  auto it = all.find(key);
  if (it == all.end() || it->second.empty()) {
    state.SkipWithError("the window could not be driven (Xvfb, WebKitWebDriver and a built nubo-album are needed)");
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    state.SetIterationTime(it->second[i++ % it->second.size()] / 1000.0);
  }
}

void BM_ColdStartToFirstPaint(benchmark::State& s) { report(s, "coldStartToFirstPaint"); }
void BM_TinyCall_CommandChannel(benchmark::State& s) { report(s, "tinyIpc"); }
void BM_TinyCall_LoopbackHttp(benchmark::State& s) { report(s, "tinyHttp"); }
void BM_RawBody64MiB_CommandChannel(benchmark::State& s) { report(s, "raw64Ipc"); }
void BM_RawBody64MiB_LoopbackHttp(benchmark::State& s) { report(s, "raw64Http"); }

BENCHMARK(BM_ColdStartToFirstPaint)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TinyCall_CommandChannel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TinyCall_LoopbackHttp)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawBody64MiB_CommandChannel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawBody64MiB_LoopbackHttp)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
