/*
 * Reads, checks and writes project archives: ZIP files that hold a manifest, a JSON document and
 * embedded files. Reading starts in open_project_archive, which judges the whole directory before
 * an entry is unpacked; read_project_archive then checks the manifest, and read_document_summary
 * streams through the document for its names, counts and kind. Writing goes to a temporary
 * sibling: worker threads prepare the files ahead, one writer appends the entries in order, and
 * the result is synced and then moved to the target. The writer applies the readers' limits on
 * entry count, expanded size and compression ratio, so both sides must change together. Failures
 * leave as CommandError.
 */
#include "project_package/project_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_set>

#include <fmt/format.h>

#include "core/app_paths.hpp"
#include "core/atomic_writer.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "zip/zip_writer.hpp"

namespace nubo {

namespace {

constexpr std::size_t kFileReadPiece = 8192;
constexpr std::size_t kStoredReadPiece = 1024 * 1024;
// Files up to this size are deflated ahead of the writer on worker threads
// (their compressed bytes are held until their turn); larger ones are
// streamed by the writer itself.
constexpr std::uint64_t kParallelFileLimit = 32 * kMiB;

std::string ptext(const fs::path& p) { return path_text(p); }

}  // namespace

std::string archive_generator() { return fmt::format("{} {}", kProductName, NUBO_VERSION); }

// ----- manifest -----

Json NuboArchiveManifest::to_json() const {
  Json j = Json::object();
  j["format"] = format;
  j["formatVersion"] = format_version;
  j["generator"] = generator;
  j["savedAtIso"] = saved_at_iso;
  // An absent revision is written as null, not left out. parse_manifest reads null and a missing
  // member alike.
  j["revision"] = revision ? Json(*revision) : Json(nullptr);
  j["documentByteLength"] = document_byte_length;
  j["embeddedFileCount"] = embedded_file_count;
  return j;
}

std::string manifest_json_text(const NuboArchiveManifest& manifest) { return json_dump_pretty(manifest.to_json()); }

// The time is given in UTC, with the shortest fraction of 3, 6 or 9 digits that loses nothing:
// 500000000 ns gives `.500`, 120000 ns gives `.000120`, 1500 ns gives `.000001500`, and 0 gives no
// fraction. `nanoseconds` must be below one billion, or the fraction grows past its width.
std::string format_saved_at_iso(std::int64_t seconds, std::uint32_t nanoseconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanoseconds != 0) {
    if (nanoseconds % 1000000 == 0) {
      out += fmt::format(".{:03}", nanoseconds / 1000000);
    } else if (nanoseconds % 1000 == 0) {
      out += fmt::format(".{:06}", nanoseconds / 1000);
    } else {
      out += fmt::format(".{:09}", nanoseconds);
    }
  }
  return out + "+00:00";
}

// The document size and the embedded count are recorded as given. write_project_archive writes the
// manifest it is handed, so the caller has to pass figures for the same document and files.
NuboArchiveManifest build_archive_manifest(std::uint64_t document_bytes, std::optional<std::uint64_t> revision,
                                           std::uint64_t embedded_count) {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  NuboArchiveManifest m;
  m.format = kProjectFormat;
  m.format_version = kProjectFormatVersion;
  m.generator = archive_generator();
  m.saved_at_iso = format_saved_at_iso(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec));
  m.revision = revision;
  m.document_byte_length = document_bytes;
  m.embedded_file_count = embedded_count;
  return m;
}

namespace {

// Being noreturn lets manifest_uint end without a return value and lets parse_manifest dereference
// required members without a null test.
[[noreturn]] void manifest_invalid(const std::string& why) {
  throw CommandError(ErrorCode::CorruptArchive, "manifest.json is invalid: " + why);
}

// Accepts both integer kinds of the JSON library, but not a float, even a whole one such as 3.0.
// The limit keeps the later narrowing honest: a `formatVersion` of 4294967296 is refused here,
// where a bare cast to 32 bits would turn it into 0.
std::uint64_t manifest_uint(const Json& v, const char* key, std::uint64_t max) {
  if (v.is_number_unsigned()) {
    std::uint64_t n = v.get<std::uint64_t>();
    if (n <= max) return n;
    manifest_invalid(fmt::format("`{}` is out of range: {}", key, n));
  }
  if (v.is_number_integer()) {
    std::int64_t n = v.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
    manifest_invalid(fmt::format("`{}` must not be negative: {}", key, n));
  }
  manifest_invalid(fmt::format("invalid type for `{}`: {}, expected an unsigned integer", key, json_kind_name(v)));
}

std::string manifest_string(const Json& v, const char* key) {
  if (!v.is_string()) {
    manifest_invalid(fmt::format("invalid type for `{}`: {}, expected a string", key, json_kind_name(v)));
  }
  return v.get<std::string>();
}

NuboArchiveManifest parse_manifest(std::string_view text) {
  JsonParseError err;
  auto parsed = parse_json_strict(text, &err);
  if (!parsed) manifest_invalid(err.message);
  const Json& j = *parsed;
  if (!j.is_object()) manifest_invalid(fmt::format("invalid type: {}, expected an object", json_kind_name(j)));
  // Gives null only for an absent optional member; an absent required one throws. Members that are
  // not asked for are ignored, so extra manifest fields do not stop a project from opening.
  auto member = [&](const char* key, bool required) -> const Json* {
    auto it = j.find(key);
    if (it == j.end()) {
      if (required) manifest_invalid(fmt::format("missing field `{}`", key));
      return nullptr;
    }
    return &*it;
  };
  NuboArchiveManifest m;
  m.format = manifest_string(*member("format", true), "format");
  if (const Json* v = member("formatVersion", false)) {
    m.format_version = static_cast<std::uint32_t>(manifest_uint(*v, "formatVersion", 0xFFFFFFFFull));
  } else {
    // Zero stands for "not given". read_project_archive turns it into version 1.
    m.format_version = 0;
  }
  m.generator = manifest_string(*member("generator", true), "generator");
  m.saved_at_iso = manifest_string(*member("savedAtIso", true), "savedAtIso");
  if (const Json* v = member("revision", false); v && !v->is_null()) {
    m.revision = manifest_uint(*v, "revision", UINT64_MAX);
  }
  m.document_byte_length = manifest_uint(*member("documentByteLength", true), "documentByteLength", UINT64_MAX);
  m.embedded_file_count = manifest_uint(*member("embeddedFileCount", true), "embeddedFileCount", UINT64_MAX);
  return m;
}

}  // namespace

// ----- entry names -----

