// The project library area: its store, and the library commands.
#include "app/module.hpp"
#include "core/error.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "project_library/library.hpp"

namespace nubo {

namespace {

const ExtensionList kProjectExtension{"nubo"};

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
  ctx.manage(store);
}

Json listing_json(const LibraryListing& listing) {
  Json out = Json::object();
  out["projects"] = Json::array();
  for (const auto& item : listing.projects) out["projects"].push_back(item_to_json(item));
  out["folders"] = Json::array();
  for (const auto& f : listing.folders) out["folders"].push_back(folder_to_json(f));
  return out;
}

std::vector<std::string> checked_paths(const Call& call) {
  std::vector<std::string> paths = arg_string_list(call, "paths");
  if (paths.empty()) fail_invalid("No projects given");
  for (const auto& p : paths) validate_absolute_path(p);
  return paths;
}

void register_commands(CommandTable& t) {
  t.add("project_library_list", RunMode::Task, [](Call&, AppContext& ctx) -> Outcome {
    auto store = ctx.state<ProjectIndexStore>("store");
    LibraryListing listing = list_library_projects(*store);
    auto grants = ctx.state<GrantSet>("grants");
    for (const auto& item : listing.projects) {
      if (has_allowed_extension(item.entry.path, kProjectExtension)) grants->grant_file(item.entry.path, true);
    }
    return listing_json(listing);
  });
  t.add("project_library_forget", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    auto paths = checked_paths(call);
    return Json(forget_library_projects(*ctx.state<ProjectIndexStore>("store"), paths));
  });
  t.add("project_library_move_to_folder", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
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
    require_library_project(*store, resolved);
    std::string png = decode_thumbnail_png(base64);
    return Json(store_library_thumbnail(*store, path_text(resolved), png));
  });
  t.add("project_library_reset_corrupt_index", RunMode::Task, [](Call&, AppContext& ctx) -> Outcome {
    return Json(reset_corrupt_library_index(*ctx.state<ProjectIndexStore>("store")));
  });
}

}  // namespace

extern const Module kProjectLibraryModule{"project_library", setup_project_library, register_commands};

}  // namespace nubo
