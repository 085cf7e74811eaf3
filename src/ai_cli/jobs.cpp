/*
 * Checks a request to run an AI tool, registers it so that it can be cancelled, and runs it in a
 * folder of its own. prepare_job turns the raw request into a PreparedJob without touching the
 * registry or the disk; run_prepared_job then takes a cancel flag from AiCliJobs, locates the
 * tool, makes the folder and hands everything to the tool's driver as a JobRun. The registry's
 * flag is the link between threads: cancel sets it while the run holds the same shared object.
 * Cancelling may also come first, in which case begin refuses the run.
 */
#include "ai_cli/jobs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include <fmt/format.h>

#include "ai_cli/claude.hpp"
#include "ai_cli/codex.hpp"
#include "core/app_paths.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "generated_images/generated_images.hpp"
#include "user_library/library_store.hpp"
#include "vision/vision_text.hpp"

namespace nubo::ai_cli {

namespace {

bool base64_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Why a text is not strict standard Base64 (the decoder only says that it is not).
std::string base64_fault(std::string_view text) {
  // Padding counts as such only at the end: "QQ=A" is reported as invalid character '=' at offset
  // 2. Of the later checks, "QQ" fails on length, "Q===" on too much padding, and "QR==" on its
  // last character, whose low four bits are not zero.
  std::size_t data_end = text.size();
  while (data_end > 0 && text[data_end - 1] == '=') --data_end;
  for (std::size_t i = 0; i < data_end; ++i) {
    // Through unsigned char a byte above 127 keeps its value, so 0xC3 is printed as 0xc3 and not
    // as a negative number.
    auto c = static_cast<unsigned char>(text[i]);
    if (base64_alphabet(static_cast<char>(c))) continue;
    if (c >= 32 && c < 127) return fmt::format("invalid character '{}' at offset {}", static_cast<char>(c), i);
    return fmt::format("invalid byte 0x{:02x} at offset {}", c, i);
  }
  if (text.size() % 4 != 0) return "the length is not a multiple of 4 (padding is required)";
  if (text.size() - data_end > 2) return "too much padding";
  return "the last character carries bits that are not zero";
}

CommandError cancelled_before_start() { return CommandError(ErrorCode::Cancelled, "The AI job was cancelled"); }

// Starts from an empty folder even if an earlier run with this id left one behind. The job id
// becomes a path component here, so it must have passed check_ai_job_id, whose pattern has no
// slash or dot.
fs::path make_job_folder(const fs::path& jobs_folder, const std::string& job_id) {
  fs::path folder = jobs_folder / job_id;
  std::error_code ignored;
  fs::remove_all(folder, ignored);  // a link is removed itself, never what it points to
  // The removal above ignores errors because mkdir fails if anything is still there. The umask can
  // take bits away from mkdir's mode, so chmod sets it exactly.
  if (::mkdir(folder.c_str(), 0700) != 0) throw io_command_error("Cannot create the AI job folder", errno);
  ::chmod(folder.c_str(), 0700);
  // realpath allocates its result with malloc; it is copied into a path before it is freed.
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (!resolved) throw io_command_error("Cannot resolve the AI job folder", errno);
  fs::path canonical(resolved);
  ::free(resolved);
  return canonical;
}

// Reports a failure on stderr and does not pass it on, so that a leftover folder does not replace
// the job's own result or error.
void remove_job_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    std::cerr << fmt::format("Nubo Album: cannot remove {}: {}", path_text(folder), system_error_text(ec.value()))
              << std::endl;
  }
}

}  // namespace

// ----- result -----

Json AiCliRunResult::to_json() const {
  Json out = Json::object();
  out["text"] = text;
  out["imagePath"] = image_path ? Json(path_text(*image_path)) : Json(nullptr);
  out["cli"] = std::string(kind_id(cli));
  out["model"] = model ? Json(*model) : Json(nullptr);
  return out;
}

// ----- registry -----

