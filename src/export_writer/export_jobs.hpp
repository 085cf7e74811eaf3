// Export jobs: a registry of open jobs, each owning one fresh export folder
// and the list of files it wrote there.
//
// Lock order: the registry lock is held only to insert, find or remove one
// entry; a job's own lock is taken after it is released and held through the
// whole write of a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.hpp"
#include "core/json.hpp"
#include "export_writer/export_file_name.hpp"
#include "export_writer/page_encoder.hpp"

namespace nubo {

namespace fs = std::filesystem;

class GrantSet;

enum class ExportFileKind { Jpeg, Png, Other };

struct WrittenFile {
  std::string name;
  ExportFileKind kind = ExportFileKind::Other;
};

// A file arriving in chunks: its temporary sibling, the bytes written so far
// and the open descriptor. Destroying it closes the descriptor; deleting the
// temporary file is discard_open_chunk_file's job.
class OpenChunkFile {
 public:
  OpenChunkFile(fs::path temp_path, int fd) : temp_path_(std::move(temp_path)), fd_(fd) {}
  OpenChunkFile(OpenChunkFile&& o) noexcept;
  OpenChunkFile& operator=(OpenChunkFile&& o) noexcept;
  OpenChunkFile(const OpenChunkFile&) = delete;
  OpenChunkFile& operator=(const OpenChunkFile&) = delete;
  ~OpenChunkFile();

  const fs::path& temp_path() const { return temp_path_; }
  int fd() const { return fd_; }
  std::uint64_t received = 0;
  // Closes the descriptor now; answers close()'s errno or 0.
  int close_now();

 private:
  fs::path temp_path_;
  int fd_ = -1;
};

// A page file whose rows are arriving: its encoder, used by one call at a time.
struct OpenPage {
  std::mutex lock;
  std::unique_ptr<PageEncoder> encoder;
};

struct ExportJobState {
  std::vector<WrittenFile> written;
  std::map<std::string, OpenChunkFile> open_chunks;
  // Pages being encoded, by file name; dropped when the job ends.
  std::map<std::string, std::shared_ptr<OpenPage>> open_pages;
  bool ended = false;
};

class ExportJob {
 public:
  explicit ExportJob(fs::path folder) : folder_(std::move(folder)), state_("Export job registry") {}
  const fs::path& folder() const { return folder_; }

  // Runs f(ExportJobState&) under the job lock; a poisoned lock throws
  // Internal "Export job registry is poisoned".
  template <class F>
  decltype(auto) locked(F&& f) {
    return state_.with(std::forward<F>(f));
  }
  void poison_for_test() { state_.poison_for_test(); }

 private:
  const fs::path folder_;
  Guarded<ExportJobState> state_;
};

using ExportJobHandle = std::shared_ptr<ExportJob>;

class ExportJobs {
 public:
  ExportJobs() : registry_("Export job registry") {}
  void insert(const std::string& id, ExportJobHandle job);
  // NotFound "No export job <id>".
  ExportJobHandle find(std::string_view id);
  // The removed job, or null when the id is not registered.
  ExportJobHandle take(std::string_view id);
  std::size_t size();
  // The ids of the jobs registered now.
  std::vector<std::string> ids();
  void poison_for_test() { registry_.poison_for_test(); }

 private:
  Guarded<std::map<std::string, ExportJobHandle, std::less<>>> registry_;
};

// Internal "Export job registry is poisoned".
CommandError job_registry_poisoned_error();

// With the job lock held and a name that passed validate_export_file_name:
// the path to write, or Cancelled "Export job has ended", AlreadyExists
// "<path> already exists" (not written by the job) or "<name> was already
// written by this export; every file of an export needs a name of its own"
// (a second file under a name the job has written: two pages of one export
// never share a file, the second never silently replaces the first).
fs::path prepare_export_destination(const ExportJob& job, const ExportJobState& state, const std::string& name);
void record_written_file(ExportJobState& state, const std::string& name, ExportFileKind kind);
void discard_open_chunk_file(ExportJobState& state, const std::string& name);
void discard_open_chunk_files(ExportJobState& state);

struct CreatedExportJob {
  std::string id;
  fs::path folder;
};

// Creates base/<sanitized name> (or "<name> (2)" .. "<name> (9999)") and registers the job.
CreatedExportJob create_export_job(ExportJobs& jobs, std::string_view base_dir, std::string_view folder_name);

// {"dir", "files"}; NotFound "No export job <id>" for an unknown id.
Json finish_export_job(ExportJobs& jobs, const std::optional<fs::path>& sources_folder, std::string_view id);
// false for an unknown id; true when the job's files (and its folder, if then empty) are gone.
bool cancel_export_job(ExportJobs& jobs, const std::optional<fs::path>& sources_folder, std::string_view id);

// Cancels every job, as export_cancel would, when the page that wrote them is
// gone and can no longer finish them. A job that cannot be cleaned up fully
// (another file in its folder) is still ended; its error is returned with its
// id. Answers the ids of the jobs ended.
struct CancelledExportJobs {
  std::vector<std::string> ended;
  std::vector<std::pair<std::string, std::string>> failures;  // id, message
};
CancelledExportJobs cancel_all_export_jobs(ExportJobs& jobs, const std::optional<fs::path>& sources_folder);

}  // namespace nubo
