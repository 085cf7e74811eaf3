/*
 * Keeps imported decorations, logos and lettering as files named after the SHA-256 of their bytes,
 * described by one JSON index. An import has two steps: prepare_asset_source reads, measures and
 * hashes a file without touching the library, then add_assets_to_library stores bytes and entries.
 * Adding, listing, renaming and deleting read the index afresh under the index file's lock, and
 * changes are saved before it is released. read_index and save_index take no lock themselves, so
 * their callers must hold it.
 */
#include "user_library/user_assets.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "asset_probe/probe.hpp"
#include "core/atomic_writer.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "platform/trash.hpp"
#include "project_library/project_index.hpp"

namespace nubo {

namespace {

struct KindRow {
  UserAssetKind kind;
  std::string_view text;
  std::string_view folder;
};
// The rows must stand in the order of the enum's values, because asset_kind_text and
// asset_kind_folder use the value as the row number.
constexpr KindRow kKinds[] = {{UserAssetKind::Element, "element", "elements"},
                              {UserAssetKind::Logo, "logo", "logos"},
                              {UserAssetKind::Lettering, "lettering", "lettering"}};

std::string_view extension_of_format(std::string_view format) {
  if (format == "jpeg") return "jpg";
  return format;
}

bool is_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  // Upper-case digits are refused, so a hash has only one accepted spelling.
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A stored file name the store itself makes: "<64 hex>.<png|jpg|webp|svg>".
bool is_store_file_name(std::string_view name) {
  auto dot = name.find('.');
  // The first dot must be at position 64, which also refuses a name without a dot and makes
  // substr(65) valid. As only hex digits come before it and a known extension after it, the name
  // cannot hold a folder separator.
  if (dot != 64 || !is_hex64(name.substr(0, 64))) return false;
  std::string_view ext = name.substr(65);
  return ext == "png" || ext == "jpg" || ext == "webp" || ext == "svg";
}

const char* format_text(AssetImageKind k) {
  switch (k) {
    case AssetImageKind::Png: return "png";
    case AssetImageKind::Jpeg: return "jpeg";
    case AssetImageKind::Webp: return "webp";
    case AssetImageKind::Svg: return "svg";
  }
  return "png";
}

// Only the last extension goes: "logo.v2.png" gives "logo.v2", and ".png" stays whole. A stem that
// is not UTF-8 comes back empty, which the name rule then refuses.
std::string stem_of(const fs::path& p) {
  std::string name = p.filename().string();
  auto dot = name.rfind('.');
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return is_valid_utf8(stem) ? stem : std::string();
}

}  // namespace

std::string_view asset_kind_text(UserAssetKind kind) { return kKinds[static_cast<int>(kind)].text; }
std::string_view asset_kind_folder(UserAssetKind kind) { return kKinds[static_cast<int>(kind)].folder; }

std::optional<UserAssetKind> parse_asset_kind(std::string_view text) {
  for (const auto& row : kKinds) {
    if (row.text == text) return row.kind;
  }
  return std::nullopt;
}

// A missing file is an empty library, not an error. The lock is not recursive, so taking it here
// would block the callers that already hold it.
UserAssetIndex UserAssetStore::read_index() {
  auto text = index_.read_text();
  if (!text) return UserAssetIndex{};
  JsonParseError err;
  auto root = parse_json_strict(*text, &err);
  if (!root) throw index_.corrupt(err.message);
  UserAssetIndex out;
  out.version = index_.check_version(*root);
  // One bad record refuses the whole index. If it were skipped, the next save would write the
  // index without it and lose it for good.
  try {
    auto it = root->find("assets");
    // An index without "assets" counts as empty, while one of another type is corrupt.
    if (it == root->end()) return out;
    if (!it->is_array()) IndexRecordReader{"assets"}.bad("expected an array");
    std::size_t i = 0;
    for (const Json& a : *it) {
      IndexRecordReader r{fmt::format("assets[{}]", i++)};
      if (!a.is_object()) r.bad("expected an object");
      UserAssetEntry e;
      e.id = r.text(a, "id");
      std::string kind = r.text(a, "kind");
      auto k = parse_asset_kind(kind);
      if (!k) r.bad(fmt::format("unknown variant `{}`, expected one of `element`, `logo`, `lettering`", kind));
      e.kind = *k;
      e.name = r.text(a, "name");
      e.file_name = r.text(a, "fileName");
      // The upper bound makes the cast to 32 bits lossless.
      e.width_px = static_cast<std::uint32_t>(r.unsigned_int(a, "widthPx", 0xFFFFFFFFull));
      e.height_px = static_cast<std::uint32_t>(r.unsigned_int(a, "heightPx", 0xFFFFFFFFull));
      e.format = r.text(a, "format");
      e.sha256 = r.text(a, "sha256");
      e.imported_ms = r.unsigned_int(a, "importedMs", UINT64_MAX);
      // The index names files in our folder: only names and ids the store itself makes are trusted.
      if (!is_store_file_name(e.file_name)) r.bad(fmt::format("`fileName` {} is not a stored file name", json_dump(Json(e.file_name))));
      // The id rule reports a bad argument; here that becomes a record fault with its position,
      // such as "assets[2]", so it ends as a corrupt index.
      try {
        validate_library_id(e.id);
      } catch (const CommandError&) {
        r.bad(fmt::format("`id` {} breaks the library id rule", json_dump(Json(e.id))));
      }
      out.assets.push_back(std::move(e));
    }
  } catch (const std::runtime_error& e) {
    throw index_.corrupt(e.what());
  }
  return out;
}

// Builds the file from the entries alone, so keys the reader does not know are not carried over,
// and the version written is 1 whatever was read.
void UserAssetStore::save_index(const UserAssetIndex& index) {
  Json root = Json::object();
  root["version"] = 1;
  root["assets"] = Json::array();
  for (const auto& e : index.assets) {
    Json j = Json::object();
    j["id"] = e.id;
    j["kind"] = std::string(asset_kind_text(e.kind));
    j["name"] = e.name;
    j["fileName"] = e.file_name;
    j["widthPx"] = e.width_px;
    j["heightPx"] = e.height_px;
    j["format"] = e.format;
    j["sha256"] = e.sha256;
    j["importedMs"] = e.imported_ms;
    root["assets"].push_back(std::move(j));
  }
  index_.save(root);
}

// The page gets the full path in place of the stored file name; the hash and the import time stay
// inside the library.
Json UserAssetStore::item_json(const UserAssetEntry& e) const {
  Json j = Json::object();
  j["id"] = e.id;
  j["kind"] = std::string(asset_kind_text(e.kind));
  j["name"] = e.name;
  j["path"] = path_text(asset_path(e));
  j["widthPx"] = e.width_px;
  j["heightPx"] = e.height_px;
  j["format"] = e.format;
  return j;
}

PreparedAsset prepare_asset_source(const fs::path& resolved, const std::optional<std::string>& name) {
  std::string shown = path_text(resolved);
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) throw io_command_error("Cannot stat " + shown, errno);
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // The size is tested before the file is opened, so an oversized one is refused without being
  // loaded.
  if (size > kMaxAssetSourceBytes) {
    fail(ErrorCode::FileTooLarge,
         fmt::format("{} is {} MB; decorations and logos are limited to 40 MB", shown, refused_size_mb(size)));
  }
  std::ifstream in(resolved, std::ios::binary);
  if (!in) throw io_command_error("Cannot read " + shown, errno ? errno : EIO);
  std::ostringstream ss;
  ss << in.rdbuf();
  PreparedAsset out;
  out.bytes = ss.str();
  auto ext = path_extension(resolved);
  // The extension only tells the inspection whether to expect SVG; the format kept is the one it
  // reports.
  bool svg = ext && ascii_iequals(*ext, "svg");
  try {
    AssetImageInfo info = inspect_asset_image(out.bytes, svg);
    out.width_px = info.width;
    out.height_px = info.height;
    out.format = format_text(info.kind);
  } catch (const CommandError& e) {
    // Many files can be prepared in one import, so the message gains the path of the one at fault
    // and the code stays the same.
    throw CommandError(e.code(), shown + ": " + e.message());
  }
  out.sha256 = sha256_hex(out.bytes);
  // Turns a refusal by the name rule into none, so the next candidate can be tried.
  auto accepted = [](const std::string& candidate) -> std::optional<std::string> {
    try {
      return validate_library_name(candidate, "Asset name");
    } catch (const CommandError&) {
      return std::nullopt;
    }
  };
  std::optional<std::string> chosen;
  if (name) chosen = accepted(*name);
  if (!chosen) chosen = accepted(stem_of(resolved));
  // With a blank name, "star.png" is called "star"; if the stem is refused too, the format, such
  // as "png", serves as the name.
  out.name = chosen ? *chosen : out.format;
  return out;
}

