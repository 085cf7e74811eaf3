/*
 * Turns one photo into a proxy, a thumbnail and a metadata record, kept in a cache whose file
 * names are the SHA-256 of the photo's bytes. A hit needs a valid record and both image files;
 * otherwise the photo is decoded, scaled, encoded and written, with the record last. Rating,
 * label, asset id, file time and size stay out of the record and are worked out on each import,
 * because they can change while the photo's bytes do not.
 */
#include "photo_import/import_photo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "imaging_engine/exif.hpp"
#include "imaging_engine/image.hpp"
#include "imaging_engine/image_tool.hpp"

namespace nubo {

namespace {

// Long-edge limits of the proxy and the thumbnail. The hit test does not compare them, so after a
// change existing cache entries stay in use until an import with `force`.
constexpr std::uint32_t kProxyEdge = 2000;
constexpr std::uint32_t kThumbEdge = 320;

std::string sha256_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw io_command_error(fmt::format("Cannot open {}", path_text(path)), errno);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  // Hashes in blocks of 1 MiB, so memory use does not grow with the photo.
  std::vector<unsigned char> buf(1u << 20);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      int e = errno;
      ::close(fd);
      EVP_MD_CTX_free(ctx);
      throw io_command_error(fmt::format("Cannot read {}", path_text(path)), e);
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return to_hex_lower(md, len);
}

// stat follows symbolic links, so a link to a regular file counts; a directory of that name or a
// failed stat does not.
bool regular_file_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> read_small_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    // Exactly 1 MiB still passes. An oversized or unreadable record reads as no record, which
    // makes the import rebuild the entry.
    if (data.size() > (1u << 20)) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return data;
}

// Negative numbers, fractions and values above 4294967295 give none instead of being cut to 32
// bits.
std::optional<std::uint32_t> u32_of(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_unsigned()) return std::nullopt;
  auto v = it->get<std::uint64_t>();
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// The keys must match those in parse_proxy_meta: renaming one here alone makes each new record
// unreadable and so a cache miss.
Json proxy_meta_json(const ProxyMeta& m) {
  Json j = Json::object();
  j["width"] = m.width;
  j["height"] = m.height;
  j["proxyWidth"] = m.proxy_width;
  j["proxyHeight"] = m.proxy_height;
  j["capturedAt"] = m.captured_at ? Json(*m.captured_at) : Json(nullptr);
  j["isBlackAndWhite"] = m.is_black_and_white;
  j["extension"] = m.extension;
  j["decoder"] = m.decoder;
  return j;
}

std::optional<ProxyMeta> parse_proxy_meta(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& o = *parsed;
  ProxyMeta m;
  auto w = u32_of(o, "width"), h = u32_of(o, "height"), pw = u32_of(o, "proxyWidth"), ph = u32_of(o, "proxyHeight");
  if (!w || !h || !pw || !ph) return std::nullopt;
  m.width = *w;
  m.height = *h;
  m.proxy_width = *pw;
  m.proxy_height = *ph;
  // The one optional field: absent or null means no capture time, but another type refuses the
  // whole record.
  if (auto it = o.find("capturedAt"); it != o.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    m.captured_at = it->get<std::string>();
  }
  auto bw = o.find("isBlackAndWhite");
  if (bw == o.end() || !bw->is_boolean()) return std::nullopt;
  m.is_black_and_white = bw->get<bool>();
  auto ext = o.find("extension");
  // Only the two extensions the import writes: the record names cache files.
  if (ext == o.end() || !ext->is_string() || (*ext != "jpg" && *ext != "png")) return std::nullopt;
  m.extension = ext->get<std::string>();
  auto dec = o.find("decoder");
  if (dec == o.end() || !dec->is_string() || (*dec != "native" && *dec != "imageIo")) return std::nullopt;
  m.decoder = dec->get<std::string>();
  return m;
}

