// Parsing an absolute URL the way browsers do (the WHATWG URL Standard's
// basic URL parser, without a base URL): leading and trailing C0 controls and
// spaces dropped, tabs and newlines removed, "\" read as "/" in special URLs,
// user info, hosts percent-decoded and mapped through IDNA (UTS #46, ICU),
// IPv4 in all its historic forms, IPv6, ports with default ports dropped,
// dot segments resolved, and paths, queries and fragments percent-encoded.
//
// The payment QR check uses it to compare an address with the one allowed
// origin exactly as the front end's `URL` would see it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo {

struct WhatwgUrl {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised: domain, dotted IPv4, "[v6]", opaque or ""
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  bool opaque_path = false;
  std::vector<std::string> path;  // segments; one text for an opaque path
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The serialisation ("href").
  std::string href() const;
};

// None when the text is not a valid absolute URL. The text is UTF-8 (invalid
// sequences count as U+FFFD).
std::optional<WhatwgUrl> parse_whatwg_url(std::string_view text);

}  // namespace nubo
