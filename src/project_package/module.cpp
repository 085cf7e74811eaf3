// The project package area: saving and loading .nubo project files and
// reading their embedded entries.
#include <sys/stat.h>

#include <iostream>

#include "app/module.hpp"
#include "core/helpers.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "project_package/index_refresh.hpp"
#include "project_package/project_load.hpp"
#include "project_package/project_save.hpp"
#include "project_package/stage_generated.hpp"

namespace nubo {

namespace {

// The destination is checked and its grant confirmed before anything is written. The library
// refresh comes last, and its failure travels in the answer as a warning, since the file is
// already saved.
Outcome save_nubo_project(Call& call, AppContext& ctx) {
  SaveProjectRequest request = parse_save_request(call);
  auto grants = ctx.state<GrantSet>("grantSet");
  auto dirs = ctx.state<AppDirs>("appDirs");
  fs::path destination = check_write_destination(request.archive_path, kProjectExtension);
  grants->ensure_path_granted(destination, true);
  SaveOutcome outcome = save_project_archive(destination, request, EmbeddingRoots::from(*dirs), grants.get());
  auto warning = refresh_index_with_warning(ctx, destination, outcome.summary);
  return outcome.to_json(index_warning_json(warning));
}

fs::path checked_project_path(const std::string& text, const GrantSet& grants) {
  // Later checks use the resolved path, so a symlink is judged by the file it leads to.
  fs::path canonical = resolve_existing_file(text, {kProjectExtension});
  check_read_allowed(canonical);
  grants.ensure_path_granted(canonical, false);
  return canonical;
}

Outcome load_nubo_project(Call& call, AppContext& ctx) {
  std::string text = arg_string(call, "archivePath");
  auto grants = ctx.state<GrantSet>("grantSet");
  fs::path path = checked_project_path(text, *grants);
  struct stat st {};
  // Taken before the contents are read: if the file is replaced in between, the answer carries the
  // older time, not one newer than its contents.
  if (::stat(path.c_str(), &st) != 0) throw cannot_stat_error(path_text(path), errno);
  ProjectContents contents = read_project_contents(path);
  // Going over the limit is only logged; the load goes on. This needs the document text, which is
  // moved into the answer further down.
  if (std::size_t left_out = grant_document_references(*grants, contents.document)) {
    std::cerr << "Nubo Album: " << path_text(path) << " names " << left_out << " more files than the "
              << kMaxGrantedReferences << " one project may open; they are treated as missing" << std::endl;
  }
  auto warning = refresh_index_with_warning(ctx, path, contents.summary);

  Json result = Json::object();
  result["archivePath"] = path_text(path);
  // Moved, not copied, so nothing after this line may read contents.document.
  result["documentJson"] = std::move(contents.document);
  result["manifest"] = contents.manifest.to_json();
  result["modifiedMs"] = system_time_to_epoch_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  result["fileSizeBytes"] = static_cast<std::uint64_t>(st.st_size);
  Json names = Json::array(), infos = Json::array();
  // Both arrays are filled in one pass, so position i in each means the same entry.
  for (const auto& e : contents.embedded) {
    names.push_back(e.name);
    Json info = Json::object();
    info["name"] = e.name;
    info["sizeBytes"] = e.size_bytes;
    infos.push_back(std::move(info));
  }
  result["embeddedEntries"] = std::move(names);
  result["embeddedEntryInfo"] = std::move(infos);
  result["indexWarning"] = index_warning_json(warning);
  return result;
}

// Makes the same path and grant checks as a load, but does not refresh the library.
Outcome project_read_embedded(Call& call, AppContext& ctx) {
  std::string text = arg_string(call, "archivePath");
  std::string entry = arg_string(call, "entryName");
  auto grants = ctx.state<GrantSet>("grantSet");
  fs::path path = checked_project_path(text, *grants);
  return read_embedded_entry(path, entry);
}

void register_commands(CommandTable& table) {
  table.add("save_nubo_project", RunMode::Task, save_nubo_project);
  table.add("load_nubo_project", RunMode::Task, load_nubo_project);
  table.add("project_read_embedded", RunMode::Task, project_read_embedded);
  register_stage_generated(table);
}

}  // namespace

// A const at namespace scope has internal linkage by default; `extern` makes this one visible to
// other source files.
extern const Module kProjectPackageModule{"project_package", nullptr, register_commands};

}  // namespace nubo
