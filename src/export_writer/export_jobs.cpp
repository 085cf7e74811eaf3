/*
 * Takes an export job from its new folder to its end. Creating a job makes the folder and
 * registers a handle; writers then ask prepare_export_destination for a path and record the name
 * once the file is there. Finish and cancel both take the handle out of the registry first and
 * then, under the job's own lock, set `ended`, drop unfinished chunks and pages and clear the
 * sources. A writer that found the handle earlier still holds it, and `ended` is what refuses it.
 * Finish keeps the files and lists them, cancel deletes them.
 */
#include "export_writer/export_jobs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "export_sources/source_folders.hpp"

namespace nubo {

namespace {

// Tells apart jobs made within the same millisecond, whose ids share their time part.
std::atomic<std::uint64_t> g_export_job_sequence{0};

std::string join_extensions(const ExtensionList& allowed) {
  std::string out;
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    if (i) out += ", ";
    out += allowed[i];
  }
  return out;
}

// True when the name holds a separator, NUL, or a C0/C1 control character.
bool has_forbidden_character(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    // Needs the unsigned byte: where char is signed, bytes from 0x80 up would be negative and
    // count as below 32.
    if (c == '/' || c == ':' || c == '\\' || c < 32 || c == 127) return true;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < name.size()) {
      auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

void validate_export_file_name(std::string_view name, const ExtensionList& allowed) {
  // The limit counts bytes, so 98 two-byte letters and ".pdf" make exactly 200 and pass. The empty
  // test must precede front().
  if (name.empty() || name.size() > 200 || name.front() == '.' || has_forbidden_character(name) ||
      !is_valid_utf8(name)) {
    fail(ErrorCode::PathRejected,
         fmt::format("Invalid export file name {}: use a plain name without folders", utf8_lossy(name)));
  }
  if (!has_allowed_extension(fs::path(std::string(name)), allowed)) {
    fail(ErrorCode::PathRejected, fmt::format("Export file {} must end in one of [{}]", name, join_extensions(allowed)));
  }
}

// ----- open chunk files -----

OpenChunkFile::OpenChunkFile(OpenChunkFile&& o) noexcept
    : received(o.received), temp_path_(std::move(o.temp_path_)), fd_(o.fd_) {
  o.fd_ = -1;
}

OpenChunkFile& OpenChunkFile::operator=(OpenChunkFile&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far would leak if it were overwritten.
    close_now();
    temp_path_ = std::move(o.temp_path_);
    fd_ = o.fd_;
    received = o.received;
    o.fd_ = -1;
  }
  return *this;
}

OpenChunkFile::~OpenChunkFile() { close_now(); }

int OpenChunkFile::close_now() {
  if (fd_ < 0) return 0;
  int rc = ::close(fd_);
  // Cleared even when close() failed, so a later call or the destructor does not close a number
  // the system may have reused.
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

// ----- registry -----

CommandError job_registry_poisoned_error() { return poisoned_error("Export job registry"); }

void ExportJobs::insert(const std::string& id, ExportJobHandle job) {
  registry_.with([&](auto& map) { map[id] = std::move(job); });
}

ExportJobHandle ExportJobs::find(std::string_view id) {
  // Copies the handle out, so the job's lock is taken after the registry's is released and the job
  // outlives its removal by another thread.
  ExportJobHandle job = registry_.with([&](auto& map) -> ExportJobHandle {
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
  });
  if (!job) fail(ErrorCode::NotFound, fmt::format("No export job {}", id));
  return job;
}

ExportJobHandle ExportJobs::take(std::string_view id) {
  return registry_.with([&](auto& map) -> ExportJobHandle {
    // Lookup and removal share one lock, so of two calls ending the same job just one gets it.
    auto it = map.find(id);
    if (it == map.end()) return nullptr;
    ExportJobHandle job = std::move(it->second);
    map.erase(it);
    return job;
  });
}

std::size_t ExportJobs::size() {
  return registry_.with([](auto& map) { return map.size(); });
}

std::vector<std::string> ExportJobs::ids() {
  return registry_.with([](auto& map) {
    std::vector<std::string> out;
    out.reserve(map.size());
    for (const auto& [id, job] : map) out.push_back(id);
    return out;
  });
}

// ----- per-job operations (job lock held) -----

fs::path prepare_export_destination(const ExportJob& job, const ExportJobState& state, const std::string& name) {
  if (state.ended) fail(ErrorCode::Cancelled, "Export job has ended");
  for (const auto& f : state.written) {
    if (f.name == name) {
      fail(ErrorCode::AlreadyExists,
           fmt::format("{} was already written by this export; every file of an export needs a name of its own", name));
    }
  }
  fs::path target = job.folder() / name;
  struct stat st {};
  // lstat does not follow links, so a dangling link also counts as existing.
  if (::lstat(target.c_str(), &st) == 0) fail(ErrorCode::AlreadyExists, fmt::format("{} already exists", path_text(target)));
  return target;
}

void record_written_file(ExportJobState& state, const std::string& name, ExportFileKind kind) {
  for (auto& f : state.written) {
    if (f.name == name) {
      f.kind = kind;
      return;
    }
  }
  state.written.push_back(WrittenFile{name, kind});
}

void discard_open_chunk_file(ExportJobState& state, const std::string& name) {
  auto it = state.open_chunks.find(name);
  if (it == state.open_chunks.end()) return;
  // Moved out and erased first: the entry is gone even if the unlink below throws.
  OpenChunkFile file = std::move(it->second);
  state.open_chunks.erase(it);
  file.close_now();
  if (::unlink(file.temp_path().c_str()) != 0 && errno != ENOENT) {
    throw io_command_error("Cannot remove " + path_text(file.temp_path()), errno);
  }
}

void discard_open_chunk_files(ExportJobState& state) {
  // Copied, because each discard erases from the map being walked.
  std::vector<std::string> names;
  for (const auto& [name, file] : state.open_chunks) names.push_back(name);
  for (const auto& name : names) discard_open_chunk_file(state, name);
}

// ----- begin, finish, cancel -----

CreatedExportJob create_export_job(ExportJobs& jobs, std::string_view base_dir, std::string_view folder_name) {
  fs::path base = require_folder(base_dir);
  check_write_allowed(base);
  std::string name = sanitize_file_name(folder_name);

  fs::path created = create_numbered_folder(base, name);
  if (created.empty()) {
    fail(ErrorCode::AlreadyExists, fmt::format("Too many export folders named {} in {}", name, path_text(base)));
  }

  fs::path folder;
  {
    // Later paths are built on the resolved folder, free of links; realpath allocates the buffer,
    // hence the free.
    char* resolved = ::realpath(created.c_str(), nullptr);
    if (!resolved) throw io_command_error("Cannot resolve " + path_text(created), errno);
    folder = resolved;
    std::free(resolved);
  }

  auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  std::uint64_t sequence = g_export_job_sequence.fetch_add(1);
  // For example export-1700000000000-0, which keeps to the job id rule that the source clear
  // checks.
  std::string id = fmt::format("export-{}-{}", now_ms < 0 ? 0 : now_ms, sequence);
  jobs.insert(id, std::make_shared<ExportJob>(folder));
  return CreatedExportJob{id, folder};
}

Json finish_export_job(ExportJobs& jobs, const std::optional<fs::path>& sources_folder, std::string_view id) {
  ExportJobHandle job = jobs.take(id);
  if (!job) fail(ErrorCode::NotFound, fmt::format("No export job {}", id));
  return job->locked([&](ExportJobState& state) {
    // Set before the clean-up, so the job counts as ended even if a step below throws.
    state.ended = true;
    discard_open_chunk_files(state);
    state.open_pages.clear();
    // Waits for source writers while holding the job lock, so a thread holding a SourceWriteGuard
    // for this job must not wait for that lock.
    if (sources_folder) remove_export_sources_of_job(*sources_folder, id);
    Json files = Json::array();
    for (const auto& f : state.written) files.push_back(path_text(job->folder() / f.name));
    Json out = Json::object();
    out["dir"] = path_text(job->folder());
    out["files"] = std::move(files);
    return out;
  });
}

bool cancel_export_job(ExportJobs& jobs, const std::optional<fs::path>& sources_folder, std::string_view id) {
  ExportJobHandle job = jobs.take(id);
  if (!job) return false;
  job->locked([&](ExportJobState& state) {
    state.ended = true;
    discard_open_chunk_files(state);
    state.open_pages.clear();
    if (sources_folder) remove_export_sources_of_job(*sources_folder, id);
    for (const auto& f : state.written) {
      fs::path file = job->folder() / f.name;
      if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        throw io_command_error("Cannot remove " + path_text(file), errno);
      }
    }
    // rmdir takes just an empty folder, so files the job did not write stay and lead to the error
    // below.
    if (::rmdir(job->folder().c_str()) != 0 && errno != ENOENT) {
      throw io_command_error(
          fmt::format("Export files were removed but the folder {} could not be (it contains other files)",
                      path_text(job->folder())),
          errno);
    }
  });
  return true;
}

CancelledExportJobs cancel_all_export_jobs(ExportJobs& jobs, const std::optional<fs::path>& sources_folder) {
  CancelledExportJobs out;
  for (const auto& id : jobs.ids()) {
    try {
      // False means another call ended the job after ids() was read; it is then left out of the
      // answer.
      if (cancel_export_job(jobs, sources_folder, id)) out.ended.push_back(id);
    } catch (const CommandError& e) {
      // The job was taken out of the registry and ended before the error.
      out.ended.push_back(id);
      out.failures.emplace_back(id, e.message());
    }
  }
  return out;
}

}  // namespace nubo
