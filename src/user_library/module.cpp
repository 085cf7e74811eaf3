// The user library area: the decoration and logo library and its commands.
#include <algorithm>

#include <fmt/format.h>

#include "app/module.hpp"
#include "core/error.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "user_library/design_file.hpp"
#include "user_library/library_reset.hpp"
#include "user_library/font_index.hpp"
#include "user_library/user_assets.hpp"
#include "user_library/user_template_archive.hpp"
#include "user_library/user_templates.hpp"

namespace nubo {

namespace {

// This admits files by name only; the format stored with an asset comes from inspecting its bytes
// in prepare_asset_source.
const ExtensionList kAssetExtensions{"png", "jpg", "jpeg", "svg", "webp"};

// Registers the shared stores that the commands below fetch by type through ctx.state. The font
// index lies in the cache folder, the two libraries in the data folder.
void setup_user_library(AppContext& ctx, const AppDirs& dirs) {
  ctx.manage(std::make_shared<FontIndexStore>(dirs.cache_dir / "font-index.json"));
  auto templates = std::make_shared<UserTemplateStore>(dirs.data_dir);
  // An import or a write killed part-way left its temporaries here; nothing
  // writes into a finished template folder again, so they go now.
  sweep_template_temporaries(*templates);
  ctx.manage(templates);
  ctx.manage(std::make_shared<UserAssetStore>(dirs.data_dir));
}

// A kind read as the JSON reader reads an enumeration.
UserAssetKind read_kind(const Call& call, const Json& value, std::string_view key) {
  // `key` serves the messages only: it is "kind" for a direct argument and "request.kind" for a
  // field inside a request.
  if (!value.is_string()) throw wrong_type(call, key, value, "a string");
  auto kind = parse_asset_kind(value.get<std::string>());
  if (!kind) {
    throw ArgumentRejection(fmt::format(
        "invalid args `{}` for command `{}`: unknown variant `{}`, expected one of `element`, `logo`, `lettering`", key,
        call.name, value.get<std::string>()));
  }
  return *kind;
}

// The answer refers into `req`, so it must not outlive it. A null value counts as present and is
// left to the caller's type check.
const Json& request_field(const Call& call, const Json& req, const char* key) {
  auto it = req.find(key);
  if (it == req.end()) {
    throw ArgumentRejection(fmt::format("invalid args `request` for command `{}`: missing field `{}`", call.name, key));
  }
  return *it;
}

// Null is refused here as a non-string; request_opt_text is the reader for fields that may be
// null.
std::string request_text(const Call& call, const Json& req, const char* key) {
  const Json& v = request_field(call, req, key);
  if (!v.is_string()) throw wrong_type(call, std::string("request.") + key, v, "a string");
  return v.get<std::string>();
}

// The order of the entries is kept, so the page sees them as the library function returned them.
Json items(UserAssetStore& store, const std::vector<UserAssetEntry>& entries) {
  Json out = Json::array();
  for (const auto& e : entries) out.push_back(store.item_json(e));
  return out;
}

// Works in stages: the shape of the request, then the permission for each path, then the number of
// files, then their contents, and the library last. A list that is too long and also holds a
// refused path therefore reports the path.
Outcome import_assets(Call& call, AppContext& ctx) {
  const Json& req = arg_object(call, "request");
  const Json& paths_json = request_field(call, req, "paths");
  if (!paths_json.is_array()) throw wrong_type(call, "request.paths", paths_json, "a sequence");
  std::vector<std::string> paths;
  for (const auto& p : paths_json) {
    if (!p.is_string()) throw wrong_type(call, "request.paths", p, "a string");
    paths.push_back(p.get<std::string>());
  }
  UserAssetKind kind = read_kind(call, request_field(call, req, "kind"), "request.kind");
  auto store = ctx.state<UserAssetStore>("store");
  auto grants = ctx.state<GrantSet>("grants");
  std::vector<fs::path> resolved;
  for (const auto& p : paths) {
    // The checks and the later read all use the resolved path, not the text from the page, so the
    // file that was checked is the one named when it is opened.
    fs::path r = resolve_existing_file(p, kAssetExtensions);
    check_read_allowed(r);
    grants->ensure_path_granted(r, false);
    resolved.push_back(r);
  }
  // An empty list passes the loop above without a complaint and is refused here.
  if (paths.empty() || paths.size() > kMaxAssetImportPaths) {
    fail_invalid(fmt::format("Import 1\xE2\x80\x93{} files at a time", kMaxAssetImportPaths));
  }
  // Every file is read and inspected before the library changes, so one bad file fails the import
  // with no entry added. The total is tested after each file, so memory passes the limit by one
  // file at most before the import stops.
  std::vector<PreparedAsset> prepared;
  std::uint64_t held = 0;
  for (const auto& r : resolved) {
    prepared.push_back(prepare_asset_source(r, std::nullopt));
    held += prepared.back().bytes.size();
    // 500 files of 40 MB would be 20 GB in memory: one import holds at most 1 GiB.
    if (held > kMaxAssetImportBytes) {
      fail(ErrorCode::FileTooLarge, "The files of one import are larger than 1024 MB together; import fewer at a time");
    }
  }
  return items(*store, add_assets_to_library(*store, kind, prepared));
}

// Asks for no path grant, unlike import_assets; in its place the file must lie inside the
// generated folder of the app's cache.
Outcome save_generated(Call& call, AppContext& ctx) {
  const Json& req = arg_object(call, "request");
  std::string path = request_text(call, req, "path");
  std::string name = request_text(call, req, "name");
  UserAssetKind kind = read_kind(call, request_field(call, req, "kind"), "request.kind");
  auto store = ctx.state<UserAssetStore>("store");
  auto dirs = ctx.state<AppDirs>("dirs");
  fs::path resolved = resolve_existing_file(path, kAssetExtensions);
  check_read_allowed(resolved);
  fs::path generated = dirs->cache_dir / "generated";
  std::error_code ec;
  // The folder is brought to its real path, or a cache folder reached through a symbolic link
  // would not match the resolved file. If that fails, for instance because the folder does not
  // exist, the plain path is compared.
  fs::path canonical = fs::canonical(generated, ec);
  if (!ec) generated = canonical;
  // The second test excludes the generated folder itself, which is not something inside it.
  if (!path_starts_with_exact(resolved, generated) || path_equals_exact(resolved, generated)) {
    fail(ErrorCode::PathRejected, "Generated asset must live inside the app generated folder");
  }
  // The requested name is a preference: if it breaks the name rule, prepare_asset_source falls
  // back to the file's stem instead of failing the save.
  PreparedAsset asset = prepare_asset_source(resolved, name);
  // add_assets_to_library answers one entry for each asset given, also for one already stored, so
  // front() has an element.
  return store->item_json(add_assets_to_library(*store, kind, {asset}).front());
}

// ----- user templates -----

std::optional<std::string> request_opt_text(const Call& call, const Json& req, const char* key) {
  // An absent field and an explicit null mean the same, no value; any other type than a string is
  // still refused.
  auto it = req.find(key);
  if (it == req.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw wrong_type(call, std::string("request.") + key, *it, "a string");
  return it->get<std::string>();
}

// Whole numbers are taken as well as fractions, so 210 and 210.0 give the same width.
double request_number(const Call& call, const Json& req, const char* key) {
  const Json& v = request_field(call, req, key);
  if (!v.is_number()) throw wrong_type(call, std::string("request.") + key, v, "f64");
  return v.get<double>();
}

// Follows read_kind, but the list of accepted modes in the message comes from
// unknown_page_mode_text, so it is not repeated here.
TemplatePageMode read_page_mode(const Call& call, const Json& value, std::string_view key) {
  if (!value.is_string()) throw wrong_type(call, key, value, "a string");
  auto mode = parse_template_page_mode(value.get<std::string>());
  if (!mode) {
    throw ArgumentRejection(fmt::format("invalid args `{}` for command `{}`: {}", key, call.name,
                                        unknown_page_mode_text(value.get<std::string>())));
  }
  return *mode;
}

Outcome save_template(Call& call, AppContext& ctx) {
  const Json& req = arg_object(call, "request");
  // Unknown fields are refused, so a misspelt "previewfile" is reported and not silently dropped.
  // A new field has to be added to this list, to the message below and to the reads that follow.
  static constexpr const char* kKeys[] = {"id", "name", "group", "pageMode", "widthMm", "heightMm", "template",
                                          "previewFile"};
  for (auto it = req.begin(); it != req.end(); ++it) {
    if (std::find(std::begin(kKeys), std::end(kKeys), it.key()) == std::end(kKeys)) {
      throw ArgumentRejection(fmt::format(
          "invalid args `request` for command `{}`: unknown field `{}`, expected one of `id`, `name`, `group`, "
          "`pageMode`, `widthMm`, `heightMm`, `template`, `previewFile`",
          call.name, it.key()));
    }
  }
  // The fields are read in a fixed order, and the first one missing or of the wrong type ends the
  // command before the store is touched.
  SaveUserTemplateRequest r;
  r.id = request_opt_text(call, req, "id");
  r.name = request_text(call, req, "name");
  r.group = request_opt_text(call, req, "group");
  r.page_mode = read_page_mode(call, request_field(call, req, "pageMode"), "request.pageMode");
  r.width_mm = request_number(call, req, "widthMm");
  r.height_mm = request_number(call, req, "heightMm");
  // Only the presence of the document is checked here; any JSON value, even null, goes on to
  // save_user_template.
  r.document = request_field(call, req, "template");
  r.preview_file = request_opt_text(call, req, "previewFile");
  auto store = ctx.state<UserTemplateStore>("store");
  return make_template_list_item(*store, save_user_template(*store, r));
}

// The request body is the raw file, so the template id and file name travel in the export header.
// `why` keeps the first fault found, and each later check runs only while it is empty.
Outcome write_template_file_command(Call& call, AppContext& ctx) {
  Json meta = read_export_meta(call);
  std::string why;
  if (!meta.is_object()) {
    why = "expected an object";
  } else {
    for (auto it = meta.begin(); it != meta.end() && why.empty(); ++it) {
      if (it.key() != "templateId" && it.key() != "fileName") {
        why = fmt::format("unknown field `{}`, expected `templateId` or `fileName`", it.key());
      } else if (!it.value().is_string()) {
        why = fmt::format("`{}` must be a string", it.key());
      }
    }
    // Once this loop leaves `why` empty, both keys are present and hold strings, which the two
    // reads in the call below depend on.
    for (const char* key : {"templateId", "fileName"}) {
      if (why.empty() && !meta.contains(key)) why = fmt::format("missing field `{}`", key);
    }
  }
  if (!why.empty()) fail_invalid("Invalid nubo-export header: " + why);
  const Bytes& body = raw_body(call);
  auto store = ctx.state<UserTemplateStore>("store");
  // The view only points at the bytes of the body, so a large file is not copied to build it.
  auto [path, size] = write_template_file(*store, meta["templateId"].get<std::string>(),
                                          meta["fileName"].get<std::string>(),
                                          std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  Json out = Json::object();
  // A path on disk may hold bytes that are not UTF-8, while JSON text must be UTF-8.
  out["path"] = utf8_lossy(path.string());
  out["sizeBytes"] = size;
  return out;
}

// The longer commands are functions of their own, the short ones lambdas. Those that change a
// template answer its fresh list item, so the page can update that row without listing again.
void register_template_commands(CommandTable& t) {
  t.add("user_template_save", RunMode::Task, save_template);
  t.add("user_template_write_file", RunMode::Task, write_template_file_command);
  t.add("user_template_list", RunMode::Task, [](Call&, AppContext& ctx) -> Outcome {
    auto store = ctx.state<UserTemplateStore>("store");
    Json out = Json::array();
    for (const auto& e : list_user_templates(*store)) out.push_back(make_template_list_item(*store, e));
    return out;
  });
  t.add("user_template_load", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string id = arg_string(call, "id");
    return load_user_template(*ctx.state<UserTemplateStore>("store"), id);
  });
  t.add("user_template_rename", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string id = arg_string(call, "id");
    std::string name = arg_string(call, "name");
    auto store = ctx.state<UserTemplateStore>("store");
    return make_template_list_item(*store, rename_user_template(*store, id, name));
  });
  t.add("user_template_set_group", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string id = arg_string(call, "id");
    // The group is optional here, and a call without one hands none to set_user_template_group.
    std::optional<std::string> group = opt_arg_string(call, "group");
    auto store = ctx.state<UserTemplateStore>("store");
    return make_template_list_item(*store, set_user_template_group(*store, id, group));
  });
  t.add("user_template_delete", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string id = arg_string(call, "id");
    delete_user_template(*ctx.state<UserTemplateStore>("store"), id);
    // After a delete no item is left to describe, so the answer is null.
    return Json(nullptr);
  });
}

