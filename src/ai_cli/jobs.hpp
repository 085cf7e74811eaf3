// AI tool job runs: the request of `ai_cli_run` and its checks, the registry
// of running jobs that `ai_cli_cancel` reaches, the per-job working folder in
// the cache folder "ai-jobs", and the result record.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai_cli/locate.hpp"
#include "ai_cli/process.hpp"
#include "core/guarded.hpp"
#include "core/json.hpp"

namespace nubo {
struct AppDirs;
}

namespace nubo::ai_cli {

enum class AiCliTask { Text, Image };

inline constexpr std::size_t kMaxPromptBytes = 102'400;
inline constexpr std::size_t kMaxJobImages = 4;
inline constexpr std::size_t kMaxImageBase64Chars = 22'369'624;  // the Base64 length of 16 MiB
inline constexpr std::uint64_t kMinJobTimeoutMs = 5'000;
inline constexpr std::uint64_t kMaxJobTimeoutMs = 900'000;
inline constexpr auto kJobFolderMaxAge = std::chrono::hours(24);
inline constexpr auto kPreCancelLifetime = std::chrono::seconds(60);

struct AiCliImage {
  std::string mime_type;
  std::string base64;
};

// The argument "request" of `ai_cli_run`, as decoded.
struct AiCliRunRequest {
  std::string job_id;
  AiCliKind cli = AiCliKind::Codex;
  AiCliTask task = AiCliTask::Text;
  std::string prompt;
  std::vector<AiCliImage> images;
  std::uint64_t timeout_ms = 0;
};

struct JobImage {
  std::string kind;   // "png", "jpg" or "webp", as found in the bytes
  std::string bytes;
};

// A request that passed its checks.
struct PreparedJob {
  std::string job_id;
  AiCliKind cli = AiCliKind::Codex;
  AiCliTask task = AiCliTask::Text;
  std::string prompt;  // trimmed
  std::vector<JobImage> images;
  std::chrono::milliseconds time_limit{0};
};

struct AiCliRunResult {
  std::string text;
  std::optional<fs::path> image_path;
  AiCliKind cli = AiCliKind::Codex;
  std::optional<std::string> model;

  // {"text", "imagePath", "cli", "model"} in this order.
  Json to_json() const;
};

// What one run of a tool is given.
struct JobRun {
  const PreparedJob& job;
  const LocatedCli& tool;
  fs::path job_folder;        // canonical
  fs::path generated_folder;  // where image results are stored
  const std::atomic<bool>& cancel;
  const EnvPairs& environment;  // the application's, unfiltered
};

// The registry of AI tool jobs: job id -> cancel flag. An entry is made by a
// run (and removed when it ends) or by a cancel that came before its run;
// such an early cancel is forgotten after 60 s if no run with that id came.
class AiCliJobs {
 public:
  using Clock = std::chrono::steady_clock;
  using Flag = std::shared_ptr<std::atomic<bool>>;

  // Registers a run: its cancel flag, or already_exists "AI job <id> is
  // already running", or cancelled "The AI job was cancelled" (the early
  // cancel is used up).
  Flag begin(const std::string& job_id, Clock::time_point now = Clock::now());
  // Removes the run's entry; a poisoned registry is left as it is.
  void finish(const std::string& job_id, const Flag& flag);
  // Sets the job's flag (making an early-cancel entry when there is none);
  // answers whether the id was registered.
  bool cancel(const std::string& job_id, Clock::time_point now = Clock::now());

  std::size_t size();
  void poison_for_test() { entries_.poison_for_test(); }

 private:
  struct Entry {
    Flag flag;
    bool running = false;
    Clock::time_point made;
  };
  using Map = std::map<std::string, Entry>;
  static void forget_expired(Map& map, Clock::time_point now);

  Guarded<Map> entries_{"AI job registry"};
};

// invalid_argument "jobId must match ^[A-Za-z0-9_-]{1,64}$, got <quoted id>"
void check_ai_job_id(std::string_view job_id);

// The checks of `ai_cli_run` in their order; the images decoded and their
// kinds found, the time limit clamped.
PreparedJob prepare_job(const AiCliRunRequest& request);

// Runs a prepared job to its end: registry entry, tool location, jobs folder
// and its sweep, job folder, the tool's run, then the job folder and the
// entry removed whatever the outcome.
AiCliRunResult run_prepared_job(AiCliJobs& jobs, const AppDirs& dirs, const PreparedJob& job);

// Writes the input images, then drives the tool.
AiCliRunResult run_ai_cli_process(const JobRun& run);

// Removes entries of the jobs folder last modified more than 24 hours before
// `now`: folders with their contents, symbolic links themselves (never what
// they point to); plain files stay. Nothing is reported.
void sweep_job_folders(const fs::path& jobs_folder, std::chrono::system_clock::time_point now);

}  // namespace nubo::ai_cli
