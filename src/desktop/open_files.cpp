/*
 * Turns file URLs into local paths for two uses, open requests and drops, through one shared
 * conversion. Open requests then narrow the result to absolute .nubo paths, while drops keep any
 * local file or folder. Access is recorded in the grant set.
 */
#include "desktop/open_files.hpp"

#include <sys/stat.h>

#include <glib.h>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/path_safety.hpp"
#include "desktop/desktop_state.hpp"

namespace nubo {

namespace {

std::optional<std::string> file_url_to_path(std::string_view url) {
  std::string u(url);
  gchar* scheme = g_uri_parse_scheme(u.c_str());
  bool is_file = scheme && g_ascii_strcasecmp(scheme, "file") == 0;
  g_free(scheme);
  if (!is_file) return std::nullopt;
  GError* error = nullptr;
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(u.c_str(), &host, &error);
  bool remote = host && g_ascii_strcasecmp(host, "localhost") != 0;
  g_free(host);
  if (!path || remote) {
    // A failed conversion leaves path null and error set, a remote host the reverse; both calls
    // accept null.
    g_free(path);
    g_clear_error(&error);
    return std::nullopt;
  }
  std::string out = path_text(fs::path(path));  // invalid UTF-8 replaced
  g_free(path);
  return out;
}

}  // namespace

std::optional<std::string> opened_url_to_project_path(std::string_view url) {
  auto path = file_url_to_path(url);
  if (!path) return std::nullopt;
  try {
    validate_absolute_path(*path);
  } catch (const CommandError&) {
    return std::nullopt;
  }
  if (!has_allowed_extension(fs::path(*path), {"nubo"})) return std::nullopt;
  return path;
}

void handle_open_request(AppContext& ctx, const std::vector<std::string>& urls) {
  std::vector<std::string> kept;
  for (const auto& url : urls) {
    if (auto p = opened_url_to_project_path(url)) kept.push_back(std::move(*p));
  }
  // Granting comes before queueing and the event, so a listener acting on the event at once finds
  // the files already granted.
  if (auto grants = ctx.try_state<GrantSet>()) {
    for (const auto& p : kept) grants->grant_file(p, true);
  }
  if (kept.empty()) return;
  if (auto pending = ctx.try_state<PendingOpenFiles>()) {
    try {
      pending->paths.with_if_healthy([&](std::vector<std::string>& list) { list.insert(list.end(), kept.begin(), kept.end()); });
    } catch (const CommandError&) {
    }
  }
  Json payload = Json::object();
  payload["paths"] = kept;
  ctx.emit("app:open-files", payload);
}

void grant_dropped_paths(GrantSet& grants, const std::vector<std::string>& paths) {
  for (const auto& text : paths) {
    fs::path canonical;
    try {
      canonical = canonicalize_path(fs::path(text));
      check_read_allowed(canonical);
    } catch (const CommandError&) {
      continue;
    }
    struct stat st {};
    if (::stat(canonical.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      grants.grant_path(canonical, true, false);
    } else if (S_ISREG(st.st_mode)) {
      // The extension is tested on the resolved path: a link a.nubo pointing to b.jpg is granted
      // read-only. Sockets, devices and other kinds get no grant.
      grants.grant_path(canonical, false, has_allowed_extension(canonical, {"nubo"}));
    }
  }
}

std::vector<std::string> local_paths_from_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> out;
  for (const auto& uri : uris) {
    if (auto p = file_url_to_path(uri)) out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace nubo
