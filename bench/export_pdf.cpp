// The PDF preview of 200 large JPEG pages against img2pdf on the same files.
// Both embed the JPEGs without re-encoding. Counters: pdf_bytes, the peak
// resident memory (maxrss_mb) of our process or of img2pdf, and for ours the
// write calls one PDF takes (write_calls, from /proc/self/io), which the
// large-block copy of the pictures keeps near one per megabyte.
//
// Fixture: one 4000x3000 JPEG made by ffmpeg (a child process, so its pixels
// never count against our memory), linked 200 times.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export_pdf/pdf_writer.hpp"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  fs::path dir;
  std::vector<nubo::PdfPageSource> pages;
  std::vector<std::string> files;
  Fixture() {
    char templ[] = "/tmp/nubo-bench-pdf-XXXXXX";
    dir = ::mkdtemp(templ);
    fs::path first = dir / "page-000.jpg";
    std::string cmd = "ffmpeg -v error -f lavfi -i testsrc2=size=4000x3000 -frames:v 1 -q:v 2 '" + first.string() + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    for (int i = 0; i < 200; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "page-%03d.jpg", i);
      fs::path p = dir / name;
      if (i > 0) fs::copy_file(first, p);
      pages.push_back(nubo::PdfPageSource{p, 305, 305});
      files.push_back(p.string());
    }
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Write-family system calls this process has made so far (0 when the kernel
// does not tell).
double self_write_calls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  double value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return 0;
}

double self_maxrss_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

void BM_NuboPdfPreview(benchmark::State& state) {
  Fixture& f = fixture();
  fs::path out = f.dir / "nubo.pdf";
  double writes = 0;
  for (auto _ : state) {
    fs::remove(out);
    double before = self_write_calls();
    nubo::write_pdf_preview(out, f.pages);
    writes += self_write_calls() - before;
  }
  state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(out));
  state.counters["write_calls"] = writes / static_cast<double>(state.iterations());
  state.counters["maxrss_mb"] = self_maxrss_mb();
}

void BM_Img2pdf(benchmark::State& state) {
  Fixture& f = fixture();
  fs::path out = f.dir / "img2pdf.pdf";
  double child_rss = 0;
  for (auto _ : state) {
    pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> argv;
      std::string prog = "img2pdf", o = "-o", outp = out.string();
      argv.push_back(prog.data());
      for (auto& s : f.files) argv.push_back(s.data());
      argv.push_back(o.data());
      argv.push_back(outp.data());
      argv.push_back(nullptr);
      ::execvp("img2pdf", argv.data());
      ::_exit(127);
    }
    int status = 0;
    rusage u{};
    ::wait4(pid, &status, 0, &u);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("img2pdf failed");
    child_rss = std::max(child_rss, u.ru_maxrss / 1024.0);
  }
  state.counters["pdf_bytes"] = static_cast<double>(fs::exists(out) ? fs::file_size(out) : 0);
  state.counters["maxrss_mb"] = child_rss;
}

}  // namespace

BENCHMARK(BM_NuboPdfPreview)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Img2pdf)->Unit(benchmark::kMillisecond)->Iterations(5);
