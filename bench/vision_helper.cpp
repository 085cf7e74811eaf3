// nubo-vision-helper on the jobs the main program gives it: analyze and
// cutout on a 2048 px photo, ocr on a rendered two-line card padded as the
// text recognition command pads its copy (1624 x 624), the last
// against the tesseract command-line tool on the same image and languages.
// Both recognisers run on one thread (OMP_THREAD_LIMIT=1), as the helper does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/tool_runner.hpp"

namespace fs = std::filesystem;

namespace {

// Times a helper program and the tesseract command line as child processes, start-up included. The
// four benchmarks share one set of input files, built on the first call to inputs() and deleted
// when that static object is destroyed at exit. Each benchmark only picks a program and its
// arguments; run() checks that the inputs exist, prepares the environment and does the timed loop.
struct Inputs {
  fs::path folder, photo, card, helper;
  bool ok = false;
  Inputs() {
    std::string tmpl = (fs::temp_directory_path() / "nubo-bench-vision-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string.
    folder = ::mkdtemp(tmpl.data());
    helper = fs::read_symlink("/proc/self/exe").parent_path() / "nubo-vision-helper";
    photo = folder / "photo-2048.jpg";
    card = folder / "card.png";
    const std::string sample = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    std::string make_photo = fs::exists(sample)
                                 ? "/usr/bin/convert '" + sample + "' -resize 2048x2048 -quality 92 '" + photo.string() + "'"
                                 : "/usr/bin/convert -size 2048x1536 plasma:fractal -seed 7 '" + photo.string() + "'";
    // The border adds 112 px on every side: 1400 + 2 * 112 = 1624 wide and 400 + 2 * 112 = 624
    // high.
    std::string make_card = "/usr/bin/convert -size 1400x400 xc:white -font DejaVu-Sans -pointsize 64 -fill black"
                            " -annotate +60+150 'Chúc mừng đám cưới' -annotate +60+300 'Happy wedding day 2026'"
                            " -bordercolor white -border 112 '" +
                            card.string() + "'";
    // Stays false if either image fails or the helper is not beside this binary; run() then skips
    // the benchmark.
    ok = std::system(make_photo.c_str()) == 0 && std::system(make_card.c_str()) == 0 && fs::exists(helper);
  }
  ~Inputs() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(folder, ec);
  }
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

void run(benchmark::State& state, const std::string& program, std::vector<std::string> args, bool one_thread) {
  if (!inputs().ok) {
    state.SkipWithError("inputs could not be made (ImageMagick, helper)");
    return;
  }
  nubo::ToolCommand cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  if (one_thread) {
    // Starts from a copy of this process's environment, so that setting the thread limit does not
    // drop PATH and the other variables.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      // Splits at the first '=' only, so a value may hold more of them: "A=b=c" gives key "A" and
      // value "b=c".
      auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["OMP_THREAD_LIMIT"] = "1";
    cmd.env = env;
  }
  for (auto _ : state) {
    auto out = nubo::run_tool_with_timeout(cmd, 300, "benchmark");
    if (!out.status.success()) state.SkipWithError(out.stderr_bytes.c_str());
    benchmark::DoNotOptimize(out.stdout_bytes.size());
  }
}

void BM_HelperAnalyze2048(benchmark::State& state) {
  run(state, inputs().helper.string(), {"analyze", inputs().photo.string()}, false);
}
void BM_HelperCutout2048(benchmark::State& state) {
  run(state, inputs().helper.string(), {"cutout", inputs().photo.string(), (inputs().folder / "out.png").string()}, false);
}
void BM_HelperOcrCard(benchmark::State& state) {
  // With the environment the main program gives it.
  run(state, inputs().helper.string(), {"ocr", inputs().card.string()}, true);
}
void BM_TesseractCliOcrCard(benchmark::State& state) {
  // The "-" sends the recognised text to standard output, so no result file is written.
  run(state, "tesseract", {inputs().card.string(), "-", "-l", "vie+eng"}, true);
}

}  // namespace

BENCHMARK(BM_HelperAnalyze2048)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HelperCutout2048)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HelperOcrCard)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TesseractCliOcrCard)->Unit(benchmark::kMillisecond)->Iterations(3);
