/*
 * Builds a delivery package as a job spread over several calls, and finds the same sub-folders
 * again beside an opened project. Beginning a job makes its folder, writes its record and
 * registers it under a new id; a copy looks the job up by that id and works under the job's own
 * lock; writing the project syncs the copies, saves the archive last and ends the job. Cancelling
 * goes by the lists of files and folders kept in the shared job state. The registry's lock covers
 * only map access, so a long copy holds up its own job and no other.
 */
#include "project_package/package_jobs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "desktop/resources.hpp"
#include "font_scanner/font_scan.hpp"
#include "ota/bundle.hpp"
#include "project_package/package_sweep.hpp"
#include "platform/file_copy.hpp"

namespace nubo {

namespace {

// Keeps ids apart when two jobs begin in the same millisecond: at 5000 they become
// "package-5000-0" and "package-5000-1".
std::atomic<std::uint64_t> g_package_job_counter{0};

// A listing stops quietly at this count, so a larger folder gives a shortened list and no error.
constexpr std::size_t kInspectMaxFiles = 50'000;
// 64 times 2^20 is 67,108,864 bytes; a font of exactly that size still passes, as the test is for
// larger ones.
constexpr std::uint64_t kFontMaxBytes = 64ull << 20;

// The text after the last dot of a file name; none without one, for a name
// whose only dot is its first character, or for a name that is not UTF-8.
std::optional<std::string> name_extension(std::string_view name) {
  if (!is_valid_utf8(name)) return std::nullopt;
  // "a.tar.gz" gives "gz". A trailing dot, as in "name.", gives an empty extension, which is not
  // the same as none.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

bool has_control_char(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080 to U+009F in UTF-8: C2 80 .. C2 9F
    if (c == 0xC2 && i + 1 < s.size()) {
      // The pair is tested because a lone byte from 80 to 9F proves nothing: the letter "ố" is E1
      // BB 91 and must pass.
      auto d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9f) return true;
    }
  }
  return false;
}

// The sub-folder of a kind, made on first use.
fs::path package_folder_path(PackageJobState& job, PackageFolder kind) {
  fs::path folder = job.dir / std::string(package_folder_name(kind));
  // Only folders this job made itself count as present. One that appeared by other means is not in
  // the list, so mkdir fails on it and the copy is refused instead of mixing with foreign files.
  for (const auto& made : job.folders) {
    if (path_equals_exact(made, folder)) return folder;
  }
  if (::mkdir(folder.c_str(), 0777) != 0) throw io_command_error("Cannot create " + path_text(folder), errno);
  // Listed only after mkdir succeeded, so cancelling tries to remove no sub-folder that the job
  // did not make.
  job.folders.push_back(folder);
  return folder;
}

// The canonical source of a copy by kind; throws its refusal.
fs::path resolve_copy_source(FontIndexStore* fonts, const PackageCopyRequest& request) {
  const ExtensionList& exts = package_folder_extensions(request.folder);
  fs::path source = resolve_existing_file(request.source_path, exts);
  // Photos and music stop at the general read check. Fonts go on to stricter tests, because
  // copy_into_package asks no grant for them.
  if (request.folder != PackageFolder::Fonts) {
    check_read_allowed(source);
    return source;
  }
  // Fonts of the system's own folders are on every computer like this one.
  for (const auto& system : system_font_folders()) {
    if (path_starts_with_exact(source, system))
      fail(ErrorCode::PathRejected,
           fmt::format("System fonts are on every computer and are not packaged: {}", path_text(source)));
  }
  // The index entry is what permits a font to be read here, so without an index every font is
  // refused.
  if (!fonts || !fonts->lookup(path_text(source)))
    fail(ErrorCode::PathRejected,
         fmt::format("{} is not in the font library; scan or import it first", path_text(source)));
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) throw cannot_stat_error(path_text(source), errno);
  if (static_cast<std::uint64_t>(st.st_size) > kFontMaxBytes)
    fail(ErrorCode::FileTooLarge, fmt::format("{} is larger than 64 MB", path_text(source)));
  return source;
}

