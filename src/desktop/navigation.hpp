// Which navigations the window's web view may make.
#pragma once

#include <string>
#include <string_view>

namespace nubo {

inline constexpr const char* kAppScheme = "nubo";
inline constexpr const char* kAppHost = "localhost";
inline constexpr const char* kAppOrigin = "nubo://localhost";

// nubo://localhost without a port, about:blank and about:srcdoc. Nothing else
// (plain http(s) on a loopback host would admit any local server).
bool is_allowed_navigation(std::string_view url);

// Allowed: true. Otherwise writes "Nubo Album: blocked navigation to <url>"
// to standard error and answers false.
bool guard_navigation(std::string_view url);

}  // namespace nubo
