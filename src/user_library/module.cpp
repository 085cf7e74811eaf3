// The user library area: the decoration and logo library and its commands.
#include <fmt/format.h>

#include "app/module.hpp"
#include "core/error.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "user_library/user_assets.hpp"

namespace nubo {

namespace {

const ExtensionList kAssetExtensions{"png", "jpg", "jpeg", "svg", "webp"};

void setup_user_library(AppContext& ctx, const AppDirs& dirs) { ctx.manage(std::make_shared<UserAssetStore>(dirs.data_dir)); }

// A kind read as the JSON reader reads an enumeration.
UserAssetKind read_kind(const Call& call, const Json& value, std::string_view key) {
  if (!value.is_string()) throw wrong_type(call, key, value, "a string");
  auto kind = parse_asset_kind(value.get<std::string>());
  if (!kind) {
    throw ArgumentRejection(fmt::format(
        "invalid args `{}` for command `{}`: unknown variant `{}`, expected one of `element`, `logo`, `lettering`", key,
        call.name, value.get<std::string>()));
  }
  return *kind;
}

const Json& request_field(const Call& call, const Json& req, const char* key) {
  auto it = req.find(key);
  if (it == req.end()) {
    throw ArgumentRejection(fmt::format("invalid args `request` for command `{}`: missing field `{}`", call.name, key));
  }
  return *it;
}

std::string request_text(const Call& call, const Json& req, const char* key) {
  const Json& v = request_field(call, req, key);
  if (!v.is_string()) throw wrong_type(call, std::string("request.") + key, v, "a string");
  return v.get<std::string>();
}

Json items(UserAssetStore& store, const std::vector<UserAssetEntry>& entries) {
  Json out = Json::array();
  for (const auto& e : entries) out.push_back(store.item_json(e));
  return out;
}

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
    fs::path r = resolve_existing_file(p, kAssetExtensions);
    check_read_allowed(r);
    grants->ensure_path_granted(r, false);
    resolved.push_back(r);
  }
  if (paths.empty() || paths.size() > kMaxAssetImportPaths) {
    fail_invalid(fmt::format("Import 1\xE2\x80\x93{} files at a time", kMaxAssetImportPaths));
  }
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
  fs::path canonical = fs::canonical(generated, ec);
  if (!ec) generated = canonical;
  if (!path_starts_with_exact(resolved, generated) || path_equals_exact(resolved, generated)) {
    fail(ErrorCode::PathRejected, "Generated asset must live inside the app generated folder");
  }
  PreparedAsset asset = prepare_asset_source(resolved, name);
  return store->item_json(add_assets_to_library(*store, kind, {asset}).front());
}

void register_commands(CommandTable& t) {
  t.add("user_asset_import", RunMode::Task, import_assets);
  t.add("user_asset_save_generated", RunMode::Task, save_generated);
  t.add("user_asset_list", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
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
}

}  // namespace

extern const Module kUserLibraryModule{"user_library", setup_user_library, register_commands};

}  // namespace nubo
