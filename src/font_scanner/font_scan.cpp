/*
 * Turns a list of font folders into a sorted JSON list of faces, analysing only files that changed
 * since the last scan. find_font_files walks the roots into candidates; scan_fonts takes unchanged
 * ones from the index on disk, analyses the rest in parallel, rewrites the index if needed,
 * replaces the store's known paths and then drops hidden and repeated faces. The results vector
 * runs parallel to the candidates, so one position means the same file in both. The order of the
 * roots matters, because the first root that reaches a file decides its source.
 */
#include "font_scanner/font_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <unordered_set>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "core/task_runtime.hpp"
#include "font_scanner/font_analysis.hpp"
#include "font_scanner/font_files.hpp"

namespace nubo {

namespace {

// HOME when set and not empty, else the account's home folder.
std::optional<fs::path> scan_home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    // pw_dir points into buf, so the path has to copy it before buf goes.
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

// The CPUs this process may run on (a taskset or a container's limit counts).
std::size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 0;  // one thread per core
}

// Collects candidates across all roots. seen spans them, so a file reached twice is listed once,
// with the source of the root that came first.
struct Walk {
  std::size_t limit;
  std::vector<FontCandidate> out;
  std::unordered_set<std::string> seen;

  bool full() const { return out.size() >= limit; }

  // The root counts as depth 1; folders at depth kFontScanDepth are still read, their subfolders
  // are not. Links are skipped, so they cannot lead the walk in a circle. Each level keeps its
  // directory open while it goes deeper.
  void folder(const std::string& dir, int depth, FontSource source) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    auto join = [&](std::string_view name) { return dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name); };
    while (!full()) {
      dirent* e = ::readdir(d);
      if (!e) break;
      std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      unsigned char type = e->d_type;
      struct stat st {};
      bool have_stat = false;
      // Some file systems leave d_type unset. DT_LNK then stands for anything that is neither
      // folder nor regular file, as all of those are skipped.
      if (type == DT_UNKNOWN) {
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        have_stat = true;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      if (type == DT_DIR) {
        if (depth < kFontScanDepth) folder(join(name), depth + 1, source);
        continue;
      }
      // The folder branch comes first, so a leading dot hides files but not folders.
      if (type != DT_REG || name.front() == '.' || !is_valid_utf8(name)) continue;
      if (!has_allowed_extension(fs::path(std::string(name)), font_file_extensions())) continue;
      if (!have_stat && ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxFontFileBytes) continue;
      std::string path = join(name);
      // Folder names are not checked for UTF-8: path keeps the raw bytes for opening the file,
      // text is what the index, the store and the answer use.
      std::string text = utf8_lossy(path);
      if (!seen.insert(text).second) continue;
      FontCandidate c;
      c.path = std::move(path);
      c.text = std::move(text);
      c.modified_ms = system_time_to_epoch_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
      c.size_bytes = static_cast<std::uint64_t>(st.st_size);
      c.source = source;
      out.push_back(std::move(c));
    }
    ::closedir(d);
  }
};

// One read buffer per analysing thread, reused from file to file (no clearing,
// no fresh pages for every font).
FontReadBuffer& worker_buffer() {
  thread_local FontReadBuffer buffer;
  return buffer;
}

// The default state means the file gave no usable face: ok is false and faces is empty, so later
// loops over faces need no check.
struct Analysed {
  bool ok = false;
  bool reused = false;
  std::vector<FontFaceInfo> faces;
};

}  // namespace

const char* font_source_text(FontSource source) {
  switch (source) {
    case FontSource::Custom: return "custom";
    case FontSource::Extra: return "extra";
    case FontSource::User: return "user";
    case FontSource::System: return "system";
  }
  return "system";
}

const std::vector<fs::path>& system_font_folders() {
  static const std::vector<fs::path> folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
  return folders;
}

std::vector<fs::path> user_font_folders() {
  auto home = scan_home_folder();
  std::vector<fs::path> out;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and the home folder's default takes
  // its place.
  if (xdg && xdg[0] == '/') out.push_back(fs::path(xdg) / "fonts");
  else if (home) out.push_back(*home / ".local" / "share" / "fonts");
  if (home) out.push_back(*home / ".fonts");
  return out;
}

std::vector<FontScanRoot> font_scan_roots(const AppDirs& dirs, const std::vector<fs::path>& extra_folders) {
  std::vector<FontScanRoot> roots;
  // A file in an extra folder that the system roots already reached stays marked System. The
  // candidate limit also cuts from the end of this list.
  roots.push_back({dirs.data_dir / "fonts", FontSource::Custom});
  for (const auto& f : system_font_folders()) roots.push_back({f, FontSource::System});
  for (const auto& f : user_font_folders()) roots.push_back({f, FontSource::User});
  for (const auto& f : extra_folders) roots.push_back({f, FontSource::Extra});
  return roots;
}

std::vector<fs::path> check_extra_font_folders(const std::vector<std::string>& texts, const GrantSet& grants) {
  std::vector<fs::path> out;
  for (const auto& text : texts) {
    std::string trimmed = trim_unicode(text);
    if (trimmed.empty()) continue;
    fs::path folder = require_folder(trimmed);
    check_read_allowed(folder);
    grants.ensure_path_granted(folder, false);
    out.push_back(std::move(folder));
  }
  return out;
}

