/*
 * Serves two commands on font files: one returns the bytes of a font the store already knows, the
 * other copies fonts into the app's folder and registers them. An import runs in stages: access
 * checks for the whole list, then reading and analysis into memory, then copying. A bad file
 * therefore stops the import before the folder is touched. Once copying starts nothing is rolled
 * back: copies made before a failure stay on disk and stay known.
 */
#include "font_scanner/font_library.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "font_scanner/font_analysis.hpp"
#include "font_scanner/font_files.hpp"
#include "font_scanner/font_scan.hpp"

namespace nubo {

namespace {

// Kept from the reading pass to the copying pass, so the bytes copied are the bytes analysed, even
// if the source file changes in between.
struct ImportSource {
  fs::path path;
  std::vector<std::uint8_t> bytes;
  std::vector<FontFaceInfo> faces;
};

// What stands at a candidate destination.
enum class Slot { Free, Same, Taken };

Slot inspect_slot(const fs::path& dest, const std::vector<std::uint8_t>& bytes) {
  // The new content's size is the cap: a longer file comes back as too_large and is settled
  // without comparing bytes.
  FontFileRead existing = read_font_file_bytes(dest, bytes.size());
  if (existing.error == ENOENT) return Slot::Free;
  // A link, a folder or a special file never receives a copy.
  if (existing.error == ELOOP || existing.error == EISDIR || existing.error == ENXIO) return Slot::Taken;
  if (existing.error) throw io_command_error("Cannot read " + path_text(dest), existing.error);
  return !existing.too_large && existing.bytes == bytes ? Slot::Same : Slot::Taken;
}

// The copy of a font in the fonts folder: "{stem}.{ext}", else "{stem} {n}.{ext}"
// for n = 2 .. 999; a name holding the same bytes is reused. The copy is moved
// in without replacing, so a file that another import put there meanwhile stays.
fs::path place_copy(const fs::path& folder, const std::string& stem, const std::string& ext,
                    const std::vector<std::uint8_t>& bytes) {
  std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (int n = 1; n <= 999; ++n) {
    fs::path dest = folder / (n == 1 ? fmt::format("{}.{}", stem, ext) : fmt::format("{} {}.{}", stem, n, ext));
    Slot slot = inspect_slot(dest, bytes);
    if (slot == Slot::Same) return dest;
    if (slot == Slot::Taken) continue;
    // The content is complete under a temporary name before it gets the final one, so dest does
    // not show a half-written font.
    fs::path temp = create_temp_sibling(dest);
    atomic_write_file(temp, content);
    try {
      rename_no_replace(temp, dest, "Cannot create " + path_text(dest));
    } catch (const CommandError& e) {
      ::unlink(temp.c_str());
      // Another import took the name after inspect_slot saw it free. Its file is reused if the
      // bytes match, otherwise the next number is tried; other errors go up, with the temp file
      // already unlinked.
      if (e.code() != ErrorCode::AlreadyExists) throw;
      if (inspect_slot(dest, bytes) == Slot::Same) return dest;
      continue;
    }
    sync_parent_folder(dest);
    return dest;
  }
  fail(ErrorCode::AlreadyExists, "Too many fonts named " + stem);
}

}  // namespace

std::vector<std::uint8_t> read_library_font(FontIndexStore& store, const std::string& path) {
  fs::path canonical = resolve_existing_file(path, font_file_extensions());
  std::string shown = path_text(canonical);
  // The lookup uses the resolved path, not the text the caller sent.
  if (!store.lookup(shown)) {
    fail(ErrorCode::PathRejected, shown + " is not in the font library; scan or import it first");
  }
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) throw cannot_stat_error(shown, errno);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFontFileBytes) fail_invalid("Font file is larger than 64 MB");
  FontFileRead file = read_font_file_bytes(canonical);
  if (file.error) throw io_command_error("Cannot read " + shown, file.error);
  // Catches a file that grew after the stat above.
  if (file.too_large) fail_invalid("Font file is larger than 64 MB");
  return std::move(file.bytes);
}

Json import_font_files(FontIndexStore& store, const AppDirs& dirs, const GrantSet& grants,
                       const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    fs::path canonical = resolve_existing_file(p, font_file_extensions());
    check_read_allowed(canonical);
    grants.ensure_path_granted(canonical, false);
  }
  if (paths.empty() || paths.size() > kMaxFontImportPaths) {
    fail_invalid(fmt::format("paths must contain 1-{} font files", kMaxFontImportPaths));
  }

  std::vector<ImportSource> sources;
  std::uint64_t held = 0;
  for (const auto& p : paths) {
    ImportSource s;
    s.path = resolve_existing_file(p, font_file_extensions());
    check_read_allowed(s.path);
    std::string shown = path_text(s.path);
    FontFileRead file = read_font_file_bytes(s.path);
    if (file.error) throw io_command_error("Cannot read " + shown, file.error);
    if (file.too_large) fail_invalid(shown + " is larger than 64 MB");
    // Sixteen files of 64 MiB make exactly 1 GiB and pass; one byte more fails. The current file
    // is already in memory when the sum is tested.
    held += file.bytes.size();
    // 500 files of 64 MB would be 32 GB in memory: one import holds at most 1 GiB.
    if (held > kMaxFontImportBytes) {
      fail(ErrorCode::FileTooLarge, "The fonts of one import are larger than 1024 MB together; import fewer at a time");
    }
    FontAnalysis analysis = analyze_font_bytes(file.bytes);
    if (!analysis.ok()) fail(ErrorCode::DecodeFailed, fmt::format("{} is not a usable font: {}", shown, analysis.error));
    s.bytes = std::move(file.bytes);
    s.faces = std::move(analysis.faces);
    sources.push_back(std::move(s));
  }

  fs::path folder = dirs.data_dir / "fonts";
  std::error_code ec;
  fs::create_directories(folder, ec);
  Json out = Json::array();
  for (const auto& s : sources) {
    std::string name = s.path.filename().native();
    auto dot = name.rfind('.');
    // Only the last dot splits: "A.v2.ttf" gives "A.v2". A name whose only dot comes first stays
    // whole.
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    if (stem.empty() || !is_valid_utf8(stem)) fail(ErrorCode::PathRejected, "No file name: " + path_text(s.path));
    stem = sanitize_file_name(stem);
    auto ext = path_extension(s.path);
    std::string extension = ext && !ext->empty() && is_valid_utf8(*ext) ? ascii_lower(*ext) : "ttf";

    fs::path dest = place_copy(folder, stem, extension, s.bytes);
    std::string dest_text = path_text(dest);
    store.add_known_path(dest_text);
    // Lists every face of the file, including those scan_fonts would leave out as hidden or as
    // repeats of a family and style.
    for (const auto& face : s.faces) out.push_back(scanned_font_face_json(face, dest_text, FontSource::Custom));
  }
  return out;
}

}  // namespace nubo
