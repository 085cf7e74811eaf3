/*
 * Prepares a copy of a photo fitted to a long edge and keeps it in a folder per job, so that a
 * repeated request is answered from disk. write_export_source_image derives a key from the file's
 * contents and the settings, takes that key's lock and looks for a stored record; failing that it
 * decodes, resizes, encodes and writes the image, then its JSON record. decode_export_source picks
 * between the built-in decoders and the image tool by extension, content and embedded colour
 * profile. The lock registry and the decode counter are shared by the whole process.
 */
#include "export_sources/export_image.hpp"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "export_sources/source_folders.hpp"
#include "imaging_engine/image_tool.hpp"
#include "imaging_engine/png_fast.hpp"
#include "print_metadata/print_metadata.hpp"

namespace nubo {

namespace {

// Atomic because preparations under different keys can decode at the same time.
std::atomic<std::uint64_t> g_decodes{0};

// Profiles are read from the head of the file; a larger one counts as unreadable.
constexpr std::size_t kProfileScanBytes = 8u << 20;

std::string fault_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json_kind_name(v), expected);
}

// One writer per key: preparations of the same job folder and key take turns,
// so the image tool's work file and the stored copy are never written twice at once.
std::shared_ptr<std::mutex> key_lock(const std::string& key_path) {
  // The registry holds weak pointers, so a mutex lives just as long as some caller holds the
  // returned pointer. Expired entries are swept on each call, which keeps the map from growing
  // with every key ever used.
  static std::mutex registry_lock;
  static std::map<std::string, std::weak_ptr<std::mutex>> registry;
  std::lock_guard guard(registry_lock);
  for (auto it = registry.begin(); it != registry.end();) {
    it = it->second.expired() ? registry.erase(it) : std::next(it);
  }
  auto& slot = registry[key_path];
  // A new slot and one whose mutex has just expired both give null here, and both get a fresh
  // mutex.
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    slot = lock;
  }
  return lock;
}

// ----- embedded profiles, read without decoding pixels -----

struct HeadBytes {
  std::string bytes;
};

