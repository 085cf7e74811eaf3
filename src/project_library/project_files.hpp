// Library commands that act on project files themselves: register, Trash,
// duplicate, rename.
#pragma once

#include <string>

#include "core/path_grants.hpp"
#include "project_library/project_index.hpp"

namespace nubo {

// Reads the project, refreshes its entry and answers its item.
ProjectLibraryItem register_library_project(ProjectIndexStore& store, const fs::path& project);

// An existing project file that may be read and changed (resolved path).
fs::path resolve_project_for_change(const std::string& path);

void move_project_to_trash(ProjectIndexStore& store, GrantSet& grants, const std::string& path);
ProjectLibraryItem duplicate_project(ProjectIndexStore& store, GrantSet& grants, const std::string& path,
                                     const std::string& new_name);
ProjectLibraryItem rename_project(ProjectIndexStore& store, GrantSet& grants, const std::string& path,
                                  const std::string& new_name);

// Writes a copy of `source` at `destination` with a new name, the document
// pointing at `destination`, and a new id when given.
void duplicate_project_file(const fs::path& source, const fs::path& destination, const std::string& display_name,
                            const std::optional<std::string>& new_id);

}  // namespace nubo
