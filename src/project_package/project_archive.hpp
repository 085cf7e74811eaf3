// The .nubo project file: a ZIP archive with "manifest.json", "document.json"
// (the album document byte for byte) and the embedded files. Every command
// that reads or writes project files goes through these operations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "zip/zip_reader.hpp"

namespace nubo {

namespace fs = std::filesystem;

// ----- format constants -----

inline constexpr const char* kProjectExtension = "nubo";
inline constexpr const char* kManifestEntry = "manifest.json";
inline constexpr const char* kDocumentEntry = "document.json";
inline constexpr const char* kProjectFormat = "nubo-album";
inline constexpr const char* kProjectFormatV1 = "nubo-album-v1";
inline constexpr std::uint32_t kProjectFormatVersion = 1;
inline constexpr int kProjectDeflateLevel = 6;

inline constexpr std::uint64_t kMiB = 1048576;
inline constexpr std::uint64_t kMaxArchiveEntries = 10000;
inline constexpr std::uint64_t kMaxArchiveExpandedBytes = 8589934592ull;  // 8 GiB
inline constexpr std::uint64_t kMaxManifestBytes = 1048576;               // 1 MiB
inline constexpr std::uint64_t kMaxDocumentBytes = 67108864;              // 64 MiB
inline constexpr std::uint64_t kMaxEmbeddedReadBytes = 268435456;         // 256 MiB
inline constexpr std::uint64_t kRatioCheckMinBytes = 1048576;
inline constexpr std::uint64_t kMaxCompressionRatio = 200;
inline constexpr int kSummaryMaxDepth = 128;

// "Nubo Album 0.3.0"
std::string archive_generator();

// ----- data model -----

// The content of "manifest.json".
struct NuboArchiveManifest {
  std::string format = kProjectFormat;
  std::uint32_t format_version = kProjectFormatVersion;
  std::string generator;
  std::string saved_at_iso;
  std::optional<std::uint64_t> revision;
  std::uint64_t document_byte_length = 0;
  std::uint64_t embedded_file_count = 0;

  // The seven members in their fixed order (revision null when none).
  Json to_json() const;
};

// Pretty JSON: two-space indentation, no trailing newline.
std::string manifest_json_text(const NuboArchiveManifest& manifest);

// One embedded entry of an opened archive.
struct EmbeddedEntryInfo {
  std::string name;
  std::uint64_t size_bytes = 0;  // declared uncompressed size
};

// An open project file with its checked directory. Owns the file handle.
class OpenedProjectArchive {
 public:
  const fs::path& path() const { return path_; }
  const zip::ZipReader& reader() const { return reader_; }
  // Every entry in central-directory order.
  const std::vector<zip::ZipEntry>& entries() const { return entries_; }
  // The embedded entries in central-directory order.
  const std::vector<EmbeddedEntryInfo>& embedded() const { return embedded_; }
  // The entry with exactly this name, or null.
  const zip::ZipEntry* find(std::string_view name) const;

 private:
  friend OpenedProjectArchive open_project_archive(const fs::path& path);
  OpenedProjectArchive(fs::path path, zip::ZipReader reader) : path_(std::move(path)), reader_(std::move(reader)) {}
  fs::path path_;
  zip::ZipReader reader_;
  std::vector<zip::ZipEntry> entries_;
  std::unordered_map<std::string, std::size_t> by_name_;
  std::vector<EmbeddedEntryInfo> embedded_;
};

// A file on disk that becomes an entry.
struct ResolvedEmbeddedFile {
  std::string name;  // archive-relative entry name (already checked)
  fs::path source;   // canonical path
};

// Where carried entries come from and which ones, in copy order.
struct CarryPlan {
  std::optional<fs::path> source;
  std::vector<std::string> names;
};

// The summary of an album document shown by the project library.
struct SummaryFields {
  std::string name;
  std::string bride_name;
  std::string groom_name;
  std::optional<double> page_width_mm;
  std::optional<double> page_height_mm;
  std::uint32_t spreads = 0;
  // What kind of project it is, as the editor opens it: "social" when every
  // spread is a social artboard, "slideshow" when there are no spreads but a
  // slideshow, else "album"; with the counts and frame size of that kind.
  std::string kind = "album";
  std::uint32_t inner_spreads = 0;  // album spreads that are not covers
  std::uint32_t posts = 0;          // social posts (artboards of one post count once)
  std::uint32_t scenes = 0;         // clips of the slideshow
  std::optional<std::uint32_t> frame_width_px;   // first post's slide, or the slideshow's format
  std::optional<std::uint32_t> frame_height_px;