bool is_safe_entry_name(std::string_view name) {
  // The rules work on the raw bytes. `a/../b`, `./a`, `/a`, `C:x` and names with a backslash or
  // NUL are refused, while `a..b`, `a/./b` and `a//b` pass, because only a whole part equal to
  // `..` counts and `.` matters only as the first part.
  if (name.empty()) return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  if (name.front() == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  std::size_t start = 0;
  bool first = true;
  // The bound is inclusive so that a trailing slash yields one last empty part: for `a/` the
  // second round starts at 2, which equals the size, finds no slash and ends the loop.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") return false;
    if (part == "." && first) return false;
    first = false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

// An entry counts as embedded when it is neither of the two fixed entries nor a folder, which ZIP
// marks with a trailing slash. An empty name would pass here, so is_safe_entry_name has to be
// asked as well.
bool is_embedded_entry_name(std::string_view name) {
  return name != kManifestEntry && name != kDocumentEntry && !(!name.empty() && name.back() == '/');
}

// Safety is judged before reservation, and the two failures carry different error codes. The name
// is made printable first because its bytes need not be valid UTF-8.
void check_archive_entry_name(std::string_view name) {
  std::string shown = utf8_lossy(name);
  if (!is_safe_entry_name(name)) throw CommandError(ErrorCode::PathRejected, "Unsafe archive path " + shown);
  if (!is_embedded_entry_name(name)) throw CommandError(ErrorCode::InvalidArgument, "Reserved archive path " + shown);
}

// ----- reading -----

const zip::ZipEntry* OpenedProjectArchive::find(std::string_view name) const {
  // The pointer leads into `entries_`, so it is good only while the archive lives. CarrySource
  // keeps such pointers next to the archive for that reason.
  auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

OpenedProjectArchive open_project_archive(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw io_command_error("Cannot open " + ptext(path), errno);
  std::optional<zip::ZipReader> reader;
  try {
    reader.emplace(fd);  // owns fd from here on, also when it throws
  } catch (const zip::ZipError& e) {
    throw CommandError(ErrorCode::CorruptArchive,
                       fmt::format("{} is not a valid project archive: {}", ptext(path), e.what()));
  }
  std::uint64_t count = reader->entry_count();
  // The count comes from the file itself, so it is limited before the two reserve calls below take
  // memory in proportion to it.
  if (count > kMaxArchiveEntries) {
    throw CommandError(ErrorCode::CorruptArchive,
                       fmt::format("Archive has {} entries; at most {} are allowed", count, kMaxArchiveEntries));
  }
  OpenedProjectArchive archive(path, std::move(*reader));
  archive.entries_.reserve(static_cast<std::size_t>(count));
  archive.by_name_.reserve(static_cast<std::size_t>(count));
  auto walk = archive.reader_.walk();
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    zip::ZipEntry e;
    try {
      // A directory that holds fewer records than it announced is raised as a ZipError, so it
      // takes the same path as a malformed record.
      if (!walk.next(e)) throw zip::ZipError("directory ends early");
    } catch (const zip::ZipError& ex) {
      throw CommandError(ErrorCode::CorruptArchive, fmt::format("Cannot read archive entry {}: {}", i, ex.what()));
    }
    if (!is_safe_entry_name(e.name)) {
      throw CommandError(ErrorCode::CorruptArchive, "Unsafe entry name in archive: " + utf8_lossy(e.name));
    }
    // The stored index is the position the entry gets when it is pushed at the end of this round,
    // so nothing may be pushed to `entries_` in between. A failed emplace means a repeated name,
    // for which find could return only one of the two entries.
    if (!archive.by_name_.emplace(e.name, archive.entries_.size()).second) {
      throw CommandError(ErrorCode::CorruptArchive, "Archive contains duplicate entry " + utf8_lossy(e.name));
    }
    // Declared sizes can be anything up to 64 bits. The sum sticks at the maximum because a
    // wrapped sum could fall back under the limit.
    total = (UINT64_MAX - total < e.uncompressed_size) ? UINT64_MAX : total + e.uncompressed_size;
    if (total > kMaxArchiveExpandedBytes) {
      throw CommandError(ErrorCode::CorruptArchive, "Archive expands to more than 8 GB");
    }
    // This copies the name and must stay ahead of the next line, which moves the entry away.
    if (is_embedded_entry_name(e.name)) archive.embedded_.push_back(EmbeddedEntryInfo{e.name, e.uncompressed_size});
    archive.entries_.push_back(std::move(e));
  }
  // No two entries may share bytes: a save copies every entry it carries, and
  // 2,000 records over one 1 MiB record would copy 2 GB.
  try {
    archive.reader_.check_layout(archive.entries_);
  } catch (const zip::ZipError& e) {
    throw CommandError(ErrorCode::CorruptArchive,
                       fmt::format("{} is not a valid project archive: {}", ptext(path), utf8_lossy(e.what())));
  }
  return archive;
}

// The division is whole, so 1999 bytes from 10 count as 199:1, and an entry is refused only once
// the quotient passes the limit. A compressed size of 0 counts as 1 to avoid dividing by zero, and
// entries below kRatioCheckMinBytes are exempt. Reader and writer share this test, so a change
// here moves both.
bool exceeds_compression_ratio(std::uint64_t uncompressed, std::uint64_t compressed) {
  return uncompressed >= kRatioCheckMinBytes &&
         uncompressed / std::max<std::uint64_t>(compressed, 1) > kMaxCompressionRatio;
}

namespace {

// One body serves bytes and text. The declared size and ratio are checked before anything is
// unpacked, and the real size afterwards. `cap` must be below UINT64_MAX, because `cap + 1` is the
// read limit and would wrap to 0.
template <class Buffer>
Buffer read_entry_checked(const OpenedProjectArchive& archive, std::string_view name, std::uint64_t cap,
                          ErrorCode over_cap_code) {
  std::string shown = utf8_lossy(name);
  const zip::ZipEntry* e = archive.find(name);
  if (!e) throw CommandError(ErrorCode::CorruptArchive, "Archive is missing " + shown);
  if (e->uncompressed_size > cap) {
    throw CommandError(over_cap_code, fmt::format("{} is {} MB; at most {} MB is allowed", shown,
                                                  refused_size_mb(e->uncompressed_size), size_limit_mb(cap)));
  }
  if (exceeds_compression_ratio(e->uncompressed_size, e->compressed_size)) {
    throw CommandError(ErrorCode::CorruptArchive,
                       fmt::format("{} is compressed {}:1, more than the {}:1 a project can have", shown,
                                   e->uncompressed_size / std::max<std::uint64_t>(e->compressed_size, 1),
                                   kMaxCompressionRatio));
  }
  // The buffer never holds more than the declared size (at most `cap`); what
  // comes out past it is counted up to cap + 1 bytes and not kept.
  bool truncated = false;
  Buffer bytes;
  try {
    // Text is unpacked straight into the string, which spares a second copy of what can be a large
    // document.
    if constexpr (std::is_same_v<Buffer, std::string>) {
      archive.reader().read_into(*e, cap + 1, &truncated, bytes);
    } else {
      bytes = archive.reader().read(*e, cap + 1, &truncated);
    }
  } catch (const zip::ZipError& ex) {
    throw CommandError(ErrorCode::CorruptArchive, fmt::format("Cannot read {}: {}", shown, ex.what()));
  }
  // The first size check judged what the directory declares. This one judges what really came out,
  // and it reports with the same code.
  if (truncated || bytes.size() > cap) throw CommandError(over_cap_code, shown + " is larger than allowed");
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> read_archive_entry(const OpenedProjectArchive& archive, std::string_view name,
                                             std::uint64_t cap, ErrorCode over_cap_code) {
  return read_entry_checked<std::vector<std::uint8_t>>(archive, name, cap, over_cap_code);
}

std::vector<std::uint8_t> read_archive_entry(const OpenedProjectArchive& archive, std::string_view name,
                                             std::uint64_t cap) {
  return read_archive_entry(archive, name, cap, ErrorCode::CorruptArchive);
}

std::string read_archive_entry_text(const OpenedProjectArchive& archive, std::string_view name, std::uint64_t cap) {
  return read_entry_checked<std::string>(archive, name, cap, ErrorCode::CorruptArchive);
}

NuboArchiveManifest read_project_archive(const OpenedProjectArchive& archive) {
  // The checks run from cheap to specific: size of the manifest, its JSON and fields, the format
  // name, then the version. Both the current and the V1 format names are accepted.
  NuboArchiveManifest m = parse_manifest(read_archive_entry_text(archive, kManifestEntry, kMaxManifestBytes));
  if (m.format != kProjectFormat && m.format != kProjectFormatV1) {
    throw CommandError(ErrorCode::CorruptArchive, fmt::format("Not a Nubo Album project (format {})", m.format));
  }
  // A manifest without a version, or with 0, counts as version 1. A version that is too high gets
  // its own error code, so a caller can tell a newer project from a damaged one.
  if (m.format_version == 0) m.format_version = 1;
  if (m.format_version > kProjectFormatVersion) {
    throw CommandError(ErrorCode::UnsupportedFormatVersion,
                       fmt::format("This project was saved by a newer Nubo Album (format version {}; this app reads "
                                   "up to {}). Update the app to open it.",
                                   m.format_version, kProjectFormatVersion));
  }
  return m;
}

OpenedProjectArchive open_checked_project_archive(const fs::path& path) {
  // The manifest is parsed only for the errors it can raise; its contents are dropped, and a
  // caller that needs them calls read_project_archive again.
  OpenedProjectArchive archive = open_project_archive(path);
  (void)read_project_archive(archive);
  return archive;
}

// ----- document summary -----

namespace {

// Unicode White_Space code points.
bool is_unicode_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 scalar at `i`; 0 bytes when invalid.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t* cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  // The first byte gives the length. 0x80 to 0xBF can only continue a character, so as a first
  // byte they count as invalid, as does a sequence cut off by the end of the text.
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  // The shift leaves the payload bits of the first byte: mask 0x1F for 2 bytes, 0x0F for 3 and
  // 0x07 for 4. For C2 A0 this gives 2, and adding the low six bits of A0 gives 0xA0, the no-break
  // space.
  std::uint32_t v = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  *cp = v;
  return n;
}

enum SummaryMember { kName, kBride, kGroom, kWidth, kHeight, kSpreads, kSlideshow, kOtherSlideshows, kOther };

// A top-level key is turned into an enum once, so the handlers of later values compare a number
// and not strings. Keys the summary does not use become kOther.
SummaryMember summary_member(const std::string& key) {
  if (key == "name") return kName;
  if (key == "brideName") return kBride;
  if (key == "groomName") return kGroom;
  if (key == "pageWidthMm") return kWidth;
  if (key == "pageHeightMm") return kHeight;
  if (key == "spreads") return kSpreads;
  if (key == "slideshow") return kSlideshow;
  if (key == "otherSlideshows") return kOtherSlideshows;
  return kOther;
}

// What the kind of a project needs of one spread.
struct SpreadFacts {
  std::string id;
  std::string surface;
  bool cover = false;
  std::string post_id;
  std::optional<double> width_px;
  std::optional<double> height_px;
  std::optional<double> slides;
  // Set as soon as the `social` object holds a `pieces` array, even an empty one. finish() then
  // ignores `slides`.
  bool pieces = false;
};

// The frame sizes of the three slideshow formats.
std::optional<std::pair<std::uint32_t, std::uint32_t>> slideshow_frame(const std::string& format) {
  if (format == "landscape") return std::pair{1920u, 1080u};
  if (format == "portrait") return std::pair{1080u, 1920u};
  if (format == "square") return std::pair{1080u, 1080u};
  return std::nullopt;
}

std::optional<std::uint32_t> whole_pixels(double v) {
  // Written as a negation so that NaN is refused too. The bounds are tested before rounding: 0.6
  // is refused although it would round to 1, while 1079.6 becomes 1080. The upper bound keeps the
  // result well inside 32 bits.
  if (!(v >= 1 && v <= 1e6)) return std::nullopt;
  return static_cast<std::uint32_t>(std::lround(v));
}

// Collects the summary from parser events without building a JSON tree. `depth_` counts the open
// containers: 1 is the root object, 2 a top-level container such as `spreads`, 3 one spread and 4
// its `social` object. finish() has to follow a complete parse, since the kind depends on totals.
class SummarySax : public nlohmann::json_sax<Json> {
 public:
  SummaryFields fields;
  std::string error;

  // The kind and its counts, once the whole document was read.
  void finish() {
    fields.posts = static_cast<std::uint32_t>(std::min<std::uint64_t>(post_ids_.size() + extra_posts_, 0xFFFFFFFFu));
    fields.scenes = scene_count_;
    // Every item of `spreads` has to be a social artboard for this kind. One other item, even a
    // bare number, raises `fields.spreads` but not `social_spreads_` and makes the project an
    // album.
    bool all_social = fields.spreads > 0 && social_spreads_ == fields.spreads;
    if (all_social) {
      fields.kind = "social";
      if (first_social_ && first_social_->width_px && first_social_->height_px) {
        double slides = 1;
        const auto& given = first_social_->slides;
        // `widthPx` spans all slides of an artboard, so the frame is one slide wide: 3240 with 3
        // slides gives 1080. Anything but a whole number from 1 to 20 is ignored, and the full
        // width is used.
        if (!first_social_->pieces && given && *given >= 1 && *given <= 20 && std::floor(*given) == *given) slides = *given;
        auto width = whole_pixels(*first_social_->width_px / slides);
        auto height = whole_pixels(*first_social_->height_px);
        if (width && height) {
          fields.frame_width_px = width;
          fields.frame_height_px = height;
        }
      }
    } else if (fields.spreads == 0 && (slideshow_object_ || other_slideshows_ > 0)) {
      // The kind rests on a `slideshow` object or at least one item in `otherSlideshows`. An
      // unknown format keeps the kind and leaves the frame size unset.
      fields.kind = "slideshow";
      if (auto frame = slideshow_frame(slideshow_format_)) {
        fields.frame_width_px = frame->first;
        fields.frame_height_px = frame->second;
      }
    } else {
      // Also the fallback for a document with neither spreads nor slideshows.
      fields.kind = "album";
    }
  }

  bool null() override { return scalar(); }
  bool boolean(bool v) override {
    if (in_spread_member("isCover")) current_.cover = v;
    return scalar();
  }
  bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(v); }
  bool string(string_t& v) override {
    if (depth_ == 1) {
      if (member_ == kName) fields.name = v;
      if (member_ == kBride) fields.bride_name = v;
      if (member_ == kGroom) fields.groom_name = v;
    }
    if (in_spread_member("id")) current_.id = v;
    if (in_spread_member("surface")) current_.surface = v;
    if (in_social_member("postId")) current_.post_id = v;
    if (depth_ == 2 && member_ == kSlideshow && nested_key_ == "format") slideshow_format_ = v;
    return scalar();
  }
  // The handler interface demands this member, but JSON text has no binary values.
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_array() override { return close(); }
  // open() prepared the key set at `depth_ - 1` when this object began, so the index is valid
  // here. Returning false stops the parse.
  bool key(string_t& k) override {
    // A key given twice at any depth: the page would keep one of the two
    // without a word, and which one is not ours to guess.
    if (!keys_[depth_ - 1].admit(k)) return fail(fmt::format("duplicate field `{}`", k));
    // Each of the first four levels keeps its own last key, so an inner value still knows its
    // path: while `slides` is read, `member_` is kSpreads, `spread_key_` is `social` and
    // `social_key_` is `slides`. Deeper keys are only checked for duplicates.
    if (depth_ == 1) {
      member_ = summary_member(k);
    } else if (depth_ == 2) {
      nested_key_ = k;
    } else if (depth_ == 3) {
      spread_key_ = k;
    } else if (depth_ == 4) {
      social_key_ = k;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // The first error wins, so a reason set by fail() is not overwritten.
    if (error.empty()) {
      std::string what = ex.what();
      // Drop nlohmann's "[json.exception.parse_error.101] " tag.
      if (!what.empty() && what.front() == '[') {
        auto close = what.find("] ");
        if (close != std::string::npos) what = what.substr(close + 2);
      }
      error = what;
    }
    return false;
  }

 private:
  bool fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }
  // A member of the spread object being read (depth 3 inside `spreads`).
  bool in_spread_member(const char* name) const { return in_spread_ && depth_ == 3 && spread_key_ == name; }
  bool in_social_member(const char* name) const {
    return in_spread_ && in_social_ && depth_ == 4 && social_key_ == name;
  }
  // Counts a value by the container it sits in, so it must run before open() raises `depth_`.
  // Scalars and containers count alike: `"spreads": [{}, 5]` gives 2. The counters stop at the
  // 32-bit maximum instead of wrapping.
  void value_seen() {
    if (depth_ == 2 && counting_spreads_) {
      if (spread_count_ < 0xFFFFFFFFull) ++spread_count_;
    }
    if (depth_ == 2 && counting_others_ && other_slideshows_ < 0xFFFFFFFFu) ++other_slideshows_;
    if (depth_ == 3 && counting_clips_ && scene_count_ < 0xFFFFFFFFu) ++scene_count_;
  }
  bool scalar() {
    value_seen();
    return true;
  }
  bool number(double v) {
    if (depth_ == 1) {
      if (member_ == kWidth) fields.page_width_mm = v;
      if (member_ == kHeight) fields.page_height_mm = v;
    }
    if (in_spread_member("widthPx")) current_.width_px = v;
    if (in_spread_member("heightPx")) current_.height_px = v;
    if (in_social_member("slides")) current_.slides = v;
    return scalar();
  }
  // Folds one spread into the counts; only the first social artboard is kept.
  void count_spread() {
    if (current_.surface == "social") {
      ++social_spreads_;
      if (!first_social_) first_social_ = current_;
      // Artboards with the same `postId` make one post, and one without it stands for itself
      // through its `id`. The prefixes keep the two apart: two artboards with `postId` "a" and a
      // third with only `id` "a" give two posts. With neither, the artboard counts as a post of
      // its own.
      std::string key = !current_.post_id.empty() ? "p:" + current_.post_id : (!current_.id.empty() ? "s:" + current_.id : "");
      // A bounded set: past it (no real project comes near) every artboard counts as a post.
      if (key.empty() || (post_ids_.size() >= kMaxPostIds && !post_ids_.count(key))) ++extra_posts_;
      else post_ids_.insert(std::move(key));
    } else if (current_.surface != "slide" && !current_.cover) {
      if (fields.inner_spreads < 0xFFFFFFFFu) ++fields.inner_spreads;
    }
  }
  bool open(bool array) {
    // The tests below see the depth of the surrounding container, because `depth_` is raised only
    // at the end.
    value_seen();
    if (depth_ == 1 && member_ == kSpreads && array) {
      counting_spreads_ = true;
      spread_count_ = 0;
      social_spreads_ = 0;
      fields.inner_spreads = 0;
      first_social_.reset();
      post_ids_.clear();
      extra_posts_ = 0;
    }
    if (depth_ == 1 && member_ == kSlideshow && !array) slideshow_object_ = true;
    if (depth_ == 1 && member_ == kOtherSlideshows && array) counting_others_ = true;
    if (depth_ == 2 && member_ == kSlideshow && slideshow_object_ && array && nested_key_ == "clips") {
      counting_clips_ = true;
      scene_count_ = 0;
    }
    // Each spread starts from empty facts; otherwise a member missing here would keep the value of
    // the spread before it.
    if (depth_ == 2 && counting_spreads_ && !array) {
      in_spread_ = true;
      current_ = SpreadFacts{};
      spread_key_.clear();
    }
    if (in_spread_ && depth_ == 3 && !array && spread_key_ == "social") {
      in_social_ = true;
      social_key_.clear();
    }
    if (in_social_ && depth_ == 4 && array && social_key_ == "pieces") current_.pieces = true;
    // Tested before the key set is made, so the limit on nesting also bounds the size of `keys_`.
    if (depth_ + 1 > kSummaryMaxDepth) return fail(fmt::format("nesting deeper than {} levels", kSummaryMaxDepth));
    if (!array) {
      // Only objects get a key set, at the depth they open at: the root uses index 0 and a spread
      // index 2, with index 1 left unused for the array between them. Siblings reuse a set, so it
      // is cleared here.
      if (keys_.size() <= static_cast<std::size_t>(depth_)) keys_.resize(depth_ + 1);
      keys_[depth_].clear();
    }
    ++depth_;
    return true;
  }
  bool close() {
    // Lowered first, so the tests below see the same depth that open() saw for this container.
    --depth_;
    if (depth_ == 1 && counting_spreads_) {
      counting_spreads_ = false;
      fields.spreads = static_cast<std::uint32_t>(spread_count_);
    }
    if (depth_ == 1) counting_others_ = false;
    if (depth_ == 2) counting_clips_ = false;
    // A spread is judged at its closing brace because JSON members come in any order: `isCover` or
    // `postId` may follow `surface`.
    if (depth_ == 2 && in_spread_) {
      in_spread_ = false;
      count_spread();
    }
    if (depth_ == 3) in_social_ = false;
    return true;
  }

  // The keys of one open object. A short object is searched, a wide one
  // hashed, so a document costs time in proportion to its size.
  class ObjectKeys {
   public:
    void clear() {
      few_.clear();
      many_.clear();
    }
    // Returns false for a key already seen. Up to 16 keys are searched in a list; the 17th
    // distinct key moves them all into the hash set, and a non-empty `many_` marks that mode until
    // clear().
    bool admit(const std::string& key) {
      if (many_.empty()) {
        if (std::find(few_.begin(), few_.end(), key) != few_.end()) return false;
        if (few_.size() < kScanLimit) {
          few_.push_back(key);
          return true;
        }
        many_.insert(few_.begin(), few_.end());
        few_.clear();
      }
      return many_.insert(key).second;
    }

   private:
    static constexpr std::size_t kScanLimit = 16;
    std::vector<std::string> few_;
    std::unordered_set<std::string> many_;
  };

  int depth_ = 0;
  SummaryMember member_ = kOther;
  std::vector<ObjectKeys> keys_;  // by the depth the object opened at, reused
  bool counting_spreads_ = false;
  std::uint64_t spread_count_ = 0;
  // the kind
  std::string nested_key_, spread_key_, social_key_;
  bool in_spread_ = false;
  bool in_social_ = false;
  static constexpr std::size_t kMaxPostIds = 100000;
  SpreadFacts current_;
  std::uint64_t social_spreads_ = 0;
  std::optional<SpreadFacts> first_social_;
  std::unordered_set<std::string> post_ids_;
  std::uint64_t extra_posts_ = 0;
  bool slideshow_object_ = false;
  std::string slideshow_format_;
  bool counting_clips_ = false;
  std::uint32_t scene_count_ = 0;
  bool counting_others_ = false;
  std::uint32_t other_slideshows_ = 0;
};

}  // namespace

SummaryFields read_document_summary(std::string_view document) {
  std::size_t i = 0;
  // This skip decides only which error is given. The parser below starts again at the first byte,
  // so a no-break space before `{` passes here and is then refused as invalid JSON.
  while (i < document.size()) {
    std::uint32_t cp = 0;
    std::size_t n = decode_utf8(document, i, &cp);
    if (n == 0 || !is_unicode_space(cp)) break;
    i += n;
  }
  if (i >= document.size() || document[i] != '{') fail_invalid("Document JSON must be an object");
  SummarySax sax;
  bool ok = false;
  try {
    // The last argument makes the parse strict: text after the closing brace is an error.
    ok = Json::sax_parse(document.begin(), document.end(), &sax, Json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    if (sax.error.empty()) sax.error = ex.what();
    ok = false;
  }
  if (!ok) fail_invalid("Document is not valid JSON: " + (sax.error.empty() ? std::string("invalid JSON") : sax.error));
  sax.finish();
  return sax.fields;
}

// ----- writing -----

namespace {

// A file from disk prepared for the writer: either its Deflate bytes, or an
// open descriptor the writer streams itself, or the failure to report.
struct PreparedFile {
  int open_errno = 0;   // "Cannot read {}"
  int read_errno = 0;   // "Cannot embed {}"
  std::string failure;  // an unexpected failure of the compressor
  // Open only while the writer still has to read the file itself. The descriptor belongs to this
  // record: embed_file closes the one it takes, and the EmbedPipeline destructor closes those
  // never taken.
  int fd = -1;
  std::uint64_t size = 0;
  bool deflated = false;
  // Content that does not shrink (a JPEG, a video), read whole: `data` holds
  // the file's own bytes, their CRC-32 and length, for a Stored entry.
  bool stored_in_memory = false;
  // Stored by the writer from `fd`: a large file that does not shrink, or
  // one deflated past what a reader accepts.
  bool store = false;
  zip::DeflatedData data;
};

// Reads `n` bytes or fewer at the file position, repeating interrupted reads.
ssize_t read_piece(int fd, char* buf, std::size_t n) {
  // The result may be shorter than `n`; 0 means the end of the file and a negative value leaves
  // the reason in errno.
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// Reads the rest of the file after `head` into memory with its CRC-32.
void read_stored(PreparedFile& p, std::string head) {
  p.data.bytes = std::move(head);
  // The extra byte lets the end be noticed without growing the buffer: a file of 1000 bytes gets
  // room for at least 1001, so after its content one more read fits and returns 0. It also keeps
  // the capacity above zero, which the doubling below needs.
  p.data.bytes.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(p.size, p.data.bytes.size())) + 1);
  for (;;) {
    // Into the spare room first; a file that grew since fstat gets more.
    if (p.data.bytes.capacity() == p.data.bytes.size()) p.data.bytes.reserve(p.data.bytes.size() * 2);
    std::size_t old = p.data.bytes.size();
    std::size_t room = p.data.bytes.capacity() - old;
    // The string is stretched over its spare room so that the read lands in valid characters, then
    // cut back to what arrived.
    p.data.bytes.resize(old + room);
    ssize_t r = read_piece(p.fd, p.data.bytes.data() + old, room);
    p.data.bytes.resize(old + (r > 0 ? static_cast<std::size_t>(r) : 0));
    if (r < 0) {
      p.read_errno = errno;
      return;
    }
    if (r == 0) break;
  }
  // The first call yields the starting value of the checksum. crc32_z takes a size_t length, where
  // plain crc32 takes a narrower one.
  p.data.crc32 = static_cast<std::uint32_t>(
      ::crc32_z(::crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(p.data.bytes.data()), p.data.bytes.size()));
  p.data.size = p.data.bytes.size();
  p.stored_in_memory = true;
}

// Deflates the file (whose first bytes, `head`, are read already) into memory.
// One that deflates past what a reader accepts is marked to be stored from
// the descriptor instead.
void deflate_file(PreparedFile& p, std::string_view head) {
  {
    zip::Deflater d(kProjectDeflateLevel);
    // Leaves room for a file that grows slightly when deflated, so the buffer rarely moves: 6400
    // bytes reserve 6400 + 100 + 64 = 6564.
    p.data.bytes.reserve(static_cast<std::size_t>(p.size + p.size / 64 + 64));
    // The descriptor already stands behind `head`, so these bytes have to go in first or the entry
    // would lack its beginning.
    d.feed(head.data(), head.size(), false, p.data.bytes);
    char buf[kFileReadPiece];
    for (;;) {
      ssize_t r = read_piece(p.fd, buf, sizeof buf);
      if (r < 0) {
        p.read_errno = errno;
        break;
      }
      if (r == 0) break;
      d.feed(buf, static_cast<std::size_t>(r), false, p.data.bytes);
    }
    if (p.read_errno == 0) {
      // Ends the Deflate stream, and the checksum and length are taken after it. The length is
      // what was really read, which can differ from the size seen by fstat.
      d.feed(nullptr, 0, true, p.data.bytes);
      p.data.crc32 = d.crc32();
      p.data.size = d.total_in();
      p.deflated = true;
      if (exceeds_compression_ratio(p.data.size, p.data.bytes.size())) {
        // A blank bitmap, say: readers would refuse it deflated, so the
        // writer stores it, reading the file again.
        p.deflated = false;
        p.store = true;
        p.data = zip::DeflatedData{};
        if (::lseek(p.fd, 0, SEEK_SET) != 0) p.read_errno = errno;
      }
    }
  }
}

// Runs on worker threads, where an escaping exception would end the process, so failures are
// recorded in the result and raised later by embed_file. Small files come back in memory with the
// descriptor closed; large ones, and those to be stored from disk, come back with it open.
PreparedFile prepare_file(const fs::path& source) {
  PreparedFile p;
  p.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (p.fd < 0) {
    p.open_errno = errno;
    return p;
  }
  struct stat st {};
  if (::fstat(p.fd, &st) != 0) {
    p.read_errno = errno;
    ::close(p.fd);
    p.fd = -1;
    return p;
  }
  p.size = static_cast<std::uint64_t>(st.st_size);
  try {
    // The head decides between Stored and Deflate: deflating photos that do
    // not shrink would cost most of a save's time for nothing.
    std::string head(zip::kIncompressibleTrialBytes, '\0');
    std::size_t got = 0;
    // One read may deliver less than asked, so the loop goes on until the trial buffer is full or
    // the file ends.
    while (got < head.size()) {
      ssize_t r = read_piece(p.fd, head.data() + got, head.size() - got);
      if (r < 0) {
        p.read_errno = errno;
        break;
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    head.resize(got);
    if (p.read_errno == 0 && zip::looks_incompressible(head)) {
      if (p.size > kParallelFileLimit) {
        // The writer streams it, stored.
        p.store = true;
        // stream_file reads from the current position, so the trial read has to be undone or the
        // entry would lack its first bytes.
        if (::lseek(p.fd, 0, SEEK_SET) != 0) p.read_errno = errno;
        else return p;
      } else {
        read_stored(p, std::move(head));
      }
    } else if (p.read_errno == 0 && p.size > kParallelFileLimit) {
      // The writer streams it, deflated.
      if (::lseek(p.fd, 0, SEEK_SET) != 0) p.read_errno = errno;
      else return p;
    } else if (p.read_errno == 0) {
      deflate_file(p, head);
      if (p.store && p.read_errno == 0) return p;  // the writer stores it from `fd`
    }
  } catch (const std::exception& ex) {
    p.failure = ex.what();
  }
  ::close(p.fd);
  p.fd = -1;
  return p;
}

// Deflates files ahead of the writer on a few threads. At most `window` files
// past the one the writer waits for are prepared, so memory stays bounded by
// a few entries.
class EmbedPipeline {
 public:
  // `files` is kept by reference and must outlive the pipeline unchanged. With 8 hardware threads
  // and 100 files there are 6 workers and a window of 8, so files 0 to 7 are prepared before the
  // first take. hardware_concurrency may report 0, which counts as 1. The window is set before the
  // threads start, as they read it.
  explicit EmbedPipeline(const std::vector<ResolvedEmbeddedFile>& files) : files_(files), results_(files.size()) {
    if (files.empty()) return;
    unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    std::size_t workers = std::min<std::size_t>({hw, 6, files.size()});
    window_ = workers + 2;
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~EmbedPipeline() {
    {
      std::lock_guard lock(mutex_);
      // Wakes idle workers; one that is busy finishes its file first. Joining has to come before
      // the loop over `results_`, because a running worker may still put a result there.
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    for (auto& r : results_) {
      if (r && r->fd >= 0) ::close(r->fd);
    }
  }

  // Waits for file i (taken in order) and hands it over.
  PreparedFile take(std::size_t i) {
    // Files must be taken from 0 upwards. Taking file 20 first with a window of 8 would wait
    // forever, since no worker starts a file beyond the window.
    std::unique_lock lock(mutex_);
    done_cv_.wait(lock, [&] { return results_[i].has_value(); });
    PreparedFile p = std::move(*results_[i]);
    results_[i].reset();
    // Moves the window on by one file, and the notify lets a waiting worker start it.
    consumed_ = i + 1;
    cv_.notify_all();
    return p;
  }

 private:
  void work() {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock lock(mutex_);
        // A worker sleeps while the window is full. Once all files are handed out it sleeps until
        // the destructor sets `stop_`.
        cv_.wait(lock, [&] { return stop_ || (next_ < files_.size() && next_ < consumed_ + window_); });
        if (stop_ || next_ >= files_.size()) return;
        i = next_++;
      }
      // Done without the lock, so that files are read and deflated in parallel.
      PreparedFile p = prepare_file(files_[i].source);
      {
        std::lock_guard lock(mutex_);
        results_[i] = std::move(p);
      }
      done_cv_.notify_all();
    }
  }

  const std::vector<ResolvedEmbeddedFile>& files_;
  std::vector<std::optional<PreparedFile>> results_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  // Workers wait on `cv_` for room in the window or the stop, and take() waits on `done_cv_` for a
  // result.
  std::condition_variable cv_, done_cv_;
  std::size_t next_ = 0, consumed_ = 0, window_ = 1;
  bool stop_ = false;
};

zip::NewEntry new_entry(std::string name) {
  zip::NewEntry e;
  e.name = std::move(name);
  return e;
}

// "Zip error: {}" (internal), or the I/O mapping when the system refused a write.
CommandError zip_error(const zip::ZipError& e) {
  if (e.os_error() != 0) return io_command_error("Zip error", e.os_error());
  return CommandError(ErrorCode::Internal, std::string("Zip error: ") + e.what());
}

CommandError zip_write_failed(const zip::ZipError& e) {
  if (e.os_error() != 0) return io_command_error("Zip write failed", e.os_error());
  return CommandError(ErrorCode::Internal, std::string("Zip error: ") + e.what());
}

[[noreturn]] void too_many_entries(std::uint64_t count) {
  throw CommandError(ErrorCode::FileTooLarge, fmt::format("The project would have {} entries; at most {} are allowed",
                                                          count, kMaxArchiveEntries));
}

[[noreturn]] void expands_too_far(std::uint64_t total) {
  throw CommandError(ErrorCode::FileTooLarge,
                     fmt::format("The project's files add up to {} MB; a project can hold at most 8 GB ({} MB)",
                                 refused_size_mb(total), size_limit_mb(kMaxArchiveExpandedBytes)));
}

// A sum that would wrap stays at the maximum, so it remains above the size limit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return UINT64_MAX - a < b ? UINT64_MAX : a + b; }

// The uncompressed bytes written so far, against the readers' 8 GiB.
struct ExpandedTotal {
  std::uint64_t bytes = 0;
  void add(std::uint64_t n) {
    bytes = saturating_add(bytes, n);
    if (bytes > kMaxArchiveExpandedBytes) expands_too_far(bytes);
  }
};

void add_memory_entry(zip::ZipWriter& w, const char* name, std::string_view bytes) {
  zip::DeflatedData data = zip::deflate_bytes(bytes, kProjectDeflateLevel);
  try {
    // Very repetitive text can shrink past the ratio the readers accept. Such an entry is stored
    // as it is.
    if (exceeds_compression_ratio(data.size, data.bytes.size())) {
      w.add_stored(new_entry(name), bytes);
    } else {
      w.add_deflated(new_entry(name), data);
    }
  } catch (const zip::ZipError& e) {
    throw zip_write_failed(e);
  }
}

// Streams the file at the descriptor's position into one entry, deflated or
// stored. `running` (a copy of the total so far) counts every byte read, so a
// file that grows while it is read stops at the limit.
void stream_file(zip::ZipWriter& w, const ResolvedEmbeddedFile& file, const PreparedFile& p, bool stored,
                 ExpandedTotal running) {
  std::string src = ptext(file.source);
  try {
    w.begin_stream(new_entry(file.name), p.size, stored ? zip::ZipWriter::kStoredLevel : kProjectDeflateLevel);
  } catch (const zip::ZipError& e) {
    throw zip_error(e);
  }
  // Stored bytes pass straight through in large pieces; deflated ones in
  // pieces the deflater takes well.
  std::vector<char> buf(stored ? kStoredReadPiece : kFileReadPiece);
  for (;;) {
    ssize_t r = read_piece(p.fd, buf.data(), buf.size());
    if (r < 0) throw io_command_error("Cannot embed " + src, errno);
    if (r == 0) break;
    running.add(static_cast<std::uint64_t>(r));
    try {
      w.write_stream(buf.data(), static_cast<std::size_t>(r));
    } catch (const zip::ZipError& e) {
      // The zip layer can fail without a system error; EIO then stands in, because this mapping
      // works from an errno value.
      throw io_command_error("Cannot embed " + src, e.os_error() ? e.os_error() : EIO);
    }
  }
  try {
    w.end_stream();
  } catch (const zip::ZipError& e) {
    if (e.os_error()) throw io_command_error("Cannot embed " + src, e.os_error());
    throw zip_error(e);
  }
}

void embed_file(zip::ZipWriter& w, const ResolvedEmbeddedFile& file, PreparedFile p, ExpandedTotal& total) {
  std::string src = ptext(file.source);
  // Closes the descriptor on every way out, including the throws just below. It refers to `p`,
  // which is taken by value, so the file belongs to this call.
  struct FdCloser {
    int& fd;
    ~FdCloser() {
      if (fd >= 0) ::close(fd);
    }
  } closer{p.fd};
  if (p.open_errno) throw io_command_error("Cannot read " + src, p.open_errno);
  if (p.read_errno) throw io_command_error("Cannot embed " + src, p.read_errno);
  if (!p.failure.empty()) throw CommandError(ErrorCode::Internal, "Zip error: " + p.failure);
  if (p.stored_in_memory) {
    try {
      w.add_stored(new_entry(file.name), p.data.bytes, p.data.crc32);
    } catch (const zip::ZipError& e) {
      throw io_command_error("Cannot embed " + src, e.os_error() ? e.os_error() : EIO);
    }
    total.add(p.data.size);
    return;
  }
  if (p.deflated) {
    try {
      w.add_deflated(new_entry(file.name), p.data);
    } catch (const zip::ZipError& e) {
      throw io_command_error("Cannot embed " + src, e.os_error() ? e.os_error() : EIO);
    }
    total.add(p.data.size);
    return;
  }
  // `total` is passed as a copy, so a first attempt that is discarded below leaves no trace in it.
  // The entry that is kept is added once, at the end.
  stream_file(w, file, p, p.store, total);
  zip::ZipWriter::EntrySizes sizes = w.last_entry_sizes();
  // The ratio of a streamed file is known only after its last byte. Files deflated in memory were
  // already judged in deflate_file.
  if (!p.store && exceeds_compression_ratio(sizes.uncompressed, sizes.compressed)) {
    // Deflated too well for a reader to accept: the entry is written again, stored.
    try {
      w.discard_last_entry();
    } catch (const zip::ZipError& e) {
      throw io_command_error("Cannot embed " + src, e.os_error() ? e.os_error() : EIO);
    }
    if (::lseek(p.fd, 0, SEEK_SET) != 0) throw io_command_error("Cannot embed " + src, errno);
    stream_file(w, file, p, true, total);
    sizes = w.last_entry_sizes();
  }
  total.add(sizes.uncompressed);
}

// The carry-over source, opened with every check, and its entries in copy order.
struct CarrySource {
  std::optional<OpenedProjectArchive> archive;
  std::vector<const zip::ZipEntry*> entries;
};

// Every name is looked up before the temporary file exists, so a missing entry fails without
// anything written. The entry pointers lead into the archive held in the same struct, so the two
// must stay together. Without a source both members stay empty.
CarrySource open_carry_source(const CarryPlan& carry) {
  CarrySource out;
  if (!carry.source) return out;
  out.archive.emplace(open_project_archive(*carry.source));
  std::string src = ptext(*carry.source);
  for (const std::string& name : carry.names) {
    const zip::ZipEntry* e = out.archive->find(name);
    if (!e) {
      throw CommandError(ErrorCode::CorruptArchive,
                         fmt::format("Cannot carry {} over from {}: entry not found", utf8_lossy(name), src));
    }
    out.entries.push_back(e);
  }
  return out;
}

void carry_entries(zip::ZipWriter& w, const CarryPlan& carry, const CarrySource& source, ExpandedTotal& total) {
  std::string src = ptext(*carry.source);
  // Called only when `carry.source` is set, which is also when open_carry_source fills
  // `source.archive`.
  for (const zip::ZipEntry* e : source.entries) {
    try {
      w.copy_raw(source.archive->reader(), *e);
    } catch (const zip::ZipWriteError& ex) {
      // Writing the new file failed (a full disk, say): not the source's fault.
      throw io_command_error(fmt::format("Cannot carry {} over from {}", utf8_lossy(e->name), src), ex.os_error());
    } catch (const zip::ZipError& ex) {
      throw CommandError(ErrorCode::CorruptArchive,
                         fmt::format("Cannot carry {} over from {}: {}", utf8_lossy(e->name), src, ex.what()));
    }
    total.add(e->uncompressed_size);
  }
}

// What the readers will see of the new file, from the sizes known before
// anything is written: the entry count and the sum of the declared sizes.
void check_reader_limits(std::string_view manifest, std::string_view document,
                         const std::vector<ResolvedEmbeddedFile>& files, const CarrySource& source) {
  // The 2 stands for the manifest and the document: 10 files and 5 carried entries make 17.
  std::uint64_t count = 2 + files.size() + source.entries.size();
  if (count > kMaxArchiveEntries) too_many_entries(count);
  std::uint64_t total = saturating_add(manifest.size(), document.size());
  for (const auto& f : files) {
    struct stat st {};
    // A file that cannot be read is reported when it is opened for the copy.
    if (::stat(f.source.c_str(), &st) == 0) total = saturating_add(total, static_cast<std::uint64_t>(st.st_size));
  }
  for (const zip::ZipEntry* e : source.entries) total = saturating_add(total, e->uncompressed_size);
  // An early refusal from sizes that may still change. ExpandedTotal repeats the check during the
  // write with the bytes really read.
  if (total > kMaxArchiveExpandedBytes) expands_too_far(total);
}

}  // namespace

// Writes the manifest, the document, the files and then the carried entries. Until the final
// rename the work goes into a temporary sibling, so a failure before it leaves an existing target
// as it was.
void write_project_archive(const fs::path& target, const NuboArchiveManifest& manifest, std::string_view document,
                           const std::vector<ResolvedEmbeddedFile>& files, const CarryPlan& carry,
                           InstallMode install) {
  std::string manifest_text;
  try {
    manifest_text = manifest_json_text(manifest);
  } catch (const std::exception& ex) {
    throw CommandError(ErrorCode::Internal, std::string("Cannot serialise manifest: ") + ex.what());
  }
  // A file the readers would refuse is never written: work saved into it
  // could not be opened again.
  CarrySource source = open_carry_source(carry);
  // Runs before the temporary file is created, so a project over the limits leaves nothing to
  // clean up.
  check_reader_limits(manifest_text, document, files, source);
  fs::path temp = create_temp_sibling(target);
  // O_EXCL makes the open fail if the name already exists, so another file is never overwritten. A
  // failure here is raised outside the try block, which would unlink a file this call did not
  // create.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw io_command_error("Cannot create " + ptext(temp), errno);
  try {
    {
      // The workers start on the files while the manifest and document are written.
      EmbedPipeline pipeline(files);
      // Writer and pipeline live in an inner block so that both are gone before `fd` is synced and
      // closed. On an error, too, the workers are joined before the catch block runs.
      zip::ZipWriter writer(fd);
      ExpandedTotal total;
      add_memory_entry(writer, kManifestEntry, manifest_text);
      add_memory_entry(writer, kDocumentEntry, document);
      total.add(manifest_text.size() + document.size());
      for (std::size_t i = 0; i < files.size(); ++i) embed_file(writer, files[i], pipeline.take(i), total);
      // The source may be the very file being replaced: its entries are read through the archive
      // opened earlier, and the target keeps its old content until the rename.
      if (carry.source) carry_entries(writer, carry, source, total);
      try {
        writer.finish();
      } catch (const zip::ZipError& e) {
        throw zip_error(e);
      }
      try {
        // Has to come before the sync, which can only secure bytes already handed to the system.
        writer.flush();
      } catch (const zip::ZipError& e) {
        throw io_command_error("Cannot flush " + ptext(temp), e.os_error() ? e.os_error() : EIO);
      }
    }
    // The content is synced before the rename. In the other order, a crash could leave the
    // target's name on a file with missing data.
    if (int err = full_sync_fd(fd)) throw io_command_error("Cannot sync " + ptext(temp), err);
    int closing = fd;
    // Cleared before the close so that the catch block cannot close the number again; another
    // thread may have been given it by then. EINTR is not treated as a failure, since Linux has
    // released the descriptor by that point.
    fd = -1;
    if (::close(closing) != 0 && errno != EINTR) throw io_command_error("Cannot flush " + ptext(temp), errno);
    // rename swaps the new file in as one step. In the other mode a target that already exists
    // makes the call fail and is left alone.
    if (install == InstallMode::Replace) {
      if (::rename(temp.c_str(), target.c_str()) != 0) {
        throw io_command_error("Cannot replace " + ptext(target), errno);
      }
    } else {
      rename_no_replace(temp, target, "Cannot create " + ptext(target));
    }
  } catch (...) {
    // Also reached when the rename fails. The temporary file is removed and the first error is
    // passed on unchanged.
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  // Secures the folder entry that the rename changed. It stands outside the try block because the
  // temporary name no longer exists here.
  sync_parent_folder(target);
}

}  // namespace nubo
