/*
 * Runs photo imports as cancellable jobs and answers with one JSON result per requested path. The
 * request check must come first, since the job body does not repeat it. The body tests read
 * grants, puts a shared cancel flag into the registry under the job id, and lets parallel workers
 * fill result slots that are read back in request order. The cancel functions just set that flag;
 * a worker looks at it before it begins a photo, so a photo already begun runs to its end.
 */
#include "photo_import/import_jobs.hpp"

#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/app_paths.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "core/photo_work.hpp"
#include "core/task_runtime.hpp"
#include "core/tool_runner.hpp"
#include "photo_import/import_photo.hpp"

namespace nubo {

void check_photo_import_request(const PhotoImportRequest& r) {
  if (!is_valid_job_id(r.job_id)) fail_invalid("jobId must be 1-64 characters of A-Z, a-z, 0-9, '_' or '-'");
  if (r.paths.empty()) fail_invalid("No photos to import");
  // The limit itself is allowed: 20000 paths pass, 20001 are refused.
  if (r.paths.size() > kMaxImportPaths) fail_invalid(fmt::format("At most {} photos per import", kMaxImportPaths));
}

// False means that the id is unknown or its job has already left the registry; a second cancel of
// a running job answers true again.
bool cancel_photo_import(ImportJobs& jobs, const std::string& job_id) {
  return jobs.jobs.with([&](auto& map) {
    auto it = map.find(job_id);
    if (it == map.end()) return false;
    it->second->store(true, std::memory_order_seq_cst);
    return true;
  });
}

std::vector<std::string> cancel_all_photo_imports(ImportJobs& jobs) {
  return jobs.jobs.with([](auto& map) {
    std::vector<std::string> ids;
    for (auto& [id, flag] : map) {
      flag->store(true, std::memory_order_seq_cst);
      ids.push_back(id);
    }
    return ids;
  });
}

namespace {

// Workers call this outside their own try block, so an escaping send error would cost the photo
// its result. A null `current` marks the opening event and becomes JSON null.
void emit_import_progress(AppContext& ctx, const std::string& job_id, std::size_t done, std::size_t total, std::size_t failed,
                          const std::string* current) {
  Json p = Json::object();
  p["jobId"] = job_id;
  p["done"] = done;
  p["total"] = total;
  p["failed"] = failed;
  p["currentFile"] = current ? Json(*current) : Json(nullptr);
  try {
    ctx.emit("photo-import:progress", p);
  } catch (...) {
    // a failed send is ignored
  }
}

}  // namespace

Json run_photo_import_job(AppContext& ctx, const PhotoImportRequest& req) {
  auto grants = ctx.state<GrantSet>("grants");
  auto dirs = ctx.state<AppDirs>("appDirs");
  auto registry = ctx.state<ImportJobs>("importJobs");

  // 1. Every path that resolves must be granted for reading.
  for (const auto& text : req.paths) {
    fs::path canon;
    try {
      canon = canonicalize_path(fs::path(validate_absolute_path(text)));
    } catch (const CommandError&) {
      continue;  // fails later with its own message
    }
    // Sits outside the try, so an error thrown here ends the whole request before the job is
    // registered.
    grants->ensure_path_granted(canon, false);
  }

  // 2. Register the job.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  registry->jobs.with([&](auto& map) {
    // The test and the insert share one lock, so two calls with the same id cannot both register.
    if (map.count(req.job_id)) fail(ErrorCode::AlreadyExists, fmt::format("Import job {} is already running", req.job_id));
    map.emplace(req.job_id, cancel);
  });
  // Declared after the insert has succeeded: a refused duplicate must not erase the entry of the
  // job that is running. From here on the entry is removed on return and on exception alike.
  struct Unregister {
    ImportJobs& jobs;
    const std::string& id;
    ~Unregister() {
      try {
        jobs.jobs.with([&](auto& map) { map.erase(id); });
      } catch (...) {
      }
    }
  } unregister{*registry, req.job_id};

  // 3-5. Slots, counters, first event, workers.
  const std::size_t total = req.paths.size();
  std::vector<std::optional<Json>> slots(total);
  std::mutex slots_mutex;
  std::atomic<std::size_t> done{0}, failed{0};
  emit_import_progress(ctx, req.job_id, 0, total, 0, nullptr);
  const fs::path cache_dir = dirs->cache_dir;
  auto work = ctx.try_state<PhotoWork>();
  PhotoWork::Running running{work.get()};

  parallel_for(
      total,
      [&](std::size_t index) {
        const std::string path = req.paths[index];
        Json outcome = Json::object();
        // Cancelled photos skip the counters and the progress event, so after a cancel `done` can
        // stay below `total`.
        if (cancel->load()) {
          outcome["status"] = "cancelled";
          outcome["requestedPath"] = path;
          std::lock_guard lock(slots_mutex);
          slots[index] = std::move(outcome);
          return;
        }
        std::optional<ImportedPhoto> photo;
        std::optional<CommandError> error;
        const std::int64_t cpu_before = thread_cpu_with_children_us();
        try {
          photo = import_one_photo(path, cache_dir, req.force);
        } catch (const CommandError& e) {
          error = e;
        } catch (...) {
          error = CommandError(ErrorCode::Internal, "Decoder crashed on this file");
        }
        if (work) work->import_cpu_us.fetch_add(thread_cpu_with_children_us() - cpu_before);
        if (error) failed.fetch_add(1);
        // fetch_add gives the old value, hence + 1. The failure is counted first so that a photo's
        // own event includes it. Workers send independently, so the event with 5 done may arrive
        // before the one with 4.
        std::size_t now_done = done.fetch_add(1) + 1;
        std::size_t now_failed = failed.load();
        emit_import_progress(ctx, req.job_id, now_done, total, now_failed, &path);
        if (photo) {
          outcome["status"] = "ok";
          outcome["requestedPath"] = path;
          outcome["photo"] = imported_photo_json(*photo);
        } else {
          outcome["status"] = "failed";
          outcome["requestedPath"] = path;
          outcome["error"] = error->to_json();
        }
        std::lock_guard lock(slots_mutex);
        slots[index] = std::move(outcome);
      },
      std::min(total, kImportWorkers));

  // 6-9. Results in request order.
  Json results = Json::array();
  for (std::size_t i = 0; i < total; ++i) {
    if (slots[i]) {
      results.push_back(std::move(*slots[i]));
    } else {
      Json o = Json::object();
      o["status"] = "failed";
      o["requestedPath"] = req.paths[i];
      o["error"] = CommandError(ErrorCode::Internal, "Worker did not report a result").to_json();
      results.push_back(std::move(o));
    }
  }
  Json answer = Json::object();
  answer["jobId"] = req.job_id;
  // Can be true although every photo finished, if the cancel came after the last one had begun.
  answer["cancelled"] = cancel->load();
  answer["results"] = std::move(results);
  return answer;
}

}  // namespace nubo