void AiCliJobs::forget_expired(Map& map, Clock::time_point now) {
  // Entries of running jobs do not expire, however old; erase returns the next position, so the
  // loop advances only when it keeps an entry.
  for (auto it = map.begin(); it != map.end();) {
    if (!it->second.running && now - it->second.made > kPreCancelLifetime) it = map.erase(it);
    else ++it;
  }
}

AiCliJobs::Flag AiCliJobs::begin(const std::string& job_id, Clock::time_point now) {
  return entries_.with([&](Map& map) -> Flag {
    forget_expired(map, now);
    auto it = map.find(job_id);
    if (it == map.end()) {
      auto flag = std::make_shared<std::atomic<bool>>(false);
      map.emplace(job_id, Entry{flag, true, now});
      return flag;
    }
    // A run with this id is still going (also when it was just cancelled).
    if (it->second.running || !it->second.flag->load(std::memory_order_acquire)) {
      throw CommandError(ErrorCode::AlreadyExists,
                         fmt::format("AI job {} is already running", quote_library_text(job_id)));
    }
    // What is left is an early cancel. Erasing it means it stops one run: the next begin with the
    // same id succeeds. An early cancel exactly 60 seconds old still counts, one 61 seconds old
    // was dropped above.
    map.erase(it);
    throw cancelled_before_start();
  });
}

void AiCliJobs::finish(const std::string& job_id, const Flag& flag) {
  entries_.with_if_healthy([&](Map& map) {
    auto it = map.find(job_id);
    // Comparing the flag pointers makes sure that a run removes its own entry and not one
    // registered later under the same id.
    if (it != map.end() && it->second.flag == flag) map.erase(it);
  });
}

// Sets the flag and returns without waiting for the run to end; a running job's entry stays until
// finish. A second early cancel for the same id returns true and keeps the first one's time, so it
// does not extend the 60 seconds.
bool AiCliJobs::cancel(const std::string& job_id, Clock::time_point now) {
  return entries_.with([&](Map& map) {
    forget_expired(map, now);
    auto it = map.find(job_id);
    bool present = it != map.end();
    if (!present) {
      it = map.emplace(job_id, Entry{std::make_shared<std::atomic<bool>>(false), false, now}).first;
    }
    it->second.flag->store(true, std::memory_order_release);
    return present;
  });
}

std::size_t AiCliJobs::size() {
  return entries_.with([](Map& map) { return map.size(); });
}

// ----- checks -----

void check_ai_job_id(std::string_view job_id) {
  if (!is_valid_job_id(job_id)) {
    fail_invalid("jobId must match ^[A-Za-z0-9_-]{1,64}$, got " + quote_library_text(job_id));
  }
}

PreparedJob prepare_job(const AiCliRunRequest& request) {
  check_ai_job_id(request.job_id);
  PreparedJob job;
  job.job_id = request.job_id;
  job.cli = request.cli;
  job.task = request.task;
  job.prompt = trim_unicode(request.prompt);
  if (job.prompt.empty()) fail_invalid("The prompt is empty");
  // The limit is 102,400 bytes, not characters, and is measured after trimming.
  if (job.prompt.size() > kMaxPromptBytes || job.prompt.find('\0') != std::string::npos) {
    fail_invalid("The prompt must be at most 100 KB of text");
  }
  if (job.cli == AiCliKind::Claude && job.task == AiCliTask::Image) {
    fail_invalid("Claude Code cannot create images; use Codex for image jobs");
  }
  if (request.images.size() > kMaxJobImages) fail_invalid("At most 4 images can be sent");
  std::size_t n = 0;
  for (const auto& image : request.images) {
    ++n;
    // The length is checked before decoding, so an oversized image costs no decoding work. 16 MiB
    // is 16,777,216 bytes, which makes 5,592,406 groups of three, the last one padded, and so
    // 22,369,624 characters. White space around the text counts here, since trimming comes later.
    if (image.base64.size() > kMaxImageBase64Chars) {
      fail(ErrorCode::FileTooLarge, fmt::format("Image {} is larger than 16 MB", n));
    }
    std::string text = trim_unicode(image.base64);
    auto bytes = vision::base64_decode_strict(text);
    if (!bytes) fail_invalid(fmt::format("Image {} is not base64: {}", n, base64_fault(text)));
    auto kind = sniff_image_kind(*bytes);
    if (!kind) fail(ErrorCode::DecodeFailed, fmt::format("Image {} is not a PNG, JPEG or WebP image", n));
    std::string_view media_type = image_kind_media_type(*kind);
    // The kind found in the bytes decides, and the declared type must equal its media type
    // exactly.
    if (media_type != image.mime_type) {
      fail_invalid(fmt::format("Image {} is {} but was sent as {}", n, media_type, image.mime_type));
    }
    job.images.push_back(JobImage{std::string(*kind), std::move(*bytes)});
  }
  // Clamping the unsigned value first keeps a huge number from overflowing the signed
  // milliseconds. A timeout of 0 becomes 5,000 ms and one of 1,000,000 becomes 900,000 ms.
  job.time_limit = std::chrono::milliseconds(std::clamp(request.timeout_ms, kMinJobTimeoutMs, kMaxJobTimeoutMs));
  return job;
}

