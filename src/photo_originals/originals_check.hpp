// The status of the photo originals that an album tracks: unchanged, missing
// or modified, judged from file status alone (no file is opened).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/path_grants.hpp"

namespace nubo {

struct TrackedOriginal {
  std::string asset_id;
  std::string original_path;
  std::optional<std::uint64_t> known_size;  // none: unknown
  std::uint64_t known_modified_ms = 0;      // 0: unknown
};

struct OriginalStatus {
  enum class Kind { Ok, Missing, Modified };
  Kind kind = Kind::Missing;
  std::uint64_t modified_ms = 0;  // meaningful unless missing
  std::uint64_t size = 0;
};

// An original is looked at only where the user could read it: on its resolved
// path, inside a read grant or the application's own folders. Anything else,
// whatever the reason, is "missing", so the answer tells nothing of files the
// user never handed over.
OriginalStatus check_original(const GrantSet& grants, const TrackedOriginal& original);

// {"assetId","originalPath","status","currentLastModifiedMs","fileSizeBytes"}
Json original_status_json(const TrackedOriginal& original, const OriginalStatus& status);

}  // namespace nubo
