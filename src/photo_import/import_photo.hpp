// Importing one photo: hash, cached proxy + thumbnail + record, capture time,
// black-and-white test, rating and colour label.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "photo_import/xmp.hpp"

namespace nubo {

namespace fs = std::filesystem;

struct ProxyMeta {
  std::uint32_t width = 0, height = 0, proxy_width = 0, proxy_height = 0;
  std::optional<std::string> captured_at;
  bool is_black_and_white = false;
  std::string extension = "jpg";  // "jpg" or "png"
  std::string decoder = "native"; // "native" or "imageIo"
};

Json proxy_meta_json(const ProxyMeta& meta);
// None for anything that is not a complete record (a cache miss).
std::optional<ProxyMeta> parse_proxy_meta(std::string_view text);

struct ImportedPhoto {
  std::string asset_id;
  std::string name;
  std::string original_path;
  std::string proxy_path;
  std::string thumb_path;
  ProxyMeta meta;
  std::uint64_t last_modified_ms = 0;
  std::uint64_t file_size_bytes = 0;
  std::string content_hash;
  bool from_cache = false;
  XmpRatingLabel xmp;
};

Json imported_photo_json(const ImportedPhoto& photo);

// Throws CommandError.
ImportedPhoto import_one_photo(std::string_view requested_path, const fs::path& cache_dir, bool force);

}  // namespace nubo
