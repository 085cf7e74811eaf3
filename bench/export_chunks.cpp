// A 2 GiB PSB-sized file streamed through export_write_file_chunk in 64 MiB
// chunks, as the front end sends large layered files, against dd writing the
// same amount (the chunk bodies are made outside the timing, as the shell
// hands them over already in memory) with bs=64M and a final fsync. The written file is checked
// against the SHA-256 of the stream that was sent (counter: equal = 1), and
// the peak resident memory of the process is reported (maxrss_mb).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <openssl/evp.h>

#include "core/helpers.hpp"
#include "export_sources/source_folders.hpp"
#include "export_writer/export_writes.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kChunk = 64ull << 20;
constexpr int kChunks = 32;  // 2 GiB

fs::path temp_dir() {
  char templ[] = "/tmp/nubo-bench-chunks-XXXXXX";
  return ::mkdtemp(templ);
}

void BM_ChunkedPsb2GiB(benchmark::State& state) {
  fs::path base = temp_dir();
  double equal = 0;
  for (auto _ : state) {
    state.PauseTiming();
    nubo::ExportJobs jobs;
    nubo::CreatedExportJob job = nubo::create_export_job(jobs, base.string(), "Bench");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sent(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(sent.get(), EVP_sha256(), nullptr);
    state.ResumeTiming();
    nubo::Json last;
    for (int i = 0; i < kChunks; ++i) {
      // The body arrives already in memory from the shell: making it is not timed.
      state.PauseTiming();
      nubo::Bytes chunk(kChunk);
      for (std::size_t k = 0; k < chunk.size(); k += 4096) chunk[k] = static_cast<std::uint8_t>(i * 31 + k / 4096);
      EVP_DigestUpdate(sent.get(), chunk.data(), chunk.size());
      state.ResumeTiming();
      nubo::ExportFileChunkMeta meta{job.id, "layers.psb", static_cast<std::uint64_t>(i) * kChunk, i == kChunks - 1};
      last = nubo::write_export_file_chunk(jobs, meta, std::move(chunk));
    }
    state.PauseTiming();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(sent.get(), digest, &len);
    std::string written = nubo::sha256_file(job.folder / "layers.psb");
    equal = (written == nubo::to_hex_lower(digest, len) &&
             last["file"]["sizeBytes"].get<std::uint64_t>() == kChunk * kChunks)
                ? 1
                : 0;
    nubo::cancel_export_job(jobs, std::nullopt, job.id);
    state.ResumeTiming();
  }
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  state.counters["equal"] = equal;
  state.counters["maxrss_mb"] = u.ru_maxrss / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk * kChunks));
  fs::remove_all(base);
}

void BM_Dd2GiB(benchmark::State& state) {
  fs::path base = temp_dir();
  std::string cmd = "dd if=/dev/zero of='" + (base / "dd.bin").string() + "' bs=64M count=32 conv=fsync status=none";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("dd failed");
    state.PauseTiming();
    fs::remove(base / "dd.bin");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk * kChunks));
  fs::remove_all(base);
}

}  // namespace

BENCHMARK(BM_ChunkedPsb2GiB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Dd2GiB)->Unit(benchmark::kMillisecond)->Iterations(1);
