// Project files the system asks us to open, and paths dropped on the window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.hpp"
#include "core/path_grants.hpp"

namespace nubo {

// A file URL of a local .nubo file as a path text; nothing for anything else.
std::optional<std::string> opened_url_to_project_path(std::string_view url);

// One open request: grants the project files writable, queues them and sends
// "app:open-files" {"paths"}. Other URLs are dropped silently.
void handle_open_request(AppContext& ctx, const std::vector<std::string>& urls);

// Grants dropped paths: folders read-only, regular files (writable when .nubo).
// Paths that cannot be resolved or lie in protected places are skipped.
void grant_dropped_paths(GrantSet& grants, const std::vector<std::string>& paths);

// Paths of the file URLs of a text/uri-list drop (non-local ones left out).
std::vector<std::string> local_paths_from_uris(const std::vector<std::string>& uris);

}  // namespace nubo
