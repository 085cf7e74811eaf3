// The photo import area: its setup step and its commands.
#include <iostream>

#include "app/module.hpp"
#include "core/photo_work.hpp"
#include "core/task_runtime.hpp"
#include "photo_import/import_jobs.hpp"
#include "photo_paths/expand.hpp"

namespace nubo {

namespace {

// The `request` object of create_photo_proxies; a wrong shape is refused by
// the command layer before anything runs.
PhotoImportRequest read_import_request(const Call& call) {
  const Json& r = arg_object(call, "request");
  PhotoImportRequest req;
  auto bad = [&](const Json& v, std::string_view expected) { return wrong_type(call, "request", v, expected); };
  auto id = r.find("jobId");
  if (id == r.end()) throw ArgumentRejection("invalid args `request` for command `create_photo_proxies`: missing field `jobId`");
  if (!id->is_string()) throw bad(*id, "a string");
  req.job_id = id->get<std::string>();
  auto paths = r.find("paths");
  if (paths == r.end()) throw ArgumentRejection("invalid args `request` for command `create_photo_proxies`: missing field `paths`");
  if (!paths->is_array()) throw bad(*paths, "a sequence");
  for (const auto& p : *paths) {
    if (!p.is_string()) throw bad(p, "a string");
    req.paths.push_back(p.get<std::string>());
  }
  if (auto f = r.find("force"); f != r.end() && !f->is_null()) {
    if (!f->is_boolean()) throw bad(*f, "a boolean");
    req.force = f->get<bool>();
  }
  return req;
}

void setup_photo_import(AppContext& context, const AppDirs&) {
  auto jobs = context.manage(std::make_shared<ImportJobs>());
  context.manage(std::make_shared<PhotoWork>());
  // A page that is gone will not take the answer: its imports stop after the
  // photos in hand, as "Cancel import" would stop them.
  context.on_page_lost([weak = std::weak_ptr<ImportJobs>(jobs)] {
    auto live = weak.lock();
    if (!live) return;
    for (const auto& id : cancel_all_photo_imports(*live)) {
      std::cerr << "Nubo Album: the photo import " << id << " was cancelled because its page was lost" << std::endl;
    }
  });
}

void register_photo_import_commands(CommandTable& table) {
  table.add("create_photo_proxies", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    PhotoImportRequest req = read_import_request(call);
    check_photo_import_request(req);
    return run_photo_import_job(ctx, req);
  });
  table.add("cancel_photo_import", RunMode::Inline, [](Call& call, AppContext& ctx) -> Outcome {
    std::string id = arg_string(call, "jobId");
    return Json(cancel_photo_import(*ctx.state<ImportJobs>("importJobs"), id));
  });
  // The CPU that importing and analysing photos took in this run, for the
  // page's time left: {importCpuMs, analysisCpuMs}.
  table.add("photo_work_usage", RunMode::Task, [](Call&, AppContext& ctx) -> Outcome {
    auto work = ctx.state<PhotoWork>("photoWork");
    Json answer = Json::object();
    answer["importCpuMs"] = work->import_cpu_us.load() / 1000;
    answer["analysisCpuMs"] = work->analysis_cpu_us.load() / 1000;
    return answer;
  });
  table.add("expand_photo_paths", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    const Json& r = arg_object(call, "request");
    auto paths = r.find("paths");
    if (paths == r.end()) throw ArgumentRejection("invalid args `request` for command `expand_photo_paths`: missing field `paths`");
    if (!paths->is_array()) throw wrong_type(call, "request", *paths, "a sequence");
    std::vector<std::string> list;
    for (const auto& p : *paths) {
      if (!p.is_string()) throw wrong_type(call, "request", p, "a string");
      list.push_back(p.get<std::string>());
    }
    return expanded_photo_paths_json(expand_photo_paths(*ctx.state<GrantSet>("grants"), list));
  });
}

}  // namespace

extern const Module kPhotoImportModule{"photo_import", setup_photo_import, register_photo_import_commands};

}  // namespace nubo
