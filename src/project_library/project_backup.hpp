// Rotating backups of a library project in "Sao lưu Nubo" beside it, and the
// naming rules other project commands share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "project_package/index_refresh.hpp"

namespace nubo {

namespace fs = std::filesystem;

inline constexpr int kBackupSlots = 5;

struct BackupEntry {
  std::string path;
  std::uint32_t slot = 0;
  std::uint64_t modified_ms = 0;
  std::uint64_t size_bytes = 0;
  Json to_json() const;
};

// The file name without its last extension; path_rejected "Project has no name: <path>".
std::string project_file_stem(const fs::path& project);
// "<stem>.backup-<slot>.nubo"
std::string backup_file_name(const std::string& stem, int slot);
// The backup folder, created when asked; none when missing and not created.
std::optional<fs::path> resolve_backup_folder(const fs::path& project, bool create);
std::optional<BackupEntry> stat_backup_slot(const fs::path& folder, const std::string& stem, int slot);
std::vector<BackupEntry> list_backup_slots(const fs::path& folder, const std::string& stem);
int choose_backup_slot(const std::vector<BackupEntry>& entries);

// Compact JSON with the members of every object in ascending byte order.
std::string canonical_document_text(const Json& document);

// Writes one backup package (document checked, entries carried from `source`).
void write_backup_archive(const fs::path& backup, const std::string& document_text,
                          std::optional<std::uint64_t> revision, const std::optional<fs::path>& source);

}  // namespace nubo
