// A 300 dpi print-metadata rewrite of a large page JPEG, written to disk the
// way export_write_image writes it (atomic write with fsync), against `cp` of
// the same file followed by `sync` of that file, and against plain `cp`.
//
// Fixture: a JPEG header from libjpeg-turbo with a 100 MiB entropy-coded tail
// of random bytes (the rewrite never decodes the scan, so its content does not
// matter), ended by EOI.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "core/atomic_writer.hpp"
#include "print_metadata/print_metadata.hpp"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  fs::path dir;
  fs::path source;
  std::vector<std::uint8_t> body;
  Fixture() {
    char templ[] = "/tmp/nubo-bench-rewrite-XXXXXX";
    dir = ::mkdtemp(templ);
    tjhandle tj = tjInitCompress();
    std::vector<unsigned char> px(64 * 64 * 3, 128);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, px.data(), 64, 0, 64, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
    nubo::JpegLayout layout = nubo::read_jpeg_segments(nubo::ByteView(jpeg, size));
    std::size_t head = size - layout.scan_tail.size();
    body.assign(jpeg, jpeg + head + 12);  // headers and the start of the SOS segment
    tjFree(jpeg);
    tjDestroy(tj);
    std::mt19937_64 rng(7);
    std::size_t tail = 100u << 20;
    std::size_t at = body.size();
    body.resize(at + tail);
    for (std::size_t i = at; i + 8 <= body.size(); i += 8) {
      std::uint64_t v = rng() & 0xFEFEFEFEFEFEFEFEull;  // no 0xFF bytes
      std::memcpy(&body[i], &v, 8);
    }
    body.push_back(0xFF);
    body.push_back(0xD9);
    source = dir / "page.jpg";
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(body.data()), body.size());
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_RewriteAndAtomicWrite(benchmark::State& state) {
  Fixture& f = fixture();
  fs::path out = f.dir / "rewritten.jpg";
  for (auto _ : state) {
    nubo::PrintReadyImage image = nubo::add_jpeg_print_metadata(f.body, 300);
    nubo::atomic_write_file(out, std::string_view(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
}

void BM_RewriteOnly(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    nubo::PrintReadyImage image = nubo::add_jpeg_print_metadata(f.body, 300);
    benchmark::DoNotOptimize(image.bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
}

void BM_CpAndSync(benchmark::State& state) {
  Fixture& f = fixture();
  std::string cmd = "cp '" + f.source.string() + "' '" + (f.dir / "copy.jpg").string() + "' && sync '" +
                    (f.dir / "copy.jpg").string() + "'";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
}

void BM_Cp(benchmark::State& state) {
  Fixture& f = fixture();
  std::string cmd = "cp '" + f.source.string() + "' '" + (f.dir / "copy2.jpg").string() + "'";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
}

}  // namespace

BENCHMARK(BM_RewriteAndAtomicWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RewriteOnly)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CpAndSync)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->Iterations(5);