std::vector<UserAssetEntry> add_assets_to_library(UserAssetStore& store, UserAssetKind kind,
                                                  const std::vector<PreparedAsset>& assets) {
  // Reading, adding and saving share one lock, or two imports at once could each save an index
  // without the other's entries.
  return store.index_file().locked([&] {
    UserAssetIndex index = store.read_index();
    fs::path folder = store.root() / asset_kind_folder(kind);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw cannot_create_error(folder, ec.value());
    std::vector<UserAssetEntry> results;
    for (const auto& a : assets) {
      // The same bytes under the same kind give the existing entry with its old name. New entries
      // join the index inside the loop, so a file listed twice in one import is caught too and
      // appears twice in the results. Under another kind it gets its own entry and file.
      auto existing = std::find_if(index.assets.begin(), index.assets.end(), [&](const UserAssetEntry& e) {
        return e.kind == kind && e.sha256 == a.sha256;
      });
      if (existing != index.assets.end()) {
        results.push_back(*existing);
        continue;
      }
      UserAssetEntry e;
      e.file_name = a.sha256 + "." + std::string(extension_of_format(a.format));
      fs::path file = folder / e.file_name;
      struct stat st {};
      // The name is the hash of the contents, so a regular file already there, perhaps from an
      // import that never saved its index, is reused.
      if (!(::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))) atomic_write_file(file, a.bytes);
      // The longest prefix, "lettering-", and 24 hex digits make 34 characters, within the 64 and
      // the alphabet that validate_library_id allows.
      e.id = std::string(asset_kind_text(kind)) + "-" + a.sha256.substr(0, 24);
      e.kind = kind;
      e.name = a.name;
      e.width_px = a.width_px;
      e.height_px = a.height_px;
      e.format = a.format;
      e.sha256 = a.sha256;
      e.imported_ms = now_epoch_ms();
      index.assets.push_back(e);
      results.push_back(e);
    }
    // Saved after the files are written, so an entry reaches the index only once its file is in
    // place.
    store.save_index(index);
    return results;
  });
}

