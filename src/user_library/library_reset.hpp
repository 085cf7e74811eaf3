// Moving an unreadable library index aside so that its library starts again empty.
#pragma once

#include <string>

#include "user_library/user_assets.hpp"
#include "user_library/user_templates.hpp"

namespace nubo {

// "index.json" -> "index.corrupt-<ms>.json" beside it.
fs::path corrupt_index_backup_path(const fs::path& index_path, std::uint64_t now_ms);

// Renames a corrupt index to its backup name and answers that path; a readable
// (or absent) index is refused with "The <label> is readable; nothing to reset",
// other read failures are passed on.

fs::path reset_template_index(UserTemplateStore& store);
fs::path reset_asset_index(UserAssetStore& store);

}  // namespace nubo
