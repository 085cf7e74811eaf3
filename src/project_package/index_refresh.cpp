/*
 * Runs the registered library refresh for a project just saved or loaded and turns its failure
 * into a warning value.
 */
#include "project_package/index_refresh.hpp"

namespace nubo {

std::optional<CommandError> refresh_index_with_warning(const AppContext& context, const std::filesystem::path& project,
                                                       const SummaryFields& summary) {
  // Backups never enter the library.
  if (project.parent_path().filename() == kBackupFolderName) return std::nullopt;
  auto refresher = context.try_state<ProjectIndexRefresher>();
  if (!refresher || !refresher->refresh) return std::nullopt;
  try {
    refresher->refresh(project, summary);
  } catch (const CommandError& e) {
    // Returned rather than thrown, because the project file itself has already been written or
    // read by now.
    return e;
  } catch (const std::exception& ex) {
    return CommandError(ErrorCode::Internal, ex.what());
  }
  return std::nullopt;
}

Json index_warning_json(const std::optional<CommandError>& warning) {
  return warning ? Json(warning->to_json()) : Json(nullptr);
}

}  // namespace nubo
