// The export writer area: the export job registry and its commands.
#include <fmt/format.h>

#include <iostream>

#include "app/module.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "export_sources/source_folders.hpp"
#include "export_writer/export_jobs.hpp"
#include "export_writer/export_writes.hpp"
#include "platform/reveal.hpp"

namespace nubo {

namespace {

// Fetches the registry that setup() put into the context; the returned pointer keeps it alive
// while a command works on it.
std::shared_ptr<ExportJobs> export_jobs(AppContext& ctx) { return ctx.state<ExportJobs>("exportJobs"); }

// The export-sources folder, or none when the application folders are not available.
std::optional<fs::path> sources_folder(AppContext& ctx) {
  // A missing AppDirs and an empty cache folder are treated alike. Finishing, cancelling and the
  // page-lost handler pass the empty result on, so they still run without a sources folder.
  auto dirs = ctx.try_state<AppDirs>();
  if (!dirs || dirs->cache_dir.empty()) return std::nullopt;
  return export_sources_folder(*dirs);
}

// An argument object that must match a record exactly; a fault refuses the call.
template <class Record>
Record read_request(const Call& call, std::string (*decode)(const Json&, Record*)) {
  // The record is returned only when the decoder reports no fault, so a half-filled one never
  // reaches a command. Faults here become an ArgumentRejection, while read_raw_call reports a bad
  // header through fail_invalid.
  const Json& value = require_arg(call, "request");
  Record record;
  std::string fault = decode(value, &record);
  if (!fault.empty()) {
    throw ArgumentRejection(fmt::format("invalid args `request` for command `{}`: {}", call.name, fault));
  }
  return record;
}

// The "nubo-export" header decoded into a record, then the raw body taken over.
template <class Record>
std::pair<Record, Bytes> read_raw_call(Call& call, std::string (*decode)(const Json&, Record*)) {
  // The header is decoded first, so a call with a bad header is refused before its body is
  // touched.
  Json meta = read_export_meta(call);
  Record record;
  std::string fault = decode(meta, &record);
  if (!fault.empty()) fail_invalid("Invalid nubo-export header: " + fault);
  (void)raw_body(call);
  // The body is moved rather than copied, as it can be hundreds of megabytes; call.body must not
  // be read after this.
  return {std::move(record), std::move(call.body)};
}

// Checks the request by hand, keeping the first fault found, then creates the job and grants its
// folder. For example, {"baseDir": 5} is refused for the number's type, and {"baseDir": "/a"} for
// the missing `folderName`.
Outcome export_begin(Call& call, AppContext& ctx) {
  const Json& request = require_arg(call, "request");
  std::string fault;
  std::string base_dir, folder_name;
  if (!request.is_object()) {
    fault = fmt::format("invalid type: {}, expected struct ExportBeginRequest", json_kind_name(request));
  } else {
    // The loop ends at the first fault, so an unknown key or a wrong type is reported ahead of a
    // missing field.
    for (auto it = request.begin(); it != request.end() && fault.empty(); ++it) {
      if (it.key() != "baseDir" && it.key() != "folderName") {
        fault = fmt::format("unknown field `{}`, expected `baseDir` or `folderName`", it.key());
      } else if (!it.value().is_string()) {
        fault = fmt::format("invalid type: {}, expected a string", json_kind_name(it.value()));
      }
    }
    if (fault.empty() && !request.contains("baseDir")) fault = "missing field `baseDir`";
    if (fault.empty() && !request.contains("folderName")) fault = "missing field `folderName`";
  }
  if (!fault.empty()) throw ArgumentRejection(fmt::format("invalid args `request` for command `export_begin`: {}", fault));
  // Both fields are known to be present and to be strings by now, so these conversions cannot fail
  // on type.
  base_dir = request["baseDir"].get<std::string>();
  folder_name = request["folderName"].get<std::string>();

  auto grants = ctx.state<GrantSet>("grants");
  auto jobs = export_jobs(ctx);
  fs::path base = require_folder(base_dir);
  // This check and the grant check come before create_export_job, so a base folder they refuse
  // gets no job.
  check_write_allowed(base);
  grants->ensure_path_granted(base, true);
  CreatedExportJob job = create_export_job(*jobs, base_dir, folder_name);
  // The folder exists only once the job is created, so its grant has to follow. It goes into the
  // same GrantSet that reveal_in_finder consults.
  grants->grant_folder(job.folder.native(), true);
  Json out = Json::object();
  out["jobId"] = job.id;
  out["dir"] = path_text(job.folder);
  return out;
}

Outcome export_finish(Call& call, AppContext& ctx) {
  std::string id = arg_string(call, "jobId");
  auto jobs = export_jobs(ctx);
  return finish_export_job(*jobs, sources_folder(ctx), id);
}

Outcome export_cancel(Call& call, AppContext& ctx) {
  std::string id = arg_string(call, "jobId");
  auto jobs = export_jobs(ctx);
  return Json(cancel_export_job(*jobs, sources_folder(ctx), id));
}

// Shows an exported path in the file manager. Both checks and the reveal itself use the canonical
// path, so a link or a `..` is judged by where it leads and not by how it is spelled.
Outcome reveal_in_finder(Call& call, AppContext& ctx) {
  std::string text = arg_string(call, "path");
  auto grants = ctx.state<GrantSet>("grants");
  fs::path path(validate_absolute_path(text));
  fs::path canonical = canonicalize_path(path);
  check_read_allowed(canonical);
  grants->ensure_path_granted(canonical, false);
  reveal_path_in_file_manager(canonical);
  return Json(nullptr);
}

Outcome export_write_image(Call& call, AppContext& ctx) {
  auto [meta, body] = read_raw_call<ExportImageMeta>(call, decode_export_image_meta);
  auto jobs = export_jobs(ctx);
  return write_page_image(*jobs, meta, std::move(body));
}

Outcome export_write_file(Call& call, AppContext& ctx) {
  auto [meta, body] = read_raw_call<ExportFileMeta>(call, decode_export_file_meta);
  auto jobs = export_jobs(ctx);
  return write_export_file(*jobs, meta, std::move(body));
}

Outcome export_write_file_chunk(Call& call, AppContext& ctx) {
  auto [meta, body] = read_raw_call<ExportFileChunkMeta>(call, decode_export_file_chunk_meta);
  auto jobs = export_jobs(ctx);
  return write_export_file_chunk(*jobs, meta, std::move(body));
}

// Does its own refusal instead of using read_request, because the decoder fills two outputs, the
// job id and the page spec, and read_request handles a single record.
Outcome export_page_begin(Call& call, AppContext& ctx) {
  const Json& request = require_arg(call, "request");
  std::string job_id;
  PageSpec spec;
  std::string fault = decode_page_begin_request(request, &job_id, &spec);
  if (!fault.empty()) throw ArgumentRejection(fmt::format("invalid args `request` for command `{}`: {}", call.name, fault));
  auto jobs = export_jobs(ctx);
  return begin_page(*jobs, job_id, std::move(spec));
}

// The band's position travels in the header and its pixels in the raw body, so the rows are not
// passed through JSON.
Outcome export_page_rows(Call& call, AppContext& ctx) {
  auto [meta, body] = read_raw_call<PageRowsMeta>(call, decode_page_rows_meta);
  auto jobs = export_jobs(ctx);
  return add_page_rows(*jobs, meta, std::move(body));
}

Outcome export_page_write(Call& call, AppContext& ctx) {
  std::string id = arg_string(call, "jobId");
  std::string name = arg_string(call, "fileName");
  auto jobs = export_jobs(ctx);
  return write_page(*jobs, id, name);
}

Outcome export_build_pdf(Call& call, AppContext& ctx) {
  BuildPdfRequest request = read_request<BuildPdfRequest>(call, decode_build_pdf_request);
  auto jobs = export_jobs(ctx);
  return Json(build_pdf_preview(*jobs, request));
}

void setup(AppContext& ctx, const AppDirs&) {
  // The registry must be in the context before any command runs, since export_jobs() looks it up
  // there.
  auto jobs = ctx.manage(std::make_shared<ExportJobs>());
  // A page that is gone cannot write the rest of its pages nor finish: its
  // exports are cancelled at once, so no half-written album folder is left
  // looking like a finished export.
  ctx.on_page_lost([&ctx, weak = std::weak_ptr<ExportJobs>(jobs)] {
    // The handler holds only a weak pointer, so it does not keep the registry alive; once the
    // registry is gone there is nothing left to cancel. It also holds the context by reference, so
    // the context must outlive it.
    auto live = weak.lock();
    if (!live) return;
    // The sources folder is looked up when the page is lost, not at setup, so it reflects the
    // application folders of that moment.
    CancelledExportJobs done = cancel_all_export_jobs(*live, sources_folder(ctx));
    for (const auto& id : done.ended) {
      std::cerr << "Nubo Album: the export " << id << " was cancelled because its page was lost" << std::endl;
    }
    // Clean-up failures are listed apart from the ended exports and go to the error stream, as the
    // page that asked for the exports is gone.
    for (const auto& [id, message] : done.failures) {
      std::cerr << "Nubo Album: cleaning up the export " << id << " failed: " << message << std::endl;
    }
  });
}

// The names are the ones calls arrive under. export_begin spells its own name in its refusal text,
// so renaming it here means changing that string too; read_request and export_page_begin take
// theirs from call.name.
void register_commands(CommandTable& table) {
  table.add("export_begin", RunMode::Task, export_begin);
  table.add("export_finish", RunMode::Task, export_finish);
  table.add("export_cancel", RunMode::Task, export_cancel);
  table.add("reveal_in_finder", RunMode::Task, reveal_in_finder);
  table.add("export_write_image", RunMode::Task, export_write_image);
  table.add("export_write_file", RunMode::Task, export_write_file);
  table.add("export_write_file_chunk", RunMode::Task, export_write_file_chunk);
  table.add("export_build_pdf", RunMode::Task, export_build_pdf);
  table.add("export_page_begin", RunMode::Task, export_page_begin);
  table.add("export_page_rows", RunMode::Task, export_page_rows);
  table.add("export_page_write", RunMode::Task, export_page_write);
}

}  // namespace

// A const at namespace scope is private to its source file by default; `extern` makes it visible
// to the code that gathers the modules.
extern const Module kExportWriterModule{"export_writer", setup, register_commands};

}  // namespace nubo
