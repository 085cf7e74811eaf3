/*
 * Compares a photo's size and modification time, taken from a single stat, with the values
 * recorded for it. check_original resolves the path, checks the grant on the resolved path and
 * only then touches the file. original_status_json reports the result, with null for time and size
 * when missing.
 */
#include "photo_originals/originals_check.hpp"

#include <sys/stat.h>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"

namespace nubo {

OriginalStatus check_original(const GrantSet& grants, const TrackedOriginal& original) {
  OriginalStatus missing;
  fs::path resolved;
  try {
    resolved = canonicalize_path(fs::path(validate_absolute_path(original.original_path)));
    grants.ensure_path_granted(resolved, false);
  } catch (const CommandError&) {
    return missing;
  }
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return missing;

  OriginalStatus out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.modified_ms = system_time_to_epoch_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // Unknown values are left out, so with neither known a regular file is Ok. Times must match to
  // the millisecond: 1000 known against 1001 now is Modified.
  bool time_changed = original.known_modified_ms != 0 && original.known_modified_ms != out.modified_ms;
  bool size_changed = original.known_size && *original.known_size != out.size;
  out.kind = time_changed || size_changed ? OriginalStatus::Kind::Modified : OriginalStatus::Kind::Ok;
  return out;
}

Json original_status_json(const TrackedOriginal& original, const OriginalStatus& status) {
  Json out = Json::object();
  out["assetId"] = original.asset_id;
  out["originalPath"] = original.original_path;
  bool missing = status.kind == OriginalStatus::Kind::Missing;
  out["status"] = missing ? "missing" : status.kind == OriginalStatus::Kind::Modified ? "modified" : "ok";
  out["currentLastModifiedMs"] = missing ? Json(nullptr) : Json(status.modified_ms);
  out["fileSizeBytes"] = missing ? Json(nullptr) : Json(status.size);
  return out;
}

}  // namespace nubo
