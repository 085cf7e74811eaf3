// Saving a project: the request, its checks and the write of the project file.
// `save_project_archive` is shared with the writing of delivery packages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_paths.hpp"
#include "core/dispatcher.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "project_package/project_archive.hpp"

namespace nubo {

struct EmbeddedArchiveFile {
  std::string archive_rel_path;
  std::string source_disk_path;
};

struct CarryOver {
  enum class Kind { None, Target, Archive };
  Kind kind = Kind::Target;
  std::string path;  // Archive only
};

struct SaveProjectRequest {
  std::string archive_path;
  std::string document_json;
  std::vector<EmbeddedArchiveFile> embedded_files;
  std::vector<std::string> keep_embedded;
  std::vector<std::string> remove_embedded;
  CarryOver carry_over;
  std::optional<std::uint64_t> revision;
};

// Reads the command's `request` argument strictly (unknown keys, missing keys
// and wrong types are refused with ArgumentRejection before anything else).
SaveProjectRequest parse_save_request(const Call& call, std::string_view key = "request");
// The same for a request object given directly (`what` names it in rejections).
SaveProjectRequest parse_save_request_json(const Json& value, std::string_view what);

// The folders files may be embedded from when they lie inside the app's own folders.
struct EmbeddingRoots {
  fs::path data_dir;
  fs::path cache_dir;
  std::vector<fs::path> allowed;  // data user-assets, user-templates, fonts; cache generated

  static EmbeddingRoots from(const AppDirs& dirs);
};

// The 24 extensions a file to embed may have, in message order.
const ExtensionList& embeddable_extensions();

struct SaveOutcome {
  std::string archive_path;
  std::uint64_t bytes_written = 0;
  std::string saved_at_iso;
  std::uint64_t modified_ms = 0;
  std::optional<std::uint64_t> revision;
  std::uint32_t format_version = kProjectFormatVersion;
  std::vector<std::string> embedded_entries;
  SummaryFields summary;

  // The SaveProjectResult object with the given `indexWarning`.
  Json to_json(const Json& index_warning) const;
};

// Checks the request and writes the project file to `destination` (as
// check_write_destination answered it). Files to embed from outside the app's
// folders, and an "archive" carry-over source, must be covered by `grants`
// (read) when `grants` is given. Touches neither grants nor the library.
SaveOutcome save_project_archive(const fs::path& destination, const SaveProjectRequest& request,
                                 const EmbeddingRoots& roots, const GrantSet* grants,
                                 InstallMode install = InstallMode::Replace);

}  // namespace nubo