// `name` in the canonical folder `parent` when it is a folder of its own
// there, not a symbolic link (which could lead anywhere, "/" included): the
// path resolves to itself. None otherwise.
std::optional<fs::path> real_subfolder(const fs::path& parent, std::string_view name) {
  // The parent must be canonical already: the comparison below is between whole paths, so a link
  // anywhere in the parent would make a genuine folder look like a foreign one.
  fs::path candidate = parent / std::string(name);
  struct stat st {};
  // lstat looks at the name itself; stat would follow a link and report the folder behind it.
  if (::lstat(candidate.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  char* resolved = ::realpath(candidate.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  bool same = candidate.native() == resolved;
  std::free(resolved);
  if (!same) return std::nullopt;
  return candidate;
}

// Walks the real entries, so the answer carries the spelling the disk holds. With both spellings
// present, the first one listed that is a real folder wins.
std::optional<fs::path> find_package_subfolder(const fs::path& folder, std::string_view nfc, std::string_view nfd) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) throw io_command_error("Cannot list " + path_text(folder), errno);
  std::optional<fs::path> found;
  while (struct dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name != nfc && name != nfd) continue;
    // A file or link under a matching name leaves the result empty and the search goes on, since
    // the other spelling may still be a real folder.
    if ((found = real_subfolder(folder, name))) break;
  }
  ::closedir(dir);
  return found;
}

std::vector<std::string> list_package_files(const fs::path& folder, const ExtensionList& exts) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) throw io_command_error("Cannot list " + path_text(folder), errno);
  std::vector<std::string> files;
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    // The leading dot also rules out ".", ".." and the hidden temporaries of a copy under way.
    if (name.empty() || name[0] == '.' || !is_valid_utf8(name)) continue;
    fs::path path = folder / name;
    struct stat st {};
    // Links are left out even when they lead to a regular file, because lstat reports the link.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!has_allowed_extension(path, exts)) continue;
    files.push_back(path_text(path));
    // The limit applies before sorting, so in an overfull folder the directory's own order decides
    // which files are kept.
    if (files.size() >= kInspectMaxFiles) break;
  }
  ::closedir(dir);
  // readdir promises no order; sorting by bytes makes the answer the same from one call to the
  // next.
  std::sort(files.begin(), files.end());
  return files;
}

// Every copy, then the folders that name them, on stable storage: a package
// reported done (and perhaps carried away on a drive) holds whole files.
void sync_package_files(const PackageJobState& job) {
  auto sync_path = [](const fs::path& p, int flags, const char* context) {
    int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw io_command_error(context + path_text(p), errno);
    // The error is kept in a variable because the close that follows may change errno.
    int err = full_sync_fd(fd);
    ::close(fd);
    if (err) throw io_command_error(context + path_text(p), err);
  };
  for (const auto& file : job.files) sync_path(file, O_RDONLY, "Cannot sync ");
  for (const auto& folder : job.folders) sync_path(folder, O_RDONLY | O_DIRECTORY, "Cannot sync ");
  sync_path(job.dir, O_RDONLY | O_DIRECTORY, "Cannot sync ");
  // The package folder's own name is an entry of its parent, so the parent has to reach the disk
  // as well.
  sync_parent_folder(job.dir);
}

}  // namespace

// The match is exact and case counts: "Fonts" gives none.
std::optional<PackageFolder> package_folder_from_text(std::string_view text) {
  if (text == "originals") return PackageFolder::Originals;
  if (text == "music") return PackageFolder::Music;
  if (text == "fonts") return PackageFolder::Fonts;
  return std::nullopt;
}

std::string_view package_folder_name(PackageFolder kind) {
  switch (kind) {
    // The literal is split before "c" because a hex escape takes every hex digit that follows, and
    // "c" is one.
    case PackageFolder::Originals: return "\xE1\xBA\xA2nh g\xE1\xBB\x91" "c";         // Ảnh gốc
    case PackageFolder::Music: return "Nh\xE1\xBA\xA1" "c";                           // Nhạc
    case PackageFolder::Fonts: return "Ph\xC3\xB4ng ch\xE1\xBB\xAF";                 // Phông chữ
  }
  return {};
}

// Names are compared byte by byte, so both forms are needed: "Nhạc" holds E1 BA A1 for its vowel
// when composed, but 61 CC A3 when decomposed.
std::string_view package_folder_name_nfd(PackageFolder kind) {
  switch (kind) {
    case PackageFolder::Originals: return "A\xCC\x89nh go\xCC\x82\xCC\x81" "c";
    case PackageFolder::Music: return "Nha\xCC\xA3" "c";
    case PackageFolder::Fonts: return "Pho\xCC\x82ng chu\xCC\x9B\xCC\x83";
  }
  return {};
}

