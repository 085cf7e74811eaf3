// Packaging a project for delivery: the commands of the packaging jobs and
// the reading of a package beside an opened project.
#include <fmt/format.h>

#include "app/module.hpp"
#include "core/path_grants.hpp"
#include "project_package/package_jobs.hpp"
#include "project_package/package_sweep.hpp"

namespace nubo {

namespace {

enum class Kind { Text, TextList };

// `required` covers absence only. An optional member that is present must still match its kind, so
// `"keepEmbedded": null` is refused and not read as left out.
struct FieldSpec {
  const char* key;
  Kind kind;
  bool required;
};

// The closed record `request`: every key known, each of its kind, the
// required ones present. Anything else refuses the call before it runs.
const Json& read_closed_request(const Call& call, std::string_view record, std::initializer_list<FieldSpec> fields) {
  const Json& request = require_arg(call, "request");
  // Throws whenever it is called. The code below leans on that: `spec` is dereferenced right after
  // the test for an unknown key, without another null check.
  auto refuse = [&](const std::string& why) {
    throw ArgumentRejection(fmt::format("invalid args `request` for command `{}`: {}", call.name, why));
  };
  if (!request.is_object()) refuse(fmt::format("invalid type: {}, expected struct {}", json_kind_name(request), record));
  for (auto it = request.begin(); it != request.end(); ++it) {
    const FieldSpec* spec = nullptr;
    for (const auto& f : fields) {
      if (it.key() == f.key) spec = &f;
    }
    if (!spec) {
      std::string list;
      for (const auto& f : fields) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", f.key);
      refuse(fmt::format("unknown field `{}`, expected one of {}", it.key(), list));
    }
    const Json& v = it.value();
    if (spec->kind == Kind::Text && !v.is_string())
      refuse(fmt::format("invalid type: {}, expected a string for `{}`", json_kind_name(v), spec->key));
    if (spec->kind == Kind::TextList) {
      bool ok = v.is_array();
      // A JSON scalar iterates as one item and an object over its values, but `ok` is already
      // false for both, so a value that is not an array still ends in the refusal.
      for (const auto& item : v) ok = ok && item.is_string();
      if (!ok) refuse(fmt::format("invalid type: {}, expected a sequence of strings for `{}`", json_kind_name(v), spec->key));
    }
  }
  // Absence is looked for last, so a present but wrong member is reported first. `{"baseDir": 5}`
  // sent to project_package_begin fails on the number, not on the missing `folderName`.
  for (const auto& f : fields) {
    if (f.required && !request.contains(f.key)) refuse(fmt::format("missing field `{}`", f.key));
  }
  return request;
}

// Hands out the PackageJobs that setup_packaging puts under management, so begin, copy, write and
// cancel work on one shared set of jobs.
std::shared_ptr<PackageJobs> package_jobs(AppContext& ctx) { return ctx.state<PackageJobs>("packageJobs"); }

Outcome project_package_begin(Call& call, AppContext& ctx) {
  const Json& request = read_closed_request(call, "PackageBeginRequest",
                                            {{"baseDir", Kind::Text, true}, {"folderName", Kind::Text, true}});
  auto grants = ctx.state<GrantSet>("grants");
  PackageBegun begun = begin_package_job(*package_jobs(ctx), *grants, request["baseDir"].get<std::string>(),
                                         request["folderName"].get<std::string>());
  Json out = Json::object();
  out["jobId"] = begun.job_id;
  out["dir"] = path_text(begun.dir);
  return out;
}

Outcome project_package_copy_file(Call& call, AppContext& ctx) {
  const Json& request = read_closed_request(call, "PackageCopyRequest",
                                            {{"jobId", Kind::Text, true},
                                             {"sourcePath", Kind::Text, true},
                                             {"folder", Kind::Text, true},
                                             {"fileName", Kind::Text, true}});
  PackageCopyRequest copy;
  copy.job_id = request["jobId"].get<std::string>();
  copy.source_path = request["sourcePath"].get<std::string>();
  copy.file_name = request["fileName"].get<std::string>();
  std::string folder = request["folder"].get<std::string>();
  // The record check sees only that `folder` is a string. Its allowed values are checked here,
  // before the package jobs or the grants are fetched.
  auto kind = package_folder_from_text(folder);
  if (!kind) {
    throw ArgumentRejection(fmt::format(
        "invalid args `request` for command `{}`: unknown variant `{}`, expected one of `originals`, `music`, `fonts`",
        call.name, folder));
  }
  copy.folder = *kind;
  auto grants = ctx.state<GrantSet>("grants");
  // The font index is optional: try_state may give null, and copy_into_package is then passed a
  // null pointer.
  auto fonts = ctx.try_state<FontIndexStore>();
  return copy_into_package(*package_jobs(ctx), *grants, fonts.get(), copy);
}

Outcome project_package_cancel(Call& call, AppContext& ctx) {
  // `jobId` is a bare argument here and not a member of a `request` record, so the refusal of
  // unknown members in read_closed_request does not apply.
  std::string id = arg_string(call, "jobId");
  return Json(cancel_package_job(*package_jobs(ctx), id));
}

Outcome project_package_inspect(Call& call, AppContext& ctx) {
  std::string path = arg_string(call, "projectPath");
  auto grants = ctx.state<GrantSet>("grants");
  return inspect_package_beside(*grants, path);
}

Outcome project_package_write_project(Call& call, AppContext& ctx) {
  const Json& request = read_closed_request(call, "PackageWriteProjectRequest",
                                            {{"jobId", Kind::Text, true},
                                             {"fileName", Kind::Text, true},
                                             {"documentJson", Kind::Text, true},
                                             {"sourceArchivePath", Kind::Text, true},
                                             {"keepEmbedded", Kind::TextList, false}});
  PackageWriteRequest write;
  write.job_id = request["jobId"].get<std::string>();
  write.file_name = request["fileName"].get<std::string>();
  write.document_json = request["documentJson"].get<std::string>();
  write.source_archive_path = request["sourceArchivePath"].get<std::string>();
  // Left out, the list keeps its PackageWriteRequest default. The record check has already seen
  // that the items are strings, so this conversion cannot meet another type.
  if (request.contains("keepEmbedded")) write.keep_embedded = request["keepEmbedded"].get<std::vector<std::string>>();
  auto grants = ctx.state<GrantSet>("grants");
  return write_packaged_project(*package_jobs(ctx), *grants, write);
}

void setup_packaging(AppContext& ctx, const AppDirs& dirs) {
  // The sweep and the new PackageJobs get the same folder. The sweep is started first, while no
  // command can yet reach a job of this run.
  fs::path records = package_records_folder(dirs.cache_dir);
  // Runs that ended with their process left temporaries in their package folders.
  start_package_sweep(records);
  ctx.manage(std::make_shared<PackageJobs>(records));
}

void register_packaging_commands(CommandTable& table) {
  table.add("project_package_begin", RunMode::Task, project_package_begin);
  table.add("project_package_copy_file", RunMode::Task, project_package_copy_file);
  table.add("project_package_cancel", RunMode::Task, project_package_cancel);
  table.add("project_package_inspect", RunMode::Task, project_package_inspect);
  table.add("project_package_write_project", RunMode::Task, project_package_write_project);
}

}  // namespace

// `extern` is needed: a const object at namespace scope otherwise has internal linkage, and other
// translation units could not refer to it.
extern const Module kProjectPackagingModule{"project_packaging", setup_packaging, register_packaging_commands};

}  // namespace nubo
