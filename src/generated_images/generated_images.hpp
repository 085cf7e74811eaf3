// The folder "generated" in the application cache: images that the AI
// assistants produced, each stored once under the SHA-256 of its bytes.
//
// Callers (the AI tool job runs, the AI services' staging command) hand over
// the bytes and an extension and get back where the file lies:
//
//   StagedImage store_generated_image(std::string_view extension,
//                                     std::string_view bytes,
//                                     const fs::path& folder);
//
//   extension  exactly "png", "jpg" or "webp" (lower case; "jpeg" is refused);
//   bytes      the whole image, 1 to 268,435,456 bytes, beginning with the
//              signature of that extension;
//   folder     where to store it, normally generated_images_folder(dirs);
//              created with its parents when missing.
//
// The file is "<sha256>.<extension>" in the folder, written through the
// atomic writer unless a regular file of that name with the same length and
// digest is already there (then nothing is written). Readers never see a
// partial file. Failures are thrown as CommandError:
//   invalid_argument  "x-nubo-ext must be png, jpg or webp, got <quoted ext>"
//   invalid_argument  "The image is empty"
//   file_too_large    "The image is <n> MB; at most 256 MB is allowed"
//   decode_failed     "The bytes are not a <EXT> image"
//   not_found / already_exists / io
//                     "Cannot create <folder>: <reason>", or what sha256_file
//                     and the atomic writer report.
// Thread-safe without a lock: two calls with the same bytes both end with a
// complete file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace nubo {

namespace fs = std::filesystem;

struct AppDirs;

inline constexpr std::uint64_t kMaxGeneratedImageBytes = 268'435'456;

struct StagedImage {
  fs::path path;           // absolute: folder / "<sha256>.<ext>"
  std::string sha256;      // 64 lower-case hex digits
  std::uint64_t byte_length = 0;

  // {"path", "sha256", "byteLength"} in this order.
  Json to_json() const;
};

StagedImage store_generated_image(std::string_view extension, std::string_view bytes, const fs::path& folder);

// The cache folder joined with "generated".
fs::path generated_images_folder(const AppDirs& dirs);

// The kind of image the bytes begin with: "png" (the 8-byte PNG signature),
// "jpg" (FF D8 FF) or "webp" ("RIFF" at 0 and "WEBP" at 8); none otherwise.
std::optional<std::string_view> sniff_image_kind(std::string_view bytes);
// Whether the bytes begin with the signature of that kind.
bool bytes_match_image_kind(std::string_view bytes, std::string_view kind);
// "image/png", "image/jpeg" or "image/webp" for the three kinds.
std::string_view image_kind_media_type(std::string_view kind);

}  // namespace nubo