// Copying and listing filter by the same lists, so a kind of file that can be packaged is also
// found again on opening. The lists are static, which keeps the returned reference valid.
const ExtensionList& package_folder_extensions(PackageFolder kind) {
  static const ExtensionList originals = {"jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp", "heic", "heif",
                                          "arw", "cr2",  "cr3", "nef", "dng",  "raf",  "orf", "rw2"};
  static const ExtensionList music = {"mp3", "m4a", "aac", "wav", "aif", "aiff", "caf", "flac"};
  static const ExtensionList fonts = {"ttf", "otf", "ttc", "otc"};
  switch (kind) {
    case PackageFolder::Originals: return originals;
    case PackageFolder::Music: return music;
    case PackageFolder::Fonts: return fonts;
  }
  return originals;
}

// ----- registry -----

std::shared_ptr<PackageJob> PackageJobs::lookup(const std::string& id) {
  // The shared pointer keeps the job alive after another call takes it off the map. Callers must
  // therefore test `ended` once they hold the job's lock.
  auto job = jobs_.with([&](auto& map) -> std::shared_ptr<PackageJob> {
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
  });
  if (!job) fail(ErrorCode::NotFound, "No package job " + id);
  return job;
}

// Finding and erasing happen under one lock, so of two simultaneous calls only one receives the
// job and the other gets null. Marking the job as ended is left to the caller.
std::shared_ptr<PackageJob> PackageJobs::remove(const std::string& id) {
  return jobs_.with([&](auto& map) -> std::shared_ptr<PackageJob> {
    auto it = map.find(id);
    if (it == map.end()) return nullptr;
    auto job = it->second;
    map.erase(it);
    return job;
  });
}

void PackageJobs::insert(const std::string& id, std::shared_ptr<PackageJob> job) {
  jobs_.with([&](auto& map) { map[id] = std::move(job); });
}

void validate_package_file_name(std::string_view name) {
  // The order matters: an empty name counts as blank, so front() is never reached for it. The
  // limit is in bytes, so 100 letters "ố" (300 bytes) are too long.
  bool bad = name.size() > 255 || trim_unicode(name).empty() || name.front() == '.' ||
             name.find_first_of("/:\\") != std::string_view::npos || has_control_char(name);
  if (bad)
    fail(ErrorCode::PathRejected,
         fmt::format("Invalid package file name {}: use a plain name without folders", name));
}

std::optional<fs::path> own_program_folder() {
  if (auto bundle = current_app_bundle()) return bundle;
  return locate_resource_folder();
}

void copy_file_no_overwrite(const fs::path& source, const fs::path& destination) {
  struct stat st {};
  // lstat also counts a dangling link as present, which stat would report as a free name.
  auto exists = [&] { return ::lstat(destination.c_str(), &st) == 0; };
  auto already = [&] { fail(ErrorCode::AlreadyExists, path_text(destination) + " already exists"); };
  // This early test only spares a useless copy; the name can still be taken while the copy runs.
  if (exists()) already();
  // The temporary lies in the destination's folder, so the final rename stays within one file
  // system and a half-written file never bears the final name.
  fs::path temp = create_temp_sibling(destination);
  // Writing to disk starts now and overlaps the next copies; the project file
  // is written only once every copy is on stable storage (sync_package_files).
  if (int err = copy_file_with_metadata(source, temp, CopyTarget::CreateNew, CopyDurability::StartWriteback))
    throw io_command_error("Cannot copy " + path_text(source), err);
  if (exists()) {
    ::unlink(temp.c_str());
    already();
  }
  try {
    // This step settles the race for the name, since a file that appeared after the last test
    // makes it fail instead of being replaced.
    rename_no_replace(temp, destination, "Cannot create " + path_text(destination));
  } catch (const CommandError& e) {
    ::unlink(temp.c_str());
    if (e.code() == ErrorCode::AlreadyExists) already();
    throw;
  }
}

// ----- commands -----

PackageBegun begin_package_job(PackageJobs& jobs, GrantSet& grants, std::string_view base_dir,
                               std::string_view folder_name) {
  fs::path base = require_folder(base_dir);
  check_write_allowed(base);
  grants.ensure_path_granted(base, true);
  std::string name = sanitize_file_name(folder_name);
  // Done before the new folder exists, so the sweep deals only with earlier runs.
  sweep_dead_package_runs(jobs.records_folder());
  fs::path created = create_numbered_folder(base, name);
  if (created.empty())
    fail(ErrorCode::AlreadyExists, fmt::format("Too many folders named {} in {}", name, path_text(base)));
  fs::path dir = canonicalize_path(created);
  auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  // A clock set before 1970 counts as 0, which keeps a minus sign out of the id.
  std::string id = fmt::format("package-{}-{}", now_ms < 0 ? 0 : now_ms, g_package_job_counter.fetch_add(1));
  auto job = std::make_shared<PackageJob>(dir);
  // Written before the id is answered, so before any copy can start.
  fs::path record = write_package_record(jobs.records_folder(), id, dir);
  // The path is empty when the record could not be written; removing it later then does nothing.
  job->state.with([&](PackageJobState& s) { s.record = record; });
  try {
    jobs.insert(id, std::move(job));
  } catch (...) {
    // Without a registered job no later call would remove the record, so it goes here.
    remove_package_record(record);
    throw;
  }
  grants.grant_path(dir, true, true);
  return PackageBegun{id, dir};
}