// Flattens the record and the per-import values into one object. The extension has no key of its
// own, as both cache paths end with it.
Json imported_photo_json(const ImportedPhoto& p) {
  Json j = Json::object();
  j["assetId"] = p.asset_id;
  j["name"] = p.name;
  j["originalPath"] = p.original_path;
  j["proxyPath"] = p.proxy_path;
  j["thumbPath"] = p.thumb_path;
  j["width"] = p.meta.width;
  j["height"] = p.meta.height;
  j["proxyWidth"] = p.meta.proxy_width;
  j["proxyHeight"] = p.meta.proxy_height;
  j["capturedAt"] = p.meta.captured_at ? Json(*p.meta.captured_at) : Json(nullptr);
  j["lastModifiedMs"] = p.last_modified_ms;
  j["fileSizeBytes"] = p.file_size_bytes;
  j["contentHash"] = p.content_hash;
  j["isBlackAndWhite"] = p.meta.is_black_and_white;
  j["decoder"] = p.meta.decoder;
  j["fromCache"] = p.from_cache;
  j["rating"] = p.xmp.rating ? Json(*p.xmp.rating) : Json(nullptr);
  j["colorLabel"] = p.xmp.label ? Json(std::string(color_label_text(*p.xmp.label))) : Json(nullptr);
  return j;
}