  bool operator==(const SummaryFields&) const = default;
};

// How the finished temporary file is installed at the target.
enum class InstallMode {
  Replace,    // rename over an existing file (saves, backups)
  NoReplace,  // fail with already_exists when a file is there (duplicates, renames, packages)
};

// ----- operations -----

// format "nubo-album", version 1, this app as generator, now as savedAtIso.
NuboArchiveManifest build_archive_manifest(std::uint64_t document_bytes, std::optional<std::uint64_t> revision,
                                           std::uint64_t embedded_count);

// RFC 3339 in UTC with "+00:00" and a 0/3/6/9-digit fraction that holds the time exactly.
std::string format_saved_at_iso(std::int64_t seconds, std::uint32_t nanoseconds);

// Writes the project file through a temporary sibling: manifest, document,
// files from disk (deflated in parallel, streamed in order; stored when they
// deflate past what a reader accepts), carried entries copied raw; then
// flush, fsync, rename, folder sync. A project that the readers would refuse
// for its entry count or its declared total is refused first (file_too_large,
// nothing written). On failure the target is untouched and the temporary is
// removed. Throws CommandError.
void write_project_archive(const fs::path& target, const NuboArchiveManifest& manifest, std::string_view document,
                           const std::vector<ResolvedEmbeddedFile>& files, const CarryPlan& carry,
                           InstallMode install = InstallMode::Replace);

// Opens a project file and checks its directory (entry count, names,
// duplicates, declared total). Throws CommandError.
OpenedProjectArchive open_project_archive(const fs::path& path);

// Reads and checks "manifest.json" (format, version; formatVersion 0 becomes 1).
NuboArchiveManifest read_project_archive(const OpenedProjectArchive& archive);

// The readers' expansion test: an entry of 1 MiB or more whose size divided by
// its compressed size (0 counting as 1) is above 200 is refused. The writer
// stores, rather than deflates, whatever would fail it.
bool exceeds_compression_ratio(std::uint64_t uncompressed, std::uint64_t compressed);

// An entry's uncompressed bytes, at most `cap` of them (sizes and ratio tested
// before anything is decompressed).
std::vector<std::uint8_t> read_archive_entry(const OpenedProjectArchive& archive, std::string_view name,
                                             std::uint64_t cap);
// The same as text ("document.json"), read straight into the string.
std::string read_archive_entry_text(const OpenedProjectArchive& archive, std::string_view name, std::uint64_t cap);
// The same with another code for an entry above its cap (file_too_large when
// the front end reads an embedded entry).
std::vector<std::uint8_t> read_archive_entry(const OpenedProjectArchive& archive, std::string_view name,
                                             std::uint64_t cap, ErrorCode over_cap_code);

// open_project_archive + read_project_archive; the manifest is dropped.
OpenedProjectArchive open_checked_project_archive(const fs::path& path);

// A caller's entry name: safe ("Unsafe archive path {}", path_rejected), not
// the manifest or document and not a folder ("Reserved archive path {}").
void check_archive_entry_name(std::string_view name);
bool is_safe_entry_name(std::string_view name);
// Neither "manifest.json" nor "document.json" nor a folder name.
bool is_embedded_entry_name(std::string_view name);

// The six summary members of an album document and its kind; invalid_argument
// "Document JSON must be an object" / "Document is not valid JSON: {}".
SummaryFields read_document_summary(std::string_view document);

}  // namespace nubo