Json copy_into_package(PackageJobs& jobs, GrantSet& grants, FontIndexStore* fonts, const PackageCopyRequest& request) {
  // Fonts skip the grant check because resolve_copy_source accepts them through the font index.
  if (request.folder != PackageFolder::Fonts) {
    fs::path given(validate_absolute_path(request.source_path));
    std::error_code ec;
    fs::path canonical = fs::canonical(given, ec);
    // A path that cannot be made canonical is not refused yet: resolve_copy_source looks again,
    // and a file that is gone ends as "missing".
    if (!ec) grants.ensure_path_granted(canonical, false);
  }
  validate_package_file_name(request.file_name);
  fs::path source;
  try {
    source = resolve_copy_source(fonts, request);
  } catch (const CommandError& e) {
    // Only a missing source becomes a normal answer, so the caller can carry on with the next
    // file. It is given before the job is looked up.
    if (e.code() != ErrorCode::NotFound) throw;
    Json missing = Json::object();
    missing["status"] = "missing";
    return missing;
  }
  if (auto own = own_program_folder(); own && path_starts_with_exact(source, *own))
    fail(ErrorCode::PathRejected,
         fmt::format("{} is part of Nubo Album and is not copied into a package", path_text(source)));
  auto wanted = name_extension(request.file_name);
  auto actual = name_extension(source.filename().string());
  // Case is ignored: "Photo.JPG" may stand for "img.jpg", but "a.png" may not stand for "b.jpg". A
  // missing extension on either side is refused.
  if (!wanted || !actual || font_name_lower(*wanted) != font_name_lower(*actual))
    fail(ErrorCode::PathRejected,
         fmt::format("{} must keep the extension of {}", request.file_name, path_text(source)));

  auto job = jobs.lookup(request.job_id);
  // The lock is held for the whole copy, so cancelling waits and then finds the finished file in
  // the list.
  return job->state.with([&](PackageJobState& state) {
    if (state.ended) fail(ErrorCode::Cancelled, "The package job has ended");
    // Lower-casing makes "A.jpg" and "a.jpg" clash, as they would on a file system that ignores
    // case. The kind is part of the key, so another sub-folder may reuse the name.
    auto key = std::make_pair(request.folder, font_name_lower(request.file_name));
    if (state.copied.count(key)) fail(ErrorCode::AlreadyExists, request.file_name + " is already in the package");
    fs::path folder = package_folder_path(state, request.folder);
    fs::path destination = folder / request.file_name;
    copy_file_no_overwrite(source, destination);
    // Listed before the stat below, so a failure there does not lose track of the file.
    state.files.push_back(destination);
    state.copied.insert(key);
    struct stat st {};
    if (::stat(destination.c_str(), &st) != 0) throw cannot_stat_error(path_text(destination), errno);
    Json out = Json::object();
    out["status"] = "copied";
    out["path"] = path_text(destination);
    out["sizeBytes"] = static_cast<std::uint64_t>(st.st_size);
    out["modifiedMs"] = system_time_to_epoch_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return out;
  });
}

bool cancel_package_job(PackageJobs& jobs, const std::string& id) {
  // Off the registry first, so new calls no longer find the job; `ended` stops those that already
  // hold it. A second cancel gets false.
  auto job = jobs.remove(id);
  if (!job) return false;
  job->state.with([&](PackageJobState& state) {
    state.ended = true;
    // Nothing of the job is being written any more: a copy holds the job's
    // lock for its whole length. The record goes whatever the removal does.
    struct RecordGone {
      const fs::path& record;
      ~RecordGone() { remove_package_record(record); }
    } record_gone{state.record};
    for (const auto& file : state.files) {
      // A file the user has already deleted is no error.
      if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw io_command_error("Cannot remove " + path_text(file), errno);
    }
    // Sub-folders go before the package folder that contains them, because rmdir removes only
    // empty folders. Files added by others thus survive and surface as the error below.
    std::vector<fs::path> folders(state.folders.rbegin(), state.folders.rend());
    folders.push_back(state.dir);
    for (const auto& folder : folders) {
      if (::rmdir(folder.c_str()) != 0 && errno != ENOENT)
        throw io_command_error(fmt::format("The package files were removed but the folder {} could not be (it contains other files)",
                                           path_text(folder)),
                               errno);
    }
  });
  return true;
}