// The first bytes of the file; "Cannot open {}: {}" / "Cannot read {}: {}".
HeadBytes read_head(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw io_command_error("Cannot open " + path_text(path), errno);
  HeadBytes out;
  out.bytes.resize(kProfileScanBytes);
  std::size_t got = 0;
  // Reads until the buffer is full or the file ends, since one read() may return less than asked.
  // A result shorter than kProfileScanBytes therefore means the whole file was read, which
  // embedded_profile relies on.
  while (got < out.bytes.size()) {
    ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      throw io_command_error("Cannot read " + path_text(path), e);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.bytes.resize(got);
  return out;
}

// The view borrows the text's memory, so the string behind it must outlive it.
ByteView as_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// A JPEG can split its profile over several APP2 segments. Each begins with 14 bytes: the 12-byte
// tag including its NUL, a sequence number and a piece count. The map sorts by sequence number, so
// pieces stored as 2, 1 are still joined as 1, 2. No such segment gives nullopt, meaning untagged.
std::optional<std::string> jpeg_profile(std::string_view bytes) {
  JpegLayout layout = read_jpeg_segments(as_bytes(bytes));
  std::map<int, std::string> pieces;
  static const char kTag[] = "ICC_PROFILE";
  for (const JpegSegment& s : layout.segments) {
    if (s.marker != 0xE2 || s.payload.size() < 14) continue;
    if (std::memcmp(s.payload.data(), kTag, 12) != 0) continue;
    pieces[s.payload[12]].append(reinterpret_cast<const char*>(s.payload.data()) + 14, s.payload.size() - 14);
  }
  if (pieces.empty()) return std::nullopt;
  std::string profile;
  for (auto& [seq, data] : pieces) profile += data;
  return profile;
}

// The iCCP chunk inflated; an empty text when it cannot be inflated.
std::optional<std::string> png_profile(std::string_view bytes) {
  for (const PngChunk& c : read_png_chunks(as_bytes(bytes))) {
    if (c.is("IDAT")) break;
    if (!c.is("iCCP")) continue;
    const std::uint8_t* p = c.data.data();
    std::size_t n = c.data.size();
    // The name has at most 79 bytes, so its NUL must lie within the first 80. With the NUL at
    // offset 3 the compressed data starts at 5, past the NUL and the method byte.
    const void* nul = std::memchr(p, 0, std::min<std::size_t>(n, 80));
    if (!nul) return std::string();
    std::size_t at = static_cast<const std::uint8_t*>(nul) - p + 2;  // name, NUL, method
    if (at > n) return std::string();
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::string();
    std::string out;
    z.next_in = const_cast<Bytef*>(p + at);
    z.avail_in = static_cast<uInt>(n - at);
    char buf[16384];
    int rc = Z_OK;
    // Inflates in steps of 16384 bytes and stops once the output reaches the scan limit, so a
    // small chunk cannot expand without bound. Any end other than Z_STREAM_END, such as cut or
    // damaged data, yields the empty text.
    while (rc == Z_OK && out.size() < kProfileScanBytes) {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      out.append(buf, sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string();
  }
  return std::nullopt;
}

std::optional<std::string> webp_profile(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WEBP") return std::nullopt;
  std::size_t at = 12;
  // Walks the RIFF chunks: a four-byte tag, a little-endian size, then the data padded to an even
  // length. A chunk of size 5 thus moves on by 8 + 5 + 1 = 14 bytes.
  while (at + 8 <= bytes.size()) {
    std::string_view tag = bytes.substr(at, 4);
    auto b = reinterpret_cast<const std::uint8_t*>(bytes.data() + at + 4);
    std::uint32_t size = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
    // The size is clamped to the bytes at hand, so a profile that runs past the head comes back
    // shortened.
    if (tag == "ICCP") return std::string(bytes.substr(at + 8, std::min<std::size_t>(size, bytes.size() - at - 8)));
    if (tag == "VP8 " || tag == "VP8L") break;  // the profile comes before the image data
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

void silent_tiff_handler(const char*, const char*, va_list) {}

// Opens the file by path instead of using the head, because a TIFF directory may lie anywhere in
// the file. The silent handlers are set for the whole process and keep libtiff's messages off
// stderr.
std::optional<std::string> tiff_profile(const fs::path& path) {
  TIFFSetErrorHandler(silent_tiff_handler);
  TIFFSetWarningHandler(silent_tiff_handler);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) throw DecodeError{"cannot open the TIFF directory"};
  std::uint32_t count = 0;
  void* data = nullptr;
  std::optional<std::string> out;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) == 1 && data) {
    // The data belongs to the TIFF handle, so it is copied before TIFFClose.
    out = std::string(static_cast<const char*>(data), count);
  }
  TIFFClose(tif);
  return out;
}

// The embedded profile of a built-in format; DecodeError when the decoder
// cannot even be prepared (then the image tool takes over).
std::optional<std::string> embedded_profile(const fs::path& path, ImageFormat format, std::string_view head) {
  // There are three answers: nullopt for no profile, an empty text for one that cannot be read,
  // and otherwise the profile's bytes. decode_export_source treats the first two alike and tries
  // the built-in decoder.
  try {
    switch (format) {
      case ImageFormat::Jpeg: return jpeg_profile(head);
      case ImageFormat::Png: return png_profile(head);
      case ImageFormat::WebP: return webp_profile(head);
      case ImageFormat::Tiff: return tiff_profile(path);
      case ImageFormat::Bmp: return std::nullopt;
      default: throw DecodeError{"not a format of the built-in decoders"};
    }
  } catch (const CommandError& e) {
    // A truncated head can cut a marker walk short: read it as "no readable profile".
    if (head.size() >= kProfileScanBytes) return std::string();
    throw DecodeError{e.message()};
  }
}

bool built_in_extension(const fs::path& path) {
  for (const auto& ext : native_photo_extensions()) {
    if (has_allowed_extension(path, {ext})) return true;
  }
  return false;
}

// Runs the image tool and reports its failures as DecodeFailed, except NotFound, which keeps its
// code so that callers can tell a missing photo from an undecodable one. The work file is removed
// on failure, and an error in that removal does not hide the first one.
ExportSourceDecode decode_with_tool(const fs::path& source, std::uint32_t long_edge, const fs::path& work_file) {
  try {
    SipsConversion c = convert_with_sips(source, long_edge, work_file, true);
    ExportSourceDecode out;
    out.image = std::move(c.image);
    out.source_width = c.width;
    out.source_height = c.height;
    out.used_image_tool = true;
    return out;
  } catch (const CommandError& e) {
    std::error_code ignored;
    fs::remove(work_file, ignored);
    if (e.code() == ErrorCode::NotFound) throw;
    throw CommandError(ErrorCode::DecodeFailed, e.message());
  }
}

// Takes 64 bits so that the range is checked before the caller narrows the value to 32.
void check_long_edge(std::uint64_t long_edge) {
  if (long_edge < kMinSourceLongEdge || long_edge > kMaxSourceLongEdge) {
    fail_invalid(fmt::format("longEdgePx must be between {} and {}", kMinSourceLongEdge, kMaxSourceLongEdge));
  }
}

// The stored record, when it is the key's own file in the job folder.
std::optional<PreparedExportImage> stored_record(const fs::path& folder, const std::string& key) {
  std::string text;
  {
    std::ifstream in(folder / (key + ".json"), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!in.good() && !in.eof()) return std::nullopt;
    text = ss.str();
  }
  auto json = parse_json_strict(text);
  if (!json || !json->is_object() || json->size() != 5) return std::nullopt;
  PreparedExportImage r;
  try {
    r.path = json->at("path").get<std::string>();
    r.width_px = json->at("widthPx").get<std::uint32_t>();
    r.height_px = json->at("heightPx").get<std::uint32_t>();
    r.source_width_px = json->at("sourceWidthPx").get<std::uint32_t>();
    r.source_height_px = json->at("sourceHeightPx").get<std::uint32_t>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Only the key's own image counts: a record naming any other file is prepared again.
  const std::string own_jpg = path_text(folder / (key + ".jpg"));
  const std::string own_png = path_text(folder / (key + ".png"));
  // Both extensions are accepted because a JPEG request for a transparent photo is stored as PNG
  // under the same key.
  if (r.path != own_jpg && r.path != own_png) return std::nullopt;
  std::error_code ec;
  // symlink_status does not follow links, so a link in place of the image is not accepted either.
  if (!fs::is_regular_file(fs::symlink_status(r.path, ec))) return std::nullopt;
  return r;
}

std::string_view bytes_text(const std::vector<std::uint8_t>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

std::uint64_t export_source_decode_count() { return g_decodes.load(); }

const ExtensionList& export_source_extensions() { return photo_extensions(); }

// Checks unknown fields first, then missing ones, then types, and answers the first fault found. A
// bad format or quality is noticed after some of *out is filled, so the record counts only when
// the answer is "".
std::string decode_prepare_export_image_request(const Json& v, PrepareExportImageRequest* out) {
  if (!v.is_object()) return fault_type(v, "struct PrepareExportImageRequest");
  static const char* kKeys[] = {"originalPath", "longEdgePx", "jobId", "format", "quality"};
  for (auto it = v.begin(); it != v.end(); ++it) {
    bool known = false;
    for (const char* k : kKeys) known = known || it.key() == k;
    if (!known) {
      return fmt::format("unknown field `{}`, expected one of `originalPath`, `longEdgePx`, `jobId`, `format`, `quality`",
                         it.key());
    }
  }
  for (const char* k : {"originalPath", "longEdgePx", "jobId"}) {
    if (!v.contains(k)) return fmt::format("missing field `{}`", k);
  }
  if (!v["originalPath"].is_string()) return fault_type(v["originalPath"], "a string");
  if (!v["jobId"].is_string()) return fault_type(v["jobId"], "a string");
  const Json& edge = v["longEdgePx"];
  // Negative and fractional numbers are not unsigned and are refused here. The narrower range of
  // 16 to 20000 is left to check_long_edge.
  if (!edge.is_number_unsigned() || edge.get<std::uint64_t>() > 0xFFFFFFFFull) {
    return fmt::format("invalid value: {}, expected u32", json_dump(edge));
  }
  out->original_path = v["originalPath"].get<std::string>();
  out->job_id = v["jobId"].get<std::string>();
  out->long_edge_px = edge.get<std::uint64_t>();
  out->png = false;
  if (v.contains("format") && !v["format"].is_null()) {
    const Json& f = v["format"];
    if (!f.is_string()) return fault_type(f, "a string");
    if (f == "png") {
      out->png = true;
    } else if (f != "jpeg") {
      return fmt::format("unknown variant {}, expected `jpeg` or `png`", json_dump(f));
    }
  }
  out->quality.reset();
  if (v.contains("quality") && !v["quality"].is_null()) {
    const Json& q = v["quality"];
    // This checks just that the number fits a byte: 0 or 200 passes here and is refused later by
    // write_export_source_image, which wants 1 to 100.
    if (!q.is_number_unsigned() || q.get<std::uint64_t>() > 255) return fmt::format("invalid value: {}, expected u8", json_dump(q));
    out->quality = static_cast<unsigned>(q.get<std::uint64_t>());
  }
  return "";
}

Json prepared_export_image_json(const PreparedExportImage& r) {
  Json out = Json::object();
  out["path"] = r.path;
  out["widthPx"] = r.width_px;
  out["heightPx"] = r.height_px;
  out["sourceWidthPx"] = r.source_width_px;
  out["sourceHeightPx"] = r.source_height_px;
  return out;
}

bool icc_profile_names_srgb(std::string_view profile) {
  // Holds NUL bytes, so the search passes its length explicitly; a view built from the bare
  // pointer would end at the first byte.
  static constexpr char kWide[] = {0, 's', 0, 'R', 0, 'G', 0, 'B'};
  return profile.find("sRGB") != std::string_view::npos ||
         profile.find(std::string_view(kWide, sizeof kWide)) != std::string_view::npos;
}

// Tries the built-in decoders first and falls back to the image tool for other extensions, an
// unreadable head, a format that does not fit, a profile that does not name sRGB, or a failed
// decode. NotFound is passed on at once, since the tool could not find the file either. Every call
// counts as one decode, even if it fails.
ExportSourceDecode decode_export_source(const fs::path& source, std::uint32_t long_edge, const fs::path& work_file) {
  g_decodes.fetch_add(1);
  if (!built_in_extension(source)) return decode_with_tool(source, long_edge, work_file);

  HeadBytes head;
  try {
    head = read_head(source);
  } catch (const CommandError& e) {
    if (e.code() == ErrorCode::NotFound) throw;
    return decode_with_tool(source, long_edge, work_file);
  }
  // The format comes from the file's first bytes, so a photo with a misleading extension is still
  // matched to its real format.
  ImageFormat format = guess_image_format(std::string_view(head.bytes).substr(0, 64));
  std::optional<std::string> profile;
  try {
    profile = embedded_profile(source, format, head.bytes);
  } catch (const DecodeError&) {
    return decode_with_tool(source, long_edge, work_file);
  }
  // The profile is a copy of its own and stays valid after the head is dropped.
  head = HeadBytes();
  if (profile && !profile->empty() && !icc_profile_names_srgb(*profile)) {
    return decode_with_tool(source, long_edge, work_file);
  }
  try {
    FileDecode d = decode_image_file(source, long_edge);
    ExportSourceDecode out;
    out.image = std::move(d.image);
    out.source_width = d.width;
    out.source_height = d.height;
    return out;
  } catch (const CommandError& e) {
    if (e.code() == ErrorCode::NotFound) throw;
    return decode_with_tool(source, long_edge, work_file);
  }
}

// Requests that agree in content, long edge, format and JPEG quality share one stored copy within
// a job. Settings are checked before the source is hashed, and the key's lock is held from the
// lookup to the last write, so a second caller waits and then finds the finished record.
PreparedExportImage write_export_source_image(const PrepareExportImageRequest& request, const fs::path& cache_dir) {
  check_long_edge(request.long_edge_px);
  check_export_source_job_id(request.job_id);
  const unsigned quality = request.quality.value_or(kDefaultSourceQuality);
  if (quality < 1 || quality > 100) fail_invalid("quality must be between 1 and 100");
  const fs::path source = resolve_existing_file(request.original_path, export_source_extensions());
  const auto long_edge = static_cast<std::uint32_t>(request.long_edge_px);

  // A job whose sources are cleared has ended: nothing more is prepared for it.
  SourceWriteGuard::check(request.job_id);
  // Hashing the contents instead of the path means that an edited photo gets a new key and a stale
  // copy is not returned.
  const std::string hash = sha256_file(source).substr(0, 32);
  // A PNG key leaves out the quality, which plays no part there. Long edge 2048 at the default
  // quality ends in "-2048-q95", the PNG one in "-2048-png".
  const std::string key =
      fmt::format("{}-{}-{}", hash, long_edge, request.png ? std::string("png") : fmt::format("q{}", quality));
  const fs::path folder = export_sources_folder(cache_dir) / request.job_id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw io_command_error("Cannot create " + path_text(folder), ec);

  // The pointer is declared before the guard on it, so the mutex is released before its last owner
  // can go away.
  auto lock = key_lock(path_text(folder / key));
  std::lock_guard writer(*lock);
  if (auto stored = stored_record(folder, key)) return *stored;

  ExportSourceDecode decoded = decode_export_source(source, long_edge, folder / (key + ".work.png"));
  auto [width, height] = fitted_size(decoded.image.width, decoded.image.height, long_edge);
  // When the decoded size already fits, the image is moved through untouched, which saves a
  // resampling pass.
  Image image = (width == decoded.image.width && height == decoded.image.height)
                    ? std::move(decoded.image)
                    : resize_filter(decoded.image, width, height, ResampleFilter::Lanczos3);
  decoded.image = Image();

  const bool transparent = has_transparency(image);
  // JPEG has no alpha channel, so a transparent photo becomes PNG even when JPEG was asked for.
  // The answered path then ends in .png, so callers should not infer the type from their request.
  const bool png = request.png || transparent;
  std::string encoded;
  try {
    // The page reads this file once, soon: a quick PNG beats a small one.
    encoded = png ? encode_png_fast(transparent ? to_rgba8(image) : to_rgb8(image))
                  : encode_jpeg(to_rgb8(image), int(quality));
  } catch (const DecodeError& e) {
    fail(ErrorCode::DecodeFailed, (png ? "PNG encode error: " : "JPEG encode error: ") + e.message);
  }
  image = Image();
  PrintReadyImage ready = png ? add_png_print_metadata(as_bytes(encoded), 72) : add_jpeg_print_metadata(as_bytes(encoded), 72);
  encoded.clear();
  encoded.shrink_to_fit();

  // Written only while the job's sources stand: a clear waits for this write or refuses it.
  SourceWriteGuard guard(request.job_id);
  // Decoding can take long, and the folder made above may have been cleared in the meantime, so it
  // is created again under the guard.
  fs::create_directories(folder, ec);
  if (ec) throw io_command_error("Cannot create " + path_text(folder), ec);
  const fs::path target = folder / (key + (png ? ".png" : ".jpg"));
  atomic_write_file(target, bytes_text(ready.bytes));

  PreparedExportImage out;
  out.path = path_text(target);
  out.width_px = ready.width;
  out.height_px = ready.height;
  out.source_width_px = decoded.source_width;
  out.source_height_px = decoded.source_height;
  std::string meta;
  try {
    meta = json_dump(prepared_export_image_json(out));
  } catch (const std::exception& e) {
    fail(ErrorCode::Internal, fmt::format("Cannot serialise source meta: {}", e.what()));
  }
  // The record is written after the image, so it does not name a file that is still to come. If
  // this write fails, the image stands without a record and the next request prepares it again.
  atomic_write_file(folder / (key + ".json"), meta);
  return out;
}

}  // namespace nubo
