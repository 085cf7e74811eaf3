// The user asset library: decorations, logos and lettering in "user-assets"
// with their index, and the operations of its commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "user_library/library_store.hpp"

namespace nubo {

enum class UserAssetKind { Element = 0, Logo = 1, Lettering = 2 };

// "element" / "logo" / "lettering"; folders "elements" / "logos" / "lettering".
std::string_view asset_kind_text(UserAssetKind kind);
std::string_view asset_kind_folder(UserAssetKind kind);
// Reads a kind as the JSON reader does: unknown texts are refused naming the three.
std::optional<UserAssetKind> parse_asset_kind(std::string_view text);

struct UserAssetEntry {
  std::string id;
  UserAssetKind kind = UserAssetKind::Element;
  std::string name;
  std::string file_name;
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
  std::string format;  // "png", "jpeg", "webp", "svg"
  std::string sha256;
  std::uint64_t imported_ms = 0;
};

struct UserAssetIndex {
  std::uint32_t version = 1;
  std::vector<UserAssetEntry> assets;
};

class UserAssetStore {
 public:
  explicit UserAssetStore(const fs::path& data_dir)
      : root_(data_dir / "user-assets"), index_(root_ / "index.json", "decoration and logo library") {}

  const fs::path& root() const { return root_; }
  LibraryIndexFile& index_file() { return index_; }

  // Under the lock.
  UserAssetIndex read_index();
  void save_index(const UserAssetIndex& index);

  fs::path asset_path(const UserAssetEntry& e) const { return root_ / asset_kind_folder(e.kind) / e.file_name; }
  Json item_json(const UserAssetEntry& e) const;

 private:
  fs::path root_;
  LibraryIndexFile index_;
};

struct PreparedAsset {
  std::string name;
  std::string bytes;
  std::string sha256;
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
  std::string format;
};

inline constexpr std::uint64_t kMaxAssetSourceBytes = 41'943'040;        // 40 MiB
inline constexpr std::uint64_t kMaxAssetImportBytes = 1'073'741'824ull;  // held in memory per import
inline constexpr std::size_t kMaxAssetImportPaths = 500;

PreparedAsset prepare_asset_source(const fs::path& resolved, const std::optional<std::string>& name);
std::vector<UserAssetEntry> add_assets_to_library(UserAssetStore& store, UserAssetKind kind,
                                                  const std::vector<PreparedAsset>& assets);
std::vector<UserAssetEntry> list_user_assets(UserAssetStore& store, UserAssetKind kind);
UserAssetEntry rename_user_asset(UserAssetStore& store, const std::string& id, const std::string& name);
void delete_user_asset(UserAssetStore& store, const std::string& id);

}  // namespace nubo
