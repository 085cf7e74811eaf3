// Photo import jobs: the registry of running jobs and the job body.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/guarded.hpp"
#include "core/json.hpp"

namespace nubo {

// Job id -> cancel flag, an entry exactly while its job runs.
struct ImportJobs {
  Guarded<std::map<std::string, std::shared_ptr<std::atomic<bool>>>> jobs{"Import job registry"};
};

struct PhotoImportRequest {
  std::string job_id;
  std::vector<std::string> paths;
  bool force = false;
};

inline constexpr std::size_t kMaxImportPaths = 20000;
inline constexpr std::size_t kImportWorkers = 3;

// The request checks of the command (before the body).
void check_photo_import_request(const PhotoImportRequest& request);

// The job body: grant check, registration, workers, results. Throws CommandError.
Json run_photo_import_job(AppContext& context, const PhotoImportRequest& request);

// True when a running job was found and its cancel flag set.
bool cancel_photo_import(ImportJobs& jobs, const std::string& job_id);

// Sets the cancel flag of every running job; answers their ids.
std::vector<std::string> cancel_all_photo_imports(ImportJobs& jobs);

}  // namespace nubo
