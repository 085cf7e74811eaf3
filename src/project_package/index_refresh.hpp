// The hook through which saves and loads refresh the project library.
//
// The project library registers a ProjectIndexRefresher during setup; saves
// and loads call refresh_index_with_warning after they succeed. Without a
// registered refresher the library is left alone and there is no warning.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "core/app_context.hpp"
#include "core/error.hpp"
#include "project_package/project_archive.hpp"

namespace nubo {

struct ProjectIndexRefresher {
  // Refreshes the library entry of `project`; throws CommandError.
  std::function<void(const std::filesystem::path& project, const SummaryFields& summary)> refresh;
};

// The name of the backup folder beside a project ("Sao lưu Nubo").
inline constexpr const char* kBackupFolderName = "Sao l\xC6\xB0u Nubo";

// None when the library was refreshed or left alone (a backup file, or no
// refresher registered); otherwise the refresh's failure, to be answered as
// `indexWarning`.
std::optional<CommandError> refresh_index_with_warning(const AppContext& context, const std::filesystem::path& project,
                                                       const SummaryFields& summary);

// The warning as the answers carry it: null or {"code","message"}.
Json index_warning_json(const std::optional<CommandError>& warning);

}  // namespace nubo
