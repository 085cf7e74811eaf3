/*
 * Assembles the application description: identity and window values come from the header's member
 * defaults, and only the policy string is built here.
 */
#include "desktop/app_info.hpp"

#include <utility>

namespace nubo {

std::string content_security_policy() {
  // default-src covers fetch directives not named here. Inline styles are allowed, but inline
  // scripts are not.
  static const std::pair<const char*, const char*> directives[] = {
      {"base-uri", "'self'"},
      {"connect-src", "'self' ipc: http://ipc.localhost asset: http://asset.localhost data: blob:"},
      {"default-src", "'self'"},
      {"font-src", "'self' data:"},
      {"form-action", "'none'"},
      {"frame-src", "'none'"},
      {"img-src", "'self' asset: http://asset.localhost data: blob:"},
      {"media-src", "'self' asset: http://asset.localhost data: blob:"},
      {"object-src", "'none'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"worker-src", "'self' blob:"},
  };
  std::string out;
  for (const auto& [name, sources] : directives) {
    // The separator goes only between directives: "base-uri 'self'; connect-src ...".
    if (!out.empty()) out += "; ";
    out += name;
    out += ' ';
    out += sources;
  }
  return out;
}

AppInfo generate_app_info() {
  AppInfo info;
  info.content_security_policy = content_security_policy();
  return info;
}

}  // namespace nubo
