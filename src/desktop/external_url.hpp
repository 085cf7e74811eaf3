// Links to the product's web pages, opened in the user's browser.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tool_runner.hpp"

namespace nubo {

// The two hosts of the product's web presence (account portal, web site).
inline constexpr const char* kAccountPortalHost = "portal.nuboalbum.app";
inline constexpr const char* kProductSiteHost = "nuboalbum.app";

// A URL split the way the WHATWG URL standard does for the parts we check.
struct ParsedUrl {
  std::string scheme;    // lower case
  std::string username;
  std::string password;
  std::string host;      // lower case, IDNA ASCII form; empty for non-special schemes
  bool host_is_domain = false;
  std::optional<int> port;  // none when absent or the scheme's default
  std::string href;      // the normalised, re-serialised URL
};

// Parses http/https (and other special schemes) after the WHATWG rules
// (leading/trailing C0 and space stripped, tab/LF/CR removed, "\" as "/",
// lower-cased and IDNA host, default port dropped, dot segments resolved,
// percent-encoding of the path, query and fragment). Non-special schemes parse
// to a scheme only. nullopt when the text is not a URL.
std::optional<ParsedUrl> parse_web_url(std::string_view text);

// The normalised URL when `url` may be opened; throws InvalidArgument
// "Invalid external URL: ..." or "External URL is not in the allow-list: ...".
std::string check_external_url(std::string_view url, const std::vector<std::string>& allowed_hosts);

// Runs the opener ("/usr/bin/gio" "open" "--" url) and waits for it (bounded).
using UrlOpener = std::function<ToolOutput(const ToolCommand&)>;
void open_external_url(std::string_view url, const UrlOpener& opener);

// The opener used by the program: the child-process runner with a 30 s limit.
ToolOutput run_url_opener(const ToolCommand& command);

}  // namespace nubo
