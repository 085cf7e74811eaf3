// Subject masks for export: the photo prepared as an export source at the
// drawing's long edge, its subject cut out, and the cut-out's alpha written as
// an 8-bit grey PNG of exactly the prepared size beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"

namespace nubo {

struct PrepareSubjectMaskRequest {
  std::string original_path;
  std::uint64_t long_edge_px = 0;
  std::string job_id;
};

struct PreparedSubjectMask {
  std::string path;
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
};

Json prepared_subject_mask_json(const PreparedSubjectMask& mask);

// `request.original_path` has passed the caller's path checks and grant.
// Throws CommandError.
PreparedSubjectMask make_subject_mask(const PrepareSubjectMaskRequest& request, const std::filesystem::path& cache_dir,
                                      const std::optional<std::filesystem::path>& helper);

}  // namespace nubo
