// A template archive past what a page can use: a 2 MB archive whose
// template.json holds 400,000 layers (about 60 MB). Its import must be refused
// within 2 s and 300 MB; building the document before counting its layers took
// 9.5 s and 1.4 GB. The 2,000-layer archive beside it is the largest a page or
// spread may bring, imported in full.
//
//   build/bin/bench_template_archive_bounds
//
// Counters: `peak_MiB` is how far the resident size rose above where it stood
// when the runs began (VmHWM after a reset of the peak), `archive_MiB` and
// `template_MiB` the sizes of the archive and of its template.json.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "../tests/support/proc_status.hpp"
#include "core/error.hpp"
#include "user_library/user_template_archive.hpp"
#include "zip/zip_writer.hpp"

namespace fs = std::filesystem;

namespace {

fs::path work_dir() {
  static fs::path dir = [] {
    std::string templ = (fs::temp_directory_path() / "nubo-bench-tpl-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
  }();
  return dir;
}

// A page template of `layers` small shapes, each different from the others.
std::string page_text(std::size_t layers) {
  std::string s = R"({"format":"nubo-template","version":1,"pageMode":"single","nodes":[)";
  for (std::size_t i = 0; i < layers; ++i) {
    if (i) s += ',';
    s += fmt::format(R"({{"id":"n{}","type":"shape","name":"Layer {}","fill":"#{:06x}",)"
                     R"("transform":{{"x":{},"y":{},"width":{},"height":{},"rotation":0}}}})",
                     i, i, (i * 2654435761u) & 0xFFFFFF, i % 997, i % 991, 10 + i % 89, 10 + i % 83);
  }
  return s + "]}";
}

struct Archive {
  fs::path path;
  std::size_t template_bytes = 0;
};

Archive archive_of(std::size_t layers) {
  Archive a;
  a.path = work_dir() / fmt::format("layers-{}.nubo-tpl", layers);
  std::string doc = page_text(layers);
  a.template_bytes = doc.size();
  if (fs::exists(a.path)) return a;
  std::string meta = R"({"format":"nubo-template-archive","version":1,"name":"Bench","group":null,)"
                     R"("pageMode":"single","widthMm":200.0,"heightMm":200.0,"previewFile":null})";
  int fd = ::open(a.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  {
    nubo::zip::ZipWriter zw(fd);
    zw.add_deflated(nubo::zip::NewEntry{"meta.json"}, nubo::zip::deflate_bytes(meta, 6));
    zw.add_deflated(nubo::zip::NewEntry{"template.json"}, nubo::zip::deflate_bytes(doc, 6));
    zw.finish();
    zw.flush();
  }
  ::close(fd);
  return a;
}

void run(benchmark::State& state, std::size_t layers, bool refused) {
  Archive archive = archive_of(layers);
  nubo::UserTemplateStore store(work_dir() / fmt::format("data-{}", layers));
  bool peak = nubo::proc_status::reset_peak();
  std::uint64_t base = nubo::proc_status::status_bytes("VmRSS");
  for (auto _ : state) {
    try {
      nubo::read_template_archive(store, archive.path.string());
      if (refused) state.SkipWithError("the archive was imported");
    } catch (const nubo::CommandError& e) {
      if (!refused || e.code() != nubo::ErrorCode::FileTooLarge) state.SkipWithError(e.what());
    }
  }
  if (peak) {
    std::uint64_t high = nubo::proc_status::status_bytes("VmHWM");
    state.counters["peak_MiB"] = static_cast<double>(high > base ? high - base : 0) / (1 << 20);
  }
  state.counters["archive_MiB"] = static_cast<double>(fs::file_size(archive.path)) / (1 << 20);
  state.counters["template_MiB"] = static_cast<double>(archive.template_bytes) / (1 << 20);
}

void BM_RunawayArchiveRefused(benchmark::State& state) { run(state, 400'000, true); }
BENCHMARK(BM_RunawayArchiveRefused)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LargestPageArchiveImported(benchmark::State& state) { run(state, 2'000, false); }
BENCHMARK(BM_LargestPageArchiveImported)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
