// The export sources area: preparing upright sRGB copies of originals for the
// front end's export drawing, and clearing a job's prepared copies.
#include <fmt/format.h>

#include "app/module.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "export_sources/export_image.hpp"
#include "export_sources/source_folders.hpp"

namespace nubo {

namespace {

// Puts the access checks in front of write_export_source_image, which makes none itself. A
// malformed request is rejected as a bad argument, and the job id is checked before the path is
// looked up.
Outcome prepare_export_image(Call& call, AppContext& ctx) {
  const Json& value = require_arg(call, "request");
  PrepareExportImageRequest request;
  std::string fault = decode_prepare_export_image_request(value, &request);
  if (!fault.empty()) {
    throw ArgumentRejection(fmt::format("invalid args `request` for command `{}`: {}", call.name, fault));
  }
  check_export_source_job_id(request.job_id);
  fs::path resolved = resolve_existing_file(request.original_path, export_source_extensions());
  // Both checks judge the resolved path, and that path then replaces the requested one, so the
  // file being prepared is the file that was checked.
  check_read_allowed(resolved);
  ctx.state<GrantSet>("grants")->ensure_path_granted(resolved, false);
  request.original_path = path_text(resolved);
  return prepared_export_image_json(write_export_source_image(request, ctx.state<AppDirs>("appDirs")->cache_dir));
}

// Answers null, as there is nothing to report once the job's folder has been dealt with.
Outcome export_sources_clear(Call& call, AppContext& ctx) {
  std::string job_id = arg_string(call, "jobId");
  remove_export_sources_of_job(export_sources_folder(*ctx.state<AppDirs>("appDirs")), job_id);
  return Json(nullptr);
}

void register_commands(CommandTable& table) {
  table.add("prepare_export_image", RunMode::Task, prepare_export_image);
  table.add("export_sources_clear", RunMode::Task, export_sources_clear);
}

}  // namespace

// A const object at namespace scope is local to its source file by default; extern lets other
// sources link to it.
extern const Module kExportSourcesModule{"export_sources", nullptr, register_commands};

}  // namespace nubo
