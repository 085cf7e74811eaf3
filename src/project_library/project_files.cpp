/*
 * Trashes, duplicates and renames project files on disk and keeps the library index in step. Each
 * command first passes check_library_source, whose resolved path then serves both for file access
 * and as the key of the index entry. Duplicate and rename read the source, rewrite its document
 * with the new name and path, and write a new archive that carries the embedded entries over. The
 * index is touched after that file work, so a failed write leaves the library as it was.
 */
#include "project_library/project_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "core/random_id.hpp"
#include "platform/trash.hpp"
#include "project_library/library.hpp"
#include "project_library/project_backup.hpp"
#include "project_package/project_load.hpp"

namespace nubo {

namespace {

const ExtensionList kNubo{"nubo"};

// Any stat failure counts as absent, so a dangling symlink also gives false.
bool exists_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Checks every project command that changes a library project makes first.
fs::path check_library_source(ProjectIndexStore& store, GrantSet& grants, const std::string& path) {
  // Resolved first, so that the grant and the library lookup judge the same path the command then
  // acts on.
  fs::path resolved = resolve_project_for_change(path);
  grants.ensure_path_granted(resolved, true);
  require_library_project(store, resolved);
  return resolved;
}

fs::path project_folder(const fs::path& project) {
  fs::path parent = project.parent_path();
  // A bare `a.nubo` has an empty parent and the root folder is its own parent; neither gives a
  // folder for a sibling file.
  if (parent.empty() || parent == project) fail(ErrorCode::PathRejected, "Project has no parent folder");
  return parent;
}

// The document of a project file written anew at `file_path`, keys sorted: its
// name, the path it lives at (which the front end reads the project's own
// folders beside, such as its fonts) and, for a copy, a new id.
std::string renamed_document(const std::string& text, const std::string& display_name, const fs::path& file_path,
                             const std::optional<std::string>& new_id) {
  JsonParseError err;
  auto doc = parse_json_strict(text, &err);
  // Thrown before anything is written, so a document that does not parse leaves source and
  // destination untouched.
  if (!doc) fail(ErrorCode::CorruptArchive, fmt::format("document.json: {}", err.message));
  if (doc->is_object()) {
    (*doc)["name"] = display_name;
    (*doc)["filePath"] = path_text(file_path);
    // Replaces only a string `id` that is already there; a document without one stays without. A
    // rename passes none and so keeps its id.
    if (new_id) {
      auto it = doc->find("id");
      if (it != doc->end() && it->is_string()) *it = *new_id;
    }
  }
  return canonical_document_text(*doc);
}

// Rewrites `source` at `destination` with the document given, carrying every entry raw.
void write_renamed_copy(const ProjectContents& contents, const fs::path& source, const fs::path& destination,
                        const std::string& document, InstallMode install) {
  // Built anew because the document's size changes with its name and path; revision and generator
  // stay those of the source.
  NuboArchiveManifest manifest = build_archive_manifest(document.size(), contents.manifest.revision,
                                                        contents.embedded_names.size());
  manifest.generator = contents.manifest.generator;
  CarryPlan carry;
  // The plan names `source` rather than holding its bytes, so that file must stay in place until
  // write_project_archive returns.
  if (!contents.embedded_names.empty()) {
    carry.source = source;
    carry.names = contents.embedded_names;
  }
  write_project_archive(destination, manifest, document, {}, carry, install);
}

}  // namespace

// Goes through refresh_index_entry, so registering also sets the last-opened time to now.
ProjectLibraryItem register_library_project(ProjectIndexStore& store, const fs::path& project) {
  ProjectContents contents = read_project_contents(project);
  refresh_index_entry(store, project, contents.summary);
  return find_library_project(store, project);
}

fs::path resolve_project_for_change(const std::string& path) {
  fs::path resolved = resolve_existing_file(path, kNubo);
  check_read_allowed(resolved);
  check_write_allowed(resolved);
  return resolved;
}

void move_project_to_trash(ProjectIndexStore& store, GrantSet& grants, const std::string& path) {
  fs::path project = check_library_source(store, grants, path);
  // File first, entry second: if the move throws, the project is still listed.
  move_paths_to_trash(project);
  forget_library_projects(store, {path_text(project)});
}

void duplicate_project_file(const fs::path& source, const fs::path& destination, const std::string& display_name,
                            const std::optional<std::string>& new_id) {
  ProjectContents contents = read_project_contents(source);
  std::string document = renamed_document(contents.document, display_name, destination, new_id);
  // The name was free a moment ago; a copy never replaces a file that appeared since.
  write_renamed_copy(contents, source, destination, document, InstallMode::NoReplace);
}

ProjectLibraryItem duplicate_project(ProjectIndexStore& store, GrantSet& grants, const std::string& path,
                                     const std::string& new_name) {
  fs::path source = check_library_source(store, grants, path);
  std::string stem = sanitize_file_name(new_name);
  fs::path folder = project_folder(source);
  std::string display = trim_unicode(new_name);
  // A copy is a document of its own, with an id of the form the editor gives.
  std::string id = "doc-" + random_uuid_v4();
  // The first free name of "N.nubo", "N 2.nubo" ... "N 999.nubo". The copy is
  // installed without replacing anything, so a duplicate that took the name in
  // the meantime makes this one move on to the next free name.
  fs::path destination;
  for (int n = 1;; ++n) {
    if (n > 999) fail(ErrorCode::AlreadyExists, fmt::format("No free file name for {} in {}", stem, path_text(folder)));
    fs::path candidate = folder / (n == 1 ? stem + ".nubo" : fmt::format("{} {}.nubo", stem, n));
    // Spares reading the source for a name already taken. With "N.nubo" and "N 2.nubo" present, n
    // = 3 tries "N 3.nubo".
    if (exists_following_links(candidate)) continue;
    check_write_allowed(candidate);
    try {
      duplicate_project_file(source, candidate, display, id);
    } catch (const CommandError& e) {
      // Moves on only when the candidate really was taken after the check above; any other failure
      // ends the command.
      if (e.code() == ErrorCode::AlreadyExists && exists_following_links(candidate)) continue;
      throw;
    }
    destination = candidate;
    break;
  }

  std::optional<std::string> folder_id;
  // A new index entry starts without a folder, so the source's folder is looked up here and given
  // to the copy below.
  for (const auto& item : list_library_projects(store).projects) {
    if (item.entry.path == path_text(source)) folder_id = item.entry.folder_id;
  }
  ProjectLibraryItem item = register_library_project(store, destination);
  if (folder_id) {
    move_projects_to_folder(store, {path_text(destination)}, folder_id);
    // `item` was read before the move and still lacks the folder.
    item = find_library_project(store, destination);
  }
  grants.grant_file(item.entry.path, true);
  return item;
}

namespace {

// Gives each backup the project's new stem and keeps its slot: `A.backup-3.nubo` becomes
// `B.backup-3.nubo`. A CommandError is swallowed because the project itself is already renamed by
// then.
void rename_project_backups(const fs::path& current, const fs::path& renamed) {
  try {
    if (current == renamed || current.parent_path() != renamed.parent_path()) return;
    std::string old_stem = project_file_stem(current), new_stem = project_file_stem(renamed);
    if (old_stem == new_stem) return;
    auto folder = resolve_backup_folder(current, false);
    if (!folder) return;
    for (int slot = 1; slot <= kBackupSlots; ++slot) {
      fs::path from = *folder / backup_file_name(old_stem, slot);
      fs::path to = *folder / backup_file_name(new_stem, slot);
      struct stat st {};
      // lstat looks at the link itself, so symlinks are passed over along with folders and empty
      // slots.
      if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (exists_following_links(to)) continue;
      // Caught per slot, so one backup that cannot be renamed does not stop the rest.
      try {
        rename_no_replace(from, to, "Cannot rename backup");
      } catch (const CommandError&) {
      }
    }
  } catch (const CommandError&) {
    // Backups that cannot follow keep their old names.
  }
}

// Edits the existing entry in place, which keeps its thumbnail, folder and last-opened time.
// Registering alone would append a fresh entry and leave the old path listed.
void move_library_entry(ProjectIndexStore& store, const fs::path& renamed, const std::string& current_text,
                        const std::string& display_name) {
  struct stat st {};
  if (::stat(renamed.c_str(), &st) != 0) throw io_command_error(fmt::format("Cannot stat {}", path_text(renamed)), errno);
  std::string new_text = path_text(renamed);
  store.locked([&] {
    ProjectIndexFile index = store.read_index();
    // Drops a stale entry at the target path, which would otherwise share its path with the
    // renamed one. When the path does not change, the project's own entry is spared.
    std::erase_if(index.projects,
                  [&](const ProjectIndexEntry& e) { return e.path == new_text && e.path != current_text; });
    for (auto& e : index.projects) {
      if (e.path != current_text) continue;
      e.path = new_text;
      e.name = display_name;
      e.modified_ms = system_time_to_epoch_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
      e.file_size_bytes = static_cast<std::uint64_t>(st.st_size);
      break;
    }
    store.write_index(index);
  });
}

}  // namespace

ProjectLibraryItem rename_project(ProjectIndexStore& store, GrantSet& grants, const std::string& path,
                                  const std::string& new_name) {
  fs::path current = check_library_source(store, grants, path);
  std::string stem = sanitize_file_name(new_name);
  fs::path renamed = project_folder(current) / (stem + ".nubo");
  check_write_allowed(renamed);
  bool same_file = false;
  if (exists_following_links(renamed)) {
    // An existing target is allowed when it is the project itself, as when the new name gives the
    // same file stem. If realpath fails, same_file stays false and the rename is refused.
    char* r = ::realpath(renamed.c_str(), nullptr);
    if (r) {
      same_file = path_equals_exact(fs::path(r), current);
      std::free(r);
    }
    if (!same_file) {
      fail(ErrorCode::AlreadyExists, fmt::format("A project named {} already exists", path_text(renamed)));
    }
  }
  std::string display = trim_unicode(new_name);
  ProjectContents contents = read_project_contents(current);
  std::string document = renamed_document(contents.document, display, same_file ? current : renamed, std::nullopt);
  write_renamed_copy(contents, current, renamed, document, same_file ? InstallMode::Replace : InstallMode::NoReplace);
  // The old file goes only after the new one is installed, so a failure here leaves two copies
  // rather than none, with the index still naming the old path.
  if (!same_file && ::unlink(current.c_str()) != 0) {
    throw io_command_error(
        fmt::format("Renamed copy was written to {} but the old file could not be removed", path_text(renamed)), errno);
  }
  fs::path canonical;
  {
    // realpath needs an existing file, so this waits for the install.
    char* r = ::realpath(renamed.c_str(), nullptr);
    if (!r) throw io_command_error(fmt::format("Cannot resolve {}", path_text(renamed)), errno);
    canonical = r;
    std::free(r);
  }
  if (!same_file) rename_project_backups(current, canonical);
  // Must come before registering, which finds the entry by its new path and refreshes the other
  // fields from the file.
  move_library_entry(store, canonical, path_text(current), display);
  ProjectLibraryItem item = register_library_project(store, canonical);
  grants.grant_file(item.entry.path, true);
  return item;
}

}  // namespace nubo