ImportedPhoto import_one_photo(std::string_view requested, const fs::path& cache_dir, bool force) {
  // 1-3. Path checks and status.
  fs::path canon = resolve_existing_file(requested, photo_extensions());
  check_read_allowed(canon);
  struct stat st {};
  if (::stat(canon.c_str(), &st) != 0) throw io_command_error(fmt::format("Cannot stat {}", path_text(canon)), errno);

  ImportedPhoto out;
  // 4-5. Content hash and name.
  out.content_hash = sha256_file(canon);
  // A reference into `out`, so content_hash must not be changed or moved from while `h` is in use.
  const std::string& h = out.content_hash;
  out.name = canon.has_filename() ? path_text(canon.filename()) : "";

  // Copies of a photo at different paths share this entry, because the name comes from the content
  // alone.
  const fs::path meta_path = cache_dir / "proxy-meta" / (h + ".json");
  bool hit = false;
  // 6. A reusable cache entry.
  if (!force) {
    if (auto text = read_small_file(meta_path)) {
      if (auto meta = parse_proxy_meta(*text)) {
        // Both images must exist: a deleted thumbnail is enough to cause a full rebuild.
        if (regular_file_exists(cache_dir / "proxies" / (h + "." + meta->extension)) &&
            regular_file_exists(cache_dir / "thumbs" / (h + "." + meta->extension))) {
          out.meta = *meta;
          out.from_cache = true;
          hit = true;
        }
      }
    }
  }

  // 7. Build the entry.
  if (!hit) {
    Image image;
    std::uint32_t full_w = 0, full_h = 0;
    std::optional<std::string> converted_capture;
    bool native = has_allowed_extension(canon, native_photo_extensions());
    // Serves file types outside the native list and native photos whose decoding failed. It
    // replaces the full size and the decoder name, which a native attempt may have set before it
    // failed.
    auto convert = [&] {
      fs::path work = unique_work_file(cache_dir / "import-work", h, "jpg");
      SipsConversion c = convert_with_sips(canon, kProxyEdge, work, false);
      image = std::move(c.image);
      full_w = c.width;
      full_h = c.height;
      converted_capture = std::move(c.captured_at);
      out.meta.decoder = "imageIo";
    };
    Image proxy;
    if (native) {
      try {
        FileDecode d = decode_image_file(canon, kProxyEdge);
        full_w = d.width;
        full_h = d.height;
        out.meta.decoder = "native";
        // The decoder may have shrunk a JPEG in the DCT domain; the proxy's
        // size always follows from the full size.
        auto [pw, ph] = fitted_size(full_w, full_h, kProxyEdge);
        // Takes the decoded pixels over without a copy when they already have the target size.
        proxy = (d.image.width == pw && d.image.height == ph) ? std::move(d.image) : resize_area(d.image, pw, ph);
      } catch (const CommandError& native_error) {
        try {
          convert();
        } catch (const CommandError& tool_error) {
          // Reports both causes, since the converter's message alone would hide why native
          // decoding failed.
          fail(ErrorCode::DecodeFailed, fmt::format("{} (ImageIO fallback: {})", native_error.message(), tool_error.message()));
        }
        proxy = fit_long_edge(image, kProxyEdge);
      }
    } else {
      convert();
      proxy = fit_long_edge(image, kProxyEdge);
    }
    // Frees the converted pixels before the encoders allocate their output; after a native decode
    // it is empty already.
    image = Image();
    // Scaled from the proxy rather than the full image, which leaves far fewer pixels to read.
    Image thumb = fit_long_edge(proxy, kThumbEdge);

    std::string proxy_bytes, thumb_bytes;
    // JPEG has no alpha channel, so transparency selects PNG. The proxy decides for both files,
    // because the record holds a single extension for the two.
    if (has_transparency(proxy)) {
      out.meta.extension = "png";
      try {
        proxy_bytes = encode_png(to_rgba8(proxy));
        thumb_bytes = encode_png(to_rgba8(thumb));
      } catch (const DecodeError& e) {
        fail(ErrorCode::DecodeFailed, fmt::format("PNG encode error: {}", e.message));
      }
    } else {
      out.meta.extension = "jpg";
      try {
        proxy_bytes = encode_jpeg(proxy, 85);
        thumb_bytes = encode_jpeg(thumb, 80);
      } catch (const DecodeError& e) {
        fail(ErrorCode::DecodeFailed, fmt::format("JPEG encode error: {}", e.message));
      }
    }
    out.meta.width = full_w;
    out.meta.height = full_h;
    // Must be read before `proxy` is reset below.
    out.meta.proxy_width = proxy.width;
    out.meta.proxy_height = proxy.height;
    proxy = Image();
    // Both images go out before the record. If a first build stops in between, no record exists
    // and the next import builds again.
    atomic_write_file(cache_dir / "proxies" / (h + "." + out.meta.extension), proxy_bytes);
    atomic_write_file(cache_dir / "thumbs" / (h + "." + out.meta.extension), thumb_bytes);
    out.meta.captured_at = read_exif_captured_at(canon);
    // The original's EXIF time wins; the converter's time fills in only when EXIF gives none and
    // the converter ran.
    if (!out.meta.captured_at) out.meta.captured_at = converted_capture;
    out.meta.is_black_and_white = is_black_and_white(thumb);
    std::string record;
    try {
      record = json_dump(proxy_meta_json(out.meta));
    } catch (const std::exception& e) {
      fail(ErrorCode::Internal, fmt::format("Cannot serialise proxy meta: {}", e.what()));
    }
    atomic_write_file(meta_path, record);
    out.from_cache = false;
  }

  // 8. Rating and label, every time.
  out.xmp = read_photo_rating_label(canon);

  // 9. Identity and paths.
  std::string canon_text = path_text(canon);
  // Hash and path together: the same bytes at two paths get two ids, and an edited photo gets a
  // new one. The id is "asset_" plus 20 characters of the digest.
  out.asset_id = "asset_" + sha256_hex(h + canon.string()).substr(0, 20);
  out.original_path = canon_text;
  out.proxy_path = path_text(cache_dir / "proxies" / (h + "." + out.meta.extension));
  out.thumb_path = path_text(cache_dir / "thumbs" / (h + "." + out.meta.extension));
  out.last_modified_ms = system_time_to_epoch_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  out.file_size_bytes = static_cast<std::uint64_t>(st.st_size);
  return out;
}

}  // namespace nubo