// ----- the run -----

void sweep_job_folders(const fs::path& jobs_folder, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  fs::directory_iterator it(jobs_folder, ec);
  if (ec) return;
  // prepare_job caps a job at 15 minutes, so the 24-hour age leaves the folders of jobs still
  // running alone.
  const auto oldest = now - kJobFolderMaxAge;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    struct stat st {};
    // lstat looks at a link itself, so its own age and type decide and not those of its target.
    if (::lstat(entry.c_str(), &st) != 0) continue;
    auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (modified >= oldest) continue;
    std::error_code ignored;
    if (S_ISDIR(st.st_mode)) fs::remove_all(entry, ignored);
    else if (S_ISLNK(st.st_mode)) ::unlink(entry.c_str());
  }
}

AiCliRunResult run_ai_cli_process(const JobRun& run) {
  // The images are written for either tool, but the paths are handed on to Codex alone.
  std::vector<fs::path> inputs = write_input_images(run.job_folder, run.job.images);
  if (run.job.cli == AiCliKind::Claude) return run_claude_job(run);
  return run_codex_job(run, inputs);
}

AiCliRunResult run_prepared_job(AiCliJobs& jobs, const AppDirs& dirs, const PreparedJob& job) {
  // This stays outside the try block: when begin throws, this call owns no entry, and cleaning up
  // could disturb the run that does.
  AiCliJobs::Flag flag = jobs.begin(job.job_id);
  std::optional<fs::path> job_folder;
  auto clean_up = [&] {
    // The folder goes before the entry. In the other order a new run with the same id could begin
    // and make its folder, which this one would then delete.
    if (job_folder) remove_job_folder(*job_folder);
    jobs.finish(job.job_id, flag);
  };
  try {
    const std::string label(kind_label(job.cli));
    auto tool = locate_cli(cli_search_locations(), job.cli);
    if (!tool) fail(ErrorCode::NotFound, label + " is not installed on this computer");

    const fs::path jobs_folder = dirs.cache_dir / "ai-jobs";
    std::error_code ec;
    fs::create_directories(jobs_folder, ec);
    if (ec) throw io_command_error("Cannot create " + path_text(jobs_folder), ec);
    sweep_job_folders(jobs_folder, std::chrono::system_clock::now());
    job_folder = make_job_folder(jobs_folder, job.job_id);

    const EnvPairs environment = read_process_environment();
    // JobRun keeps references to the job, the tool, the flag and the environment, so these must
    // live until the run returns; the local shared pointer keeps the flag alive.
    JobRun run{job, *tool, *job_folder, generated_images_folder(dirs), *flag, environment};
    AiCliRunResult result = run_ai_cli_process(run);
    clean_up();
    return result;
  } catch (...) {
    clean_up();
    throw;
  }
}

}  // namespace nubo::ai_cli
