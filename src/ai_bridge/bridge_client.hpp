// The client of "Nubo AI Bridge", the maker's application that runs AI jobs
// on an always-on studio computer: the address rules, the pairing kept in the
// keyring, and the one request function every bridge call goes through.
//
// Pairing: the user types the bridge's address and the 6-digit code it shows;
// the bridge answers a bearer token; the keyring item "mac-ai-bridge-pairing"
// then holds {"baseUrl","token"}. The token never leaves the core.
//
// Every exchange: a fresh client, one time limit for the whole of it, no
// redirect followed (a 3xx is an error), answers up to 128 MiB, https except
// to 127.0.0.1, and never through a proxy for a loopback address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace nubo {

// The bridge address used when the user types none (https, a host, no port).
std::string_view build_bridge_default_url();

inline constexpr std::uint64_t kBridgeAnswerMaxBytes = 134'217'728;

// What the user typed, as a base address: scheme://host[:port], trimmed,
// without trailing "/", scheme and host lower-cased, the port as typed.
// Empty: the default address. Throws invalid_argument:
//   "Bridge address must be a plain host such as <default host>"
//   "Bridge address has an invalid port"
//   "Bridge address has an invalid host name"
//   "Bridge address must use https:// (plain http only on 127.0.0.1)"
//   "Bridge address must start with https://"
std::string validate_bridge_base_url(std::string_view typed);

// 43 to 512 characters of A-Z, a-z, 0-9, "-" and "_".
bool is_bridge_token(std::string_view token);

struct BridgePairing {
  std::string base_url;
  std::string token;
};

// The stored pairing; none when there is no item or it is not usable (it then
// stays in the keyring as it is). Throws the keyring's read failures.
std::optional<BridgePairing> load_bridge_pairing();

enum class BridgeMethod { Get, Post, Delete };

struct BridgeHttpRequest {
  std::string base_url;  // normalised
  std::string path;      // "/pair", "/status", "/v1/jobs", ...
  BridgeMethod method = BridgeMethod::Get;
  std::optional<std::string> token;
  std::optional<std::string> body;  // POST only; none sends "{}"
  unsigned seconds = 20;
};

struct BridgeAnswer {
  std::uint16_t status = 0;
  std::string body;  // UTF-8, invalid sequences replaced

  // {"status", "body"}
  Json to_json() const;
};

// One exchange. Throws unreachable "Nubo AI Bridge at <base> did not answer
// within <n> s"; external_tool "Cannot reach Nubo AI Bridge at <base>: <why>"
// and "<base> answered with a redirect (HTTP <status>); redirects are refused";
// io "Cannot read the answer of Nubo AI Bridge: <why>"; file_too_large
// "The answer of Nubo AI Bridge exceeded 128 MB".
BridgeAnswer bridge_http_send(const BridgeHttpRequest& request);

// An exchange with the paired bridge and its token. Throws not_signed_in
// "This computer is not paired with Nubo AI Bridge" without a usable pairing.
BridgeAnswer bridge_request(std::string_view path, BridgeMethod method, std::optional<std::string> body,
                            unsigned seconds);

struct BridgePairResult {
  bool paired = false;
  int status = 0;
  std::string base_url;

  // {"paired", "status", "baseUrl"}
  Json to_json() const;
};

// Sends the code to the bridge at the typed address and, on a 200 answer with
// a usable token, stores the pairing (replacing any earlier one). Any other
// status answers paired false and leaves the keyring alone. Throws the
// address and code refusals (invalid_argument "The pairing code must be 6
// digits"), the exchange's failures, external_tool "<base> is not a Nubo AI
// Bridge" and the keyring's write failure.
BridgePairResult pair_with_bridge(std::string_view typed_base_url, std::string_view code);

// Removes the stored pairing; false when there was none.
bool unpair_bridge();

}  // namespace nubo
