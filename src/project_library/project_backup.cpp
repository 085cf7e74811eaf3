/*
 * Manages a fixed number of numbered backups per project, kept in a folder beside the project
 * file. No separate record of them exists: names are built from the project's stem and the slot
 * number, and the file system tells which slots are filled and when. A caller resolves the folder,
 * lists the slots, chooses one and passes its path to write_backup_archive.
 */
#include "project_library/project_backup.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "project_package/project_archive.hpp"

namespace nubo {

Json BackupEntry::to_json() const {
  Json j = Json::object();
  j["path"] = path;
  j["slot"] = slot;
  j["modifiedMs"] = modified_ms;
  j["sizeBytes"] = size_bytes;
  return j;
}

std::string project_file_stem(const fs::path& project) {
  // fail throws; the string return type only lets the lambda stand in a return statement.
  auto reject = [&]() -> std::string {
    fail(ErrorCode::PathRejected, fmt::format("Project has no name: {}", path_text(project)));
  };
  if (!project.has_filename()) return reject();
  std::string name = project.filename().string();
  if (name == "." || name == "..") return reject();
  auto dot = name.rfind('.');
  // Only the last extension is cut: "a.b.nubo" gives "a.b". A leading dot does not count as one,
  // so ".nubo" stays whole.
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  if (stem.empty() || !is_valid_utf8(stem)) return reject();
  return stem;
}

// "Poster" and 2 give "Poster.backup-2.nubo". Backups are found again by this exact name, so
// changing the pattern hides existing ones.
std::string backup_file_name(const std::string& stem, int slot) { return fmt::format("{}.backup-{}.nubo", stem, slot); }

std::optional<fs::path> resolve_backup_folder(const fs::path& project, bool create) {
  fs::path parent = project.parent_path();
  if (parent.empty() || !project.has_filename()) {
    fail(ErrorCode::PathRejected, fmt::format("No parent folder: {}", path_text(project)));
  }
  fs::path folder = parent / kBackupFolderName;
  struct stat st {};
  // lstat examines the entry itself, so a link is refused even when it leads to a folder.
  if (::lstat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return folder;
    if (S_ISLNK(st.st_mode)) {
      fail(ErrorCode::PathRejected, fmt::format("Backup folder is a symbolic link: {}", path_text(folder)));
    }
    fail(ErrorCode::PathRejected, fmt::format("Backup folder path is not a folder: {}", path_text(folder)));
  }
  // Only a missing entry leads on to creation; for any other error the state of the folder is
  // unknown.
  if (errno != ENOENT) throw io_command_error(fmt::format("Cannot inspect {}", path_text(folder)), errno);
  if (!create) return std::nullopt;
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    throw io_command_error(fmt::format("Cannot create {}", path_text(folder)), errno);
  }
  return folder;
}

std::optional<BackupEntry> stat_backup_slot(const fs::path& folder, const std::string& stem, int slot) {
  fs::path path = folder / backup_file_name(stem, slot);
  struct stat st {};
  // Links, folders and entries that cannot be examined count as no backup.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return BackupEntry{path_text(path), static_cast<std::uint32_t>(slot),
                     system_time_to_epoch_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
                     static_cast<std::uint64_t>(st.st_size)};
}

std::vector<BackupEntry> list_backup_slots(const fs::path& folder, const std::string& stem) {
  std::vector<BackupEntry> out;
  for (int slot = 1; slot <= kBackupSlots; ++slot) {
    if (auto e = stat_backup_slot(folder, stem, slot)) out.push_back(*e);
  }
  return out;
}

int choose_backup_slot(const std::vector<BackupEntry>& entries) {
  for (int slot = 1; slot <= kBackupSlots; ++slot) {
    if (std::none_of(entries.begin(), entries.end(), [&](const BackupEntry& e) { return e.slot == static_cast<std::uint32_t>(slot); })) return slot;
  }
  // entries cannot be empty here, because slot 1 would have been free. On equal times the lower
  // slot is taken: times 700, 300 and 300 in slots 1 to 3 select slot 2.
  const BackupEntry* oldest = &entries.front();
  for (const auto& e : entries) {
    if (e.modified_ms < oldest->modified_ms || (e.modified_ms == oldest->modified_ms && e.slot < oldest->slot)) {
      oldest = &e;
    }
  }
  return static_cast<int>(oldest->slot);
}

std::string canonical_document_text(const Json& document) {
  try {
    // nlohmann::json keeps object members in a std::map: ascending byte order of the keys.
    nlohmann::json sorted = document;
    // Compact output with sorted keys, so {"b":1,"a":2} and {"a":2,"b":1} give the same text. The
    // strict handler throws on invalid UTF-8 instead of replacing it.
    return sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const std::exception& e) {
    fail(ErrorCode::Internal, fmt::format("Cannot serialise document: {}", e.what()));
  }
}

void write_backup_archive(const fs::path& backup, const std::string& document_text,
                          std::optional<std::uint64_t> revision, const std::optional<fs::path>& source) {
  constexpr std::uint64_t kLimit = 67'108'864;
  if (document_text.size() > kLimit) {
    fail(ErrorCode::FileTooLarge, fmt::format("Document is {} MB; at most {} MB is allowed",
                                              refused_size_mb(document_text.size()), size_limit_mb(kLimit)));
  }
  // The result is not used; an exception from this call stops the backup before anything is
  // written.
  read_document_summary(document_text);
  CarryPlan carry;
  if (source) {
    OpenedProjectArchive archive = open_checked_project_archive(*source);
    for (const auto& e : archive.embedded()) carry.names.push_back(e.name);
    // carry.source is set only if there are names to copy, so an archive without embedded files
    // gives an empty plan.
    if (!carry.names.empty()) carry.source = *source;
  }
  NuboArchiveManifest manifest = build_archive_manifest(document_text.size(), revision, carry.names.size());
  write_project_archive(backup, manifest, document_text, {}, carry);
}

}  // namespace nubo
