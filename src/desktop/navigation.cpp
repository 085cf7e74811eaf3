/*
 * Decides which addresses the web view may load, by comparing parsed URL parts rather than text
 * prefixes, so an address that fails to parse is refused.
 */
#include "desktop/navigation.hpp"

#include <cstdio>
#include <string>

#include <glib.h>

namespace nubo {

bool is_allowed_navigation(std::string_view url) {
  std::string text(url);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) {
    g_clear_error(&error);
    return false;
  }
  bool allowed = false;
  std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  const char* host = g_uri_get_host(uri);
  if (scheme == kAppScheme) {
    allowed = host && std::string(host) == kAppHost && g_uri_get_port(uri) == -1;
  } else if (scheme == "about") {
    std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    // about:blank has no authority part: its host is null and "blank" is the path.
    allowed = !host && (path == "blank" || path == "srcdoc");
  }
  g_uri_unref(uri);
  return allowed;
}

bool guard_navigation(std::string_view url) {
  if (is_allowed_navigation(url)) return true;
  std::string line = "Nubo Album: blocked navigation to " + std::string(url) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return false;
}

}  // namespace nubo