// `library` picks the store, and any other word is refused before an index is touched. The answer
// is the path of the backup, so the page can tell the user where the old index went.
Outcome reset_corrupt_index(Call& call, AppContext& ctx) {
  const Json& library = require_arg(call, "library");
  if (!library.is_string()) throw wrong_type(call, "library", library, "a string");
  std::string kind = library.get<std::string>();
  fs::path backup;
  if (kind == "templates") {
    backup = reset_template_index(*ctx.state<UserTemplateStore>("store"));
  } else if (kind == "assets") {
    backup = reset_asset_index(*ctx.state<UserAssetStore>("store"));
  } else {
    throw ArgumentRejection(fmt::format(
        "invalid args `library` for command `{}`: unknown variant `{}`, expected `templates` or `assets`", call.name,
        kind));
  }
  return Json(utf8_lossy(backup.string()));
}

// The destination is checked and its grant asked for with `true`, where the reading commands pass
// false. Both come before the archive is written, so a refusal leaves no output behind.
Outcome export_template_archive(Call& call, AppContext& ctx) {
  std::string id = arg_string(call, "id");
  std::string archive_path = arg_string(call, "archivePath");
  fs::path dest = check_write_destination(archive_path, "nubo-tpl");
  ctx.state<GrantSet>("grants")->ensure_path_granted(dest, true);
  auto [written, size] = write_template_archive(*ctx.state<UserTemplateStore>("store"), id, archive_path);
  Json out = Json::object();
  out["archivePath"] = utf8_lossy(written.string());
  out["bytesWritten"] = size;
  return out;
}