Json inspect_package_beside(GrantSet& grants, std::string_view project_path) {
  fs::path project = resolve_existing_file(project_path, {"nubo"});
  check_read_allowed(project);
  grants.ensure_path_granted(project, false);
  fs::path parent = project.parent_path();
  if (parent.empty() || parent == project) fail(ErrorCode::PathRejected, "No folder: " + path_text(project));

  Json out = Json::object();
  out["originalsDir"] = nullptr;
  const std::pair<PackageFolder, const char*> kinds[] = {
      {PackageFolder::Originals, "originalFiles"}, {PackageFolder::Music, "musicFiles"}, {PackageFolder::Fonts, "fontFiles"}};
  for (auto [kind, key] : kinds) {
    auto folder = find_package_subfolder(parent, package_folder_name(kind), package_folder_name_nfd(kind));
    // A missing sub-folder gives an empty list, so a project without a package around it is a
    // normal case.
    out[key] = folder ? Json(list_package_files(*folder, package_folder_extensions(kind))) : Json::array();
    if (kind == PackageFolder::Originals && folder) out["originalsDir"] = path_text(*folder);
  }
  // Keys in the answer's order: originalsDir first.
  Json ordered = Json::object();
  for (const char* key : {"originalsDir", "originalFiles", "musicFiles", "fontFiles"}) ordered[key] = out[key];
  // Only folders that lie in the project's folder are granted; a sub-folder
  // that is a link would hand the page whatever it points at.
  for (auto [kind, key] : kinds) {
    (void)key;
    // Both spellings are tried, although the listing above used just one of them.
    for (std::string_view name : {package_folder_name(kind), package_folder_name_nfd(kind)}) {
      auto folder = real_subfolder(parent, name);
      if (!folder) continue;
      try {
        check_read_allowed(*folder);
      } catch (const CommandError&) {
        // A folder that may not be read is passed over without failing the whole answer.
        continue;
      }
      grants.grant_path(*folder, true, false);
    }
  }
  return ordered;
}

Json write_packaged_project(PackageJobs& jobs, GrantSet& grants, const PackageWriteRequest& request) {
  fs::path source = resolve_existing_file(request.source_archive_path, {"nubo"});
  check_read_allowed(source);
  grants.ensure_path_granted(source, false);
  validate_package_file_name(request.file_name);
  if (!has_allowed_extension(fs::path(request.file_name), {"nubo"}))
    fail(ErrorCode::PathRejected, request.file_name + " must be a .nubo file name");

  auto job = jobs.lookup(request.job_id);
  // Syncing and saving share one hold of the lock, so no copy can slip in between them and be left
  // unsynced.
  auto [dir, target] = job->state.with([&](PackageJobState& state) {
    if (state.ended) fail(ErrorCode::Cancelled, "The package job has ended");
    fs::path target = state.dir / request.file_name;
    struct stat st {};
    // Tested before the slow sync; the no-replace install below still decides if the name is taken
    // meanwhile.
    if (::lstat(target.c_str(), &st) == 0) fail(ErrorCode::AlreadyExists, path_text(target) + " already exists");
    sync_package_files(state);
    SaveProjectRequest save;
    save.archive_path = path_text(target);
    save.document_json = request.document_json;
    save.keep_embedded = request.keep_embedded;
    save.carry_over = CarryOver{CarryOver::Kind::Archive, path_text(source)};
    save.revision = std::nullopt;
    // Nothing is embedded from disk, so no embedding roots are needed; the
    // file name was checked to be free and is never replaced.
    save_project_archive(target, save, EmbeddingRoots{}, &grants, InstallMode::NoReplace);
    state.files.push_back(target);
    // Set only after the save succeeded; a save that throws leaves the job unended and its record
    // in place.
    state.ended = true;
    remove_package_record(state.record);
    return std::make_pair(state.dir, target);
  });
  // Done after the job's lock is released, so the job's lock and the registry's are never held
  // together.
  jobs.remove(request.job_id);
  grants.grant_path(target, false, true);
  Json out = Json::object();
  out["dir"] = path_text(dir);
  out["projectPath"] = path_text(target);
  return out;
}

}  // namespace nubo