std::vector<UserAssetEntry> list_user_assets(UserAssetStore& store, UserAssetKind kind) {
  UserAssetIndex index = store.index_file().locked([&] { return store.read_index(); });
  std::vector<UserAssetEntry> out;
  for (auto& e : index.assets) {
    if (e.kind == kind) out.push_back(std::move(e));
  }
  // Sorting upwards and then reversing puts the newest first and, at equal times, the later entry
  // first: A and B at 5 and C at 7 give C, B, A. A stable downward sort would give C, A, B.
  std::stable_sort(out.begin(), out.end(),
                   [](const UserAssetEntry& a, const UserAssetEntry& b) { return a.imported_ms < b.imported_ms; });
  std::reverse(out.begin(), out.end());
  return out;
}

namespace {
[[noreturn]] void no_asset(const std::string& id) {
  fail(ErrorCode::NotFound, "No asset " + quote_library_text(id));
}
}  // namespace

UserAssetEntry rename_user_asset(UserAssetStore& store, const std::string& id, const std::string& name) {
  // The id and the name are checked before the lock is taken. A rename changes only the name in
  // the index; id and file name derive from the contents and stay.
  validate_library_id(id);
  std::string trimmed = validate_library_name(name, "Asset name");
  return store.index_file().locked([&] {
    UserAssetIndex index = store.read_index();
    auto it = std::find_if(index.assets.begin(), index.assets.end(), [&](const UserAssetEntry& e) { return e.id == id; });
    if (it == index.assets.end()) no_asset(id);
    it->name = trimmed;
    UserAssetEntry result = *it;
    store.save_index(index);
    return result;
  });
}

void delete_user_asset(UserAssetStore& store, const std::string& id) {
  validate_library_id(id);
  store.index_file().locked([&] {
    UserAssetIndex index = store.read_index();
    auto it = std::find_if(index.assets.begin(), index.assets.end(), [&](const UserAssetEntry& e) { return e.id == id; });
    if (it == index.assets.end()) no_asset(id);
    fs::path file = store.asset_path(*it);
    struct stat st {};
    // A file that is already gone is passed over, so its entry can still be removed.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) move_paths_to_trash(file);
    index.assets.erase(it);
    store.save_index(index);
  });
}

}  // namespace nubo
