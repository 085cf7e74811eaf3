// Template archives (".nubo-tpl"): one user template packed as a ZIP file with
// "meta.json", "template.json" and the template's image files, and the import
// of such an archive, which treats it as untrusted input.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "user_library/user_templates.hpp"

namespace nubo {

inline constexpr std::uint64_t kArchiveMaxEntries = 512;
inline constexpr std::uint64_t kArchiveTotalBudget = 536'870'912;  // 512 MiB
inline constexpr std::uint64_t kArchiveMetaLimit = 262'144;        // 256 KiB
inline constexpr std::uint64_t kArchiveRatioFloor = 1'048'576;     // ratio test from 1 MiB on
inline constexpr std::uint64_t kArchiveMaxRatio = 200;

// file_too_large "Archive entry <name> exceeds size limit" above `limit`;
// decode_failed "... exceeds safe compression ratio" for 1 MiB or more at 201:1 or more.
void check_archive_entry_size(const std::string& name, std::uint64_t uncompressed, std::uint64_t compressed,
                              std::uint64_t limit);
// decode_failed "Cannot read archive entry <index>: <reason>"
CommandError archive_entry_read_error(std::uint64_t index, const std::string& reason);
// The checks of an archive's template document against its page mode.
void check_template_document(TemplatePageMode mode, const Json& document);

// Packs a stored template into an archive at `archive_path` (checked as a
// write destination); answers the path written and its size.
std::pair<fs::path, std::uint64_t> write_template_archive(UserTemplateStore& store, const std::string& id,
                                                          const std::string& archive_path);
// Adds the template of an archive as a new template; answers the stored entry.
UserTemplateEntry read_template_archive(UserTemplateStore& store, const std::string& archive_path);

}  // namespace nubo
