// The project library area: its store, and the library commands.
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/module.hpp"
#include "core/error.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "project_library/library.hpp"
#include "project_library/project_backup.hpp"
#include "project_library/project_files.hpp"
#include "platform/reveal.hpp"

namespace nubo {

namespace {

const ExtensionList kProjectExtension{"nubo"};

// Creates the one store that the commands and the refresh hook share. Grants are given for entries
// with the project extension only, and the step is skipped when no GrantSet is registered.
void setup_project_library(AppContext& ctx, const AppDirs& dirs) {
  auto store = std::make_shared<ProjectIndexStore>(dirs.data_dir);
  // The library's projects are the user's: grant them again for this run.
  try {
    LibraryListing listing = list_library_projects(*store);
    auto grants = ctx.try_state<GrantSet>();
    for (const auto& item : listing.projects) {
      if (grants && has_allowed_extension(item.entry.path, kProjectExtension)) grants->grant_file(item.entry.path, true);
    }
  } catch (const CommandError&) {
    // A damaged or newer library is reported by the library commands themselves.
  }
  // Comes after the try block so that a library that cannot be read still gets its store;
  // project_library_reset_corrupt_index needs it in just that case.
  ctx.manage(store);
  // Saves and loads bring the project's library entry up to date through this hook.
  ctx.manage(std::make_shared<ProjectIndexRefresher>(ProjectIndexRefresher{
      [store](const fs::path& project, const SummaryFields& s) {
        refresh_index_entry(*store, project, s);
      }}));
}

Json listing_json(const LibraryListing& listing) {
  Json out = Json::object();
  // Both lists are created as arrays up front, so an empty library yields [] rather than a missing
  // or null field.
  out["projects"] = Json::array();
  for (const auto& item : listing.projects) out["projects"].push_back(item_to_json(item));
  out["folders"] = Json::array();
  for (const auto& f : listing.folders) out["folders"].push_back(folder_to_json(f));
  return out;
}

// Checks the whole list before the caller touches the index; the first bad path throws.
std::vector<std::string> checked_paths(const Call& call) {
  std::vector<std::string> paths = arg_string_list(call, "paths");
  if (paths.empty()) fail_invalid("No projects given");
  for (const auto& p : paths) validate_absolute_path(p);
  return paths;
}

// The request of project_write_backup: exactly "projectPath" and "document".
const Json& backup_request(const Call& call) {
  const Json& req = arg_object(call, "request");
  // Unknown fields are reported before missing ones: a request with "projectPath" and "slot" is
  // refused for `slot`, not for the absent `document`.
  for (const auto& [key, value] : req.items()) {
    if (key != "projectPath" && key != "document") {
      throw ArgumentRejection(fmt::format(
          "invalid args `request` for command `{}`: unknown field `{}`, expected `projectPath` or `document`",
          call.name, key));
    }
  }
  for (const char* key : {"projectPath", "document"}) {
    if (!req.contains(key)) {
      throw ArgumentRejection(
          fmt::format("invalid args `request` for command `{}`: missing field `{}`", call.name, key));
    }
  }
  // Only the path's type is settled here. A "document" of null passes, and write_backup refuses it
  // later because it is not an object.
  if (!req["projectPath"].is_string()) throw wrong_type(call, "request.projectPath", req["projectPath"], "a string");
  return req;
}

// A non-negative integer "revision" of the document, else none.
std::optional<std::uint64_t> document_revision(const Json& document) {
  auto it = document.find("revision");
  if (it == document.end()) return std::nullopt;
  // The unsigned case has to come first, since is_number_integer is also true for unsigned values
  // and reading one above the signed 64-bit maximum as signed would make it negative. So 7 is
  // accepted, while -1, 7.0 and "7" give none.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

// Writes the document sent by the caller, not the saved project, into a backup slot. The path, the
// grant, the document's type and the library entry are all checked before the backup folder is
// created, so a request refused by them leaves nothing on disk.
Json write_backup(Call& call, AppContext& ctx) {
  const Json& req = backup_request(call);
  auto store = ctx.state<ProjectIndexStore>("store");
  auto grants = ctx.state<GrantSet>("grants");
  fs::path project = check_write_destination(req["projectPath"].get<std::string>(), "nubo");
  grants->ensure_path_granted(project, true);
  const Json& document = req["document"];
  if (!document.is_object()) fail_invalid("Document must be a JSON object");
  require_library_project(*store, project);
  std::string stem = project_file_stem(project);
  auto folder = resolve_backup_folder(project, true);
  if (!folder) fail(ErrorCode::Internal, "Backup folder was not created");
  // Slots are looked up by the project's stem, so projects in the same folder each have their own
  // set. The result is a free slot or the one holding the oldest backup.
  int slot = choose_backup_slot(list_backup_slots(*folder, stem));
  fs::path backup = check_write_destination(path_text(*folder / backup_file_name(stem, slot)), "nubo");
  std::string text = canonical_document_text(document);
  struct stat st {};
  // The project file serves only as the source of embedded files. If it is absent or not a regular
  // file, source stays empty and the backup holds the document without them.
  std::optional<fs::path> source;
  if (::stat(project.c_str(), &st) == 0 && S_ISREG(st.st_mode)) source = project;
  write_backup_archive(backup, text, document_revision(document), source);
  Json out = Json::object();
  out["backupPath"] = path_text(backup);
  out["slot"] = slot;
  return out;
}

// Looks for backups without creating the folder; a project that has never been backed up gives an
// empty array, not an error.
Json list_backups(Call& call, AppContext& ctx) {
  std::string path = arg_string(call, "projectPath");
  auto store = ctx.state<ProjectIndexStore>("store");
  fs::path project = check_write_destination(path, "nubo");
  ctx.state<GrantSet>("grants")->ensure_path_granted(project, false);
  require_library_project(*store, project);
  std::string stem = project_file_stem(project);
  Json out = Json::array();
  auto folder = resolve_backup_folder(project, false);
  if (!folder) return out;
  auto entries = list_backup_slots(*folder, stem);
  // Newest first, with the higher slot ahead on equal times: slots 1, 2 and 3 with the times 500,
  // 900 and 900 come out as 3, 2, 1. This is the reverse of the rule in choose_backup_slot, so
  // once all slots are taken the last item is the one replaced next.
  std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) {
    return a.modified_ms != b.modified_ms ? a.modified_ms > b.modified_ms : a.slot > b.slot;
  });
  for (const auto& e : entries) out.push_back(e.to_json());
  return out;
}

// Binds the command names to the functions above and in the library. The handlers read their
// arguments first, so a malformed call fails before the store is used. Errors leave as exceptions,
// and commands without a result answer null.
void register_commands(CommandTable& t) {
  t.add("project_library_register", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string path = arg_string(call, "path");
    fs::path resolved = resolve_existing_file(path, kProjectExtension);
    // The checks run on the resolved path, and that same path is registered, so what was checked
    // is what enters the index.
    check_read_allowed(resolved);
    ctx.state<GrantSet>("grants")->ensure_path_granted(resolved, false);
    return item_to_json(register_library_project(*ctx.state<ProjectIndexStore>("store"), resolved));
  });
  t.add("project_move_to_trash", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string path = arg_string(call, "path");
    move_project_to_trash(*ctx.state<ProjectIndexStore>("store"), *ctx.state<GrantSet>("grants"), path);
    return Json(nullptr);
  });
  t.add("project_duplicate", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string path = arg_string(call, "path");
    std::string name = arg_string(call, "newName");
    return item_to_json(
        duplicate_project(*ctx.state<ProjectIndexStore>("store"), *ctx.state<GrantSet>("grants"), path, name));
  });
  t.add("project_rename", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string path = arg_string(call, "path");
    std::string name = arg_string(call, "newName");
    return item_to_json(
        rename_project(*ctx.state<ProjectIndexStore>("store"), *ctx.state<GrantSet>("grants"), path, name));
  });
  t.add("project_reveal_in_finder", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string path = arg_string(call, "path");
    fs::path resolved = resolve_existing_file(path, kProjectExtension);
    check_read_allowed(resolved);
    // Showing the file needs the same checks as registering it, and they must pass before the file
    // manager is called.
    ctx.state<GrantSet>("grants")->ensure_path_granted(resolved, false);
    reveal_path_in_file_manager(resolved);
    return Json(nullptr);
  });
  t.add("project_write_backup", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome { return write_backup(call, ctx); });
  t.add("project_list_backups", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome { return list_backups(call, ctx); });
  t.add("project_library_list", RunMode::Task, [](Call&, AppContext& ctx) -> Outcome {
    auto store = ctx.state<ProjectIndexStore>("store");
    LibraryListing listing = list_library_projects(*store);
    auto grants = ctx.state<GrantSet>("grants");
    // Grants are renewed on each listing, which covers entries added since start-up and a library
    // that could not be read during setup.
    for (const auto& item : listing.projects) {
      if (has_allowed_extension(item.entry.path, kProjectExtension)) grants->grant_file(item.entry.path, true);
    }
    return listing_json(listing);
  });
  t.add("project_library_forget", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    // The paths are not passed through resolve_existing_file as in the commands for a single file,
    // so forgetting a project does not depend on that lookup.
    auto paths = checked_paths(call);
    return Json(forget_library_projects(*ctx.state<ProjectIndexStore>("store"), paths));
  });
  t.add("project_library_move_to_folder", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    // Without a folderId the projects are moved out of their folders.
    auto folder = opt_arg_string(call, "folderId");
    auto paths = checked_paths(call);
    return Json(move_projects_to_folder(*ctx.state<ProjectIndexStore>("store"), paths, folder));
  });
  t.add("project_folder_create", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string name = arg_string(call, "name");
    return folder_to_json(create_library_folder(*ctx.state<ProjectIndexStore>("store"), name));
  });
  t.add("project_folder_rename", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string id = arg_string(call, "folderId");
    std::string name = arg_string(call, "name");
    return folder_to_json(rename_library_folder(*ctx.state<ProjectIndexStore>("store"), id, name));
  });
  t.add("project_folder_delete", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string id = arg_string(call, "folderId");
    delete_library_folder(*ctx.state<ProjectIndexStore>("store"), id);
    return Json(nullptr);
  });
  t.add("project_library_set_thumbnail", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string path = arg_string(call, "path");
    std::string base64 = arg_string(call, "pngBase64");
    auto store = ctx.state<ProjectIndexStore>("store");
    fs::path resolved = resolve_existing_file(path, kProjectExtension);
    check_read_allowed(resolved);
    // Membership is tested before the image is decoded, which spares the work for unknown
    // projects. The resolved path must match the entry's path text exactly, here and in
    // store_library_thumbnail.
    require_library_project(*store, resolved);
    std::string png = decode_thumbnail_png(base64);
    return Json(store_library_thumbnail(*store, path_text(resolved), png));
  });
  t.add("project_library_reset_corrupt_index", RunMode::Task, [](Call&, AppContext& ctx) -> Outcome {
    // Answers the path of the set-aside file so that the caller can show it.
    return Json(reset_corrupt_library_index(*ctx.state<ProjectIndexStore>("store")));
  });
}

}  // namespace

// A const object at namespace scope is private to its source file by default; extern gives it a
// name that other files can link to.
extern const Module kProjectLibraryModule{"project_library", setup_project_library, register_commands};

}  // namespace nubo