std::vector<FontCandidate> find_font_files(const std::vector<FontScanRoot>& roots, std::size_t limit) {
  Walk walk{limit, {}, {}};
  for (const auto& root : roots) {
    if (walk.full()) break;
    // Resolving the root gives overlapping roots the same path texts, which Walk::seen relies on.
    // A root that does not exist is skipped.
    char* resolved = ::realpath(root.folder.c_str(), nullptr);
    if (!resolved) continue;
    std::string canonical(resolved);
    std::free(resolved);
    walk.folder(canonical, 1, root.source);
  }
  return std::move(walk.out);
}

Json scanned_font_face_json(const FontFaceInfo& face, const std::string& file_path, FontSource source) {
  Json j = font_face_json(face);
  j["filePath"] = file_path;
  j["source"] = font_source_text(source);
  return j;
}

Json scan_fonts(FontIndexStore& store, const std::vector<FontScanRoot>& roots, FontScanStats* stats) {
  std::vector<FontCandidate> candidates = find_font_files(roots);

  // The index on disk, read at every scan; a damaged or foreign one counts as empty.
  FontReadBuffer old_bytes;
  FontFileSlice old_file = read_font_file_into(store.index_path(), old_bytes, kMaxFontIndexBytes);
  // A view into old_bytes, which must stay untouched until the new text is compared with it.
  std::string_view old_text;
  if (!old_file.error && !old_file.too_large && old_file.size) {
    old_text = std::string_view(reinterpret_cast<const char*>(old_bytes.data()), old_file.size);
  }
  bool old_valid = false;
  FontIndexFiles old_index;
  if (auto parsed = parse_font_index(old_text)) {
    old_index = std::move(*parsed);
    old_valid = true;
  }

  // Reveals removed files later: with 10 old entries and 9 files left, all reused, 9 != 10 forces
  // a rewrite. This works because candidate texts are unique, so no entry is reused twice.
  const std::size_t old_count = old_index.size();
  std::vector<Analysed> results(candidates.size());
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto it = old_index.find(candidates[i].text);
    if (it != old_index.end() && it->second.modified_ms == candidates[i].modified_ms &&
        it->second.size_bytes == candidates[i].size_bytes) {
      results[i] = {true, true, std::move(it->second.faces)};
    } else {
      to_read.push_back(i);
    }
  }
  parallel_for(
      to_read.size(),
      [&](std::size_t k) {
        // Each task writes only its own element of a vector that is not resized meanwhile, so no
        // lock is needed. An early return leaves that element not ok.
        std::size_t i = to_read[k];
        FontReadBuffer& buffer = worker_buffer();
        FontFileSlice file = read_font_file_into(candidates[i].path, buffer);
        if (file.error || file.too_large) return;
        FontAnalysis a = analyze_font_bytes(std::span<const std::uint8_t>(buffer.data(), file.size));
        if (a.ok()) results[i] = {true, false, std::move(a.faces)};
      },
      usable_cpus());
  worker_buffer() = {};  // the calling thread lives on in the pool

  // The new index: exactly the files analysed or reused now.
  std::unordered_set<std::string> known;
  FontScanStats counts;
  counts.candidates = candidates.size();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!results[i].ok) {
      // A dropped file is not put in the index, so the next scan tries it again.
      ++counts.dropped;
      continue;
    }
    ++(results[i].reused ? counts.reused : counts.analysed);
    known.insert(candidates[i].text);
  }
  // The cache is rewritten when it changed (every old entry taken as it was
  // means no change); an unwritable cache folder only costs the next scan time.
  // It never grows past what the next scan reads back: the largest records
  // are left out then, and their files analysed again next time (they stay
  // in this answer and among the known paths).
  if (!old_valid || counts.analysed != 0 || counts.reused != old_count) {
    std::vector<std::pair<std::string, IndexedFontFile>> index;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (!results[i].ok) continue;
      index.emplace_back(candidates[i].text,
                         IndexedFontFile{candidates[i].modified_ms, candidates[i].size_bytes, results[i].faces});
    }
    std::string text = serialize_font_index(index);
    // A file left out of the index for its size is analysed at every scan, so the counts ask for a
    // rewrite though the text can be the same.
    if (text != old_text) {
      try {
        atomic_write_file(store.index_path(), text);
        counts.index_written = true;
      } catch (const CommandError&) {
      }
    }
  }
  // Replaces rather than adds, even if the index could not be written, so a file that vanished or
  // became unusable is no longer known.
  store.replace_known_paths(std::move(known));

  // Faces with their source; hidden families stay in the index only.
  struct Item {
    // Points into results and candidates, so neither may change from here on.
    const FontFaceInfo* face;
    const FontCandidate* file;
    FontFaceSortKey key;
  };
  std::vector<Item> items;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    for (const auto& face : results[i].faces) {
      if (!face.family.empty() && face.family.front() == '.') continue;
      items.push_back({&face, &candidates[i], font_face_sort_key(face)});
    }
  }
  // Stable, so faces of one file keep their order and the first of two with the same names wins
  // below.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.file->source != b.file->source) return a.file->source < b.file->source;
    return a.file->text < b.file->text;
  });
  // One face per family and style: the app's own fonts hide the others, and
  // within a source the file whose path sorts first wins.
  std::set<std::pair<std::string, std::string>> kept_names;
  std::vector<Item> kept;
  for (auto& item : items) {
    if (kept_names.emplace(item.key.family, item.key.style).second) kept.push_back(std::move(item));
  }
  // Has to come after the duplicates are gone, as it breaks up the order by source that picked the
  // winners.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Item& a, const Item& b) { return font_face_key_before(a.key, b.key); });
  Json out = Json::array();
  for (const auto& item : kept) out.push_back(scanned_font_face_json(*item.face, item.file->text, item.file->source));
  if (stats) *stats = counts;
  return out;
}

}  // namespace nubo