// An archive passes the same three steps as an asset import: it is resolved with its extension,
// checked for reading, then checked against the grants. The imported template is answered as a
// list item, like a saved one.
Outcome import_template_archive(Call& call, AppContext& ctx) {
  std::string archive_path = arg_string(call, "archivePath");
  fs::path path = resolve_existing_file(archive_path, ExtensionList{"nubo-tpl"});
  check_read_allowed(path);
  ctx.state<GrantSet>("grants")->ensure_path_granted(path, false);
  auto store = ctx.state<UserTemplateStore>("store");
  return make_template_list_item(*store, read_template_archive(*store, archive_path));
}

void register_commands(CommandTable& t) {
  register_template_commands(t);
  t.add("user_template_export_archive", RunMode::Task, export_template_archive);
  t.add("user_template_import_archive", RunMode::Task, import_template_archive);
  t.add("user_library_reset_corrupt_index", RunMode::Task, reset_corrupt_index);
  t.add("user_asset_import", RunMode::Task, import_assets);
  t.add("user_asset_save_generated", RunMode::Task, save_generated);
  t.add("user_asset_list", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    // The kind is a direct argument here, so messages name it "kind" without the "request."
    // prefix.
    UserAssetKind kind = read_kind(call, require_arg(call, "kind"), "kind");
    auto store = ctx.state<UserAssetStore>("store");
    return items(*store, list_user_assets(*store, kind));
  });
  t.add("user_asset_rename", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string id = arg_string(call, "id");
    std::string name = arg_string(call, "name");
    auto store = ctx.state<UserAssetStore>("store");
    return store->item_json(rename_user_asset(*store, id, name));
  });
  t.add("user_asset_delete", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string id = arg_string(call, "id");
    delete_user_asset(*ctx.state<UserAssetStore>("store"), id);
    return Json(nullptr);
  });
  t.add("read_design_file", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string path = arg_string(call, "path");
    // The page's own limit for the kind it reads, so that an oversized file
    // is refused before its bytes cross into the page.
    std::optional<std::uint64_t> max_bytes;
    if (auto limit = opt_arg_int(call, "maxBytes")) {
      // Zero and negative limits are refused before the cast, as -1 would turn into 2^64 - 1 and
      // lift the limit altogether. Without the argument no limit is passed on.
      if (*limit < 1) fail(ErrorCode::InvalidArgument, "maxBytes must be at least 1");
      max_bytes = static_cast<std::uint64_t>(*limit);
    }
    return read_design_file(*ctx.state<GrantSet>("grants"), path, max_bytes);
  });
}

}  // namespace

// A const object at namespace scope is private to its source file unless declared extern, and the
// module has to be reachable from outside.
extern const Module kUserLibraryModule{"user_library", setup_user_library, register_commands};

}  // namespace nubo
