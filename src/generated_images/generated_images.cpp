/*
 * Recognises PNG, JPEG and WebP images by their leading bytes and stores them in a folder under a
 * name made from their digest. The store function checks extension, size and signature before it
 * hashes, and hashes before it touches the disk, so a refused image leaves no folder or file
 * behind. The digest serves both as the file name and as the test of whether the file in place can
 * be kept.
 */
#include "generated_images/generated_images.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/app_paths.hpp"
#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "export_sources/source_folders.hpp"
#include "user_library/library_store.hpp"

namespace nubo {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// substr shortens the length to what is there, so input shorter than the prefix simply compares
// unequal.
bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

}  // namespace

Json StagedImage::to_json() const {
  Json out = Json::object();
  out["path"] = path_text(path);
  out["sha256"] = sha256;
  out["byteLength"] = byte_length;
  return out;
}

fs::path generated_images_folder(const AppDirs& dirs) { return dirs.cache_dir / "generated"; }

bool bytes_match_image_kind(std::string_view bytes, std::string_view kind) {
  if (kind == "png") return bytes.size() >= 8 && starts_with(bytes, kPngSignature);
  if (kind == "jpg") return bytes.size() >= 3 && starts_with(bytes, "\xFF\xD8\xFF");
  // The size test must come first, as substr(8, 4) throws when fewer than 8 bytes exist. Bytes 4
  // to 7 hold the RIFF length and are not compared.
  if (kind == "webp") return bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP";
  return false;
}

std::optional<std::string_view> sniff_image_kind(std::string_view bytes) {
  for (std::string_view kind : {"png", "jpg", "webp"}) {
    // The three signatures differ from their first byte, so the order does not matter. The
    // returned view refers to a string literal and does not depend on the caller's bytes.
    if (bytes_match_image_kind(bytes, kind)) return kind;
  }
  return std::nullopt;
}

std::string_view image_kind_media_type(std::string_view kind) {
  if (kind == "png") return "image/png";
  if (kind == "webp") return "image/webp";
  // Also the answer for a text that is none of the three kinds, so callers should pass a kind
  // already checked.
  return "image/jpeg";
}

StagedImage store_generated_image(std::string_view extension, std::string_view bytes, const fs::path& folder) {
  if (extension != "png" && extension != "jpg" && extension != "webp") {
    fail_invalid("x-nubo-ext must be png, jpg or webp, got " + quote_library_text(utf8_lossy(extension)));
  }
  if (bytes.empty()) fail_invalid("The image is empty");
  if (bytes.size() > kMaxGeneratedImageBytes) {
    fail(ErrorCode::FileTooLarge, fmt::format("The image is {} MB; at most {} MB is allowed", refused_size_mb(bytes.size()),
                                              size_limit_mb(kMaxGeneratedImageBytes)));
  }
  if (!bytes_match_image_kind(bytes, extension)) {
    std::string upper(extension);
    // This arithmetic holds only for a to z, which the extension check above guarantees.
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    fail(ErrorCode::DecodeFailed, fmt::format("The bytes are not a {} image", upper));
  }
  std::string digest = sha256_hex(bytes);

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw io_command_error("Cannot create " + path_text(folder), ec);

  fs::path target = folder / (digest + "." + std::string(extension));
  // Only a regular file in place (never a link) counts as already stored;
  // anything else is replaced whole by the rename of the atomic writer.
  struct stat st {};
  // The cheap tests run first, so the existing file is hashed only when it is regular and has the
  // right length. A damaged file under the right name fails one of these tests and is written
  // again.
  bool in_place = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                  static_cast<std::uint64_t>(st.st_size) == bytes.size() && sha256_file(target) == digest;
  if (!in_place) atomic_write_file(target, bytes);
  return StagedImage{target, digest, bytes.size()};
}

}  // namespace nubo
