// Turning picked or dropped files and folders into the flat list of photo
// files an import takes.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/path_grants.hpp"

namespace nubo {

struct ExpandedPhotoPaths {
  std::vector<std::string> files;  // path bytes
  std::uint64_t skipped_count = 0;
};

inline constexpr std::size_t kMaxChosenPaths = 20000;
inline constexpr std::size_t kMaxExpandedFiles = 20000;
inline constexpr std::size_t kMaxWalkedEntries = 200000;
inline constexpr int kMaxWalkDepth = 32;

// Throws CommandError; no partial list on failure.
ExpandedPhotoPaths expand_photo_paths(const GrantSet& grants, const std::vector<std::string>& paths);

Json expanded_photo_paths_json(const ExpandedPhotoPaths& result);

}  // namespace nubo
