/*
 * Normalises a bridge address, keeps address and token together in one keyring item, and runs the
 * HTTP exchanges with the bridge. pair_with_bridge trades a code for a token and stores the
 * record; bridge_request loads that record afresh for each call and sends with its token. Both go
 * through bridge_http_send, which throws for transport failures and redirects and returns other
 * statuses for the caller to judge. Loading repeats the address and token checks, so the stored
 * form must stay exactly what validate_bridge_base_url produces.
 */
#include "ai_bridge/bridge_client.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "net/http_client.hpp"
#include "secure_store/secure_store.hpp"

#ifndef NUBO_BRIDGE_DEFAULT_URL
#error "NUBO_BRIDGE_DEFAULT_URL must name the default https address of the AI bridge"
#endif

namespace nubo {

std::string_view build_bridge_default_url() { return NUBO_BRIDGE_DEFAULT_URL; }

namespace {

constexpr unsigned kPairSeconds = 15;
// A pairing answer is a token of at most 512 characters and a few other
// members; anything far larger is no bridge's, and reading it as JSON would
// hold it several times over.
constexpr std::size_t kPairAnswerMaxBytes = 64 * 1024;

// Changes A to Z only, independent of the locale; other bytes stay and are refused later by the
// scheme or label checks.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool valid_port(std::string_view port) {
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) return false;
  // No more than five digits arrive, so the conversion cannot overflow. Leading zeros pass, "0443"
  // being 443, and the caller keeps the text as typed.
  int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

// Accepts lower case only, so the host must go through ascii_lower first.
bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-'; });
}

bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.find('.') == std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = host.find('.', start);
    // For "a.b" this checks "a", moves start to 2, checks "b" and ends. Doubled, leading or
    // trailing dots produce an empty label, which fails.
    if (!valid_label(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::string default_host() {
  std::string_view url = build_bridge_default_url();
  auto sep = url.find("://");
  return std::string(sep == std::string_view::npos ? url : url.substr(sep + 3));
}

std::string method_text(BridgeMethod m) {
  switch (m) {
    case BridgeMethod::Get: return "GET";
    case BridgeMethod::Post: return "POST";
    case BridgeMethod::Delete: return "DELETE";
  }
  return "GET";
}

// Whitespace around the code is dropped, but "123 456" is refused. The code stays text because a
// number would lose the leading zeros of "004217".
std::string pairing_code(std::string_view typed) {
  std::string code = trim_unicode(typed);
  if (code.size() != 6 || !std::all_of(code.begin(), code.end(), is_digit)) {
    fail_invalid("The pairing code must be 6 digits");
  }
  return code;
}

// The token of a pairing answer, when the answer is a bridge's.
std::optional<std::string> token_of_answer(std::string_view body) {
  std::optional<Json> parsed = parse_json_strict(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find("token");
  // The order matters: get_ref throws on a value that is not a string, so the type test has to
  // come first.
  if (it == parsed->end() || !it->is_string() || !is_bridge_token(it->get_ref<const std::string&>())) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

std::string validate_bridge_base_url(std::string_view typed) {
  std::string text = trim_unicode(typed);
  while (!text.empty() && text.back() == '/') text.pop_back();
  // Slashes are already gone, so "/" alone also selects the default. The default skips the checks
  // below and must itself be in normal form, or load_bridge_pairing would refuse a pairing made
  // with it.
  if (text.empty()) return std::string(build_bridge_default_url());

  std::string scheme = "https";
  std::string rest = text;
  if (auto sep = text.find("://"); sep != std::string::npos) {
    scheme = ascii_lower(text.substr(0, sep));
    rest = text.substr(sep + 3);
  }
  // Any slash still here is inside the address, since trailing ones were removed. Comparing sizes
  // detects whitespace within the text, which trimming leaves in place.
  if (rest.find_first_of("/?#@\\") != std::string::npos || remove_unicode_whitespace(rest).size() != rest.size()) {
    fail_invalid("Bridge address must be a plain host such as " + default_host());
  }
  std::string host = rest;
  std::optional<std::string> port;
  if (auto colon = rest.rfind(':'); colon != std::string::npos) {
    port = rest.substr(colon + 1);
    if (!valid_port(*port)) fail_invalid("Bridge address has an invalid port");
    host = rest.substr(0, colon);
  }
  host = ascii_lower(host);
  if (!valid_host(host)) fail_invalid("Bridge address has an invalid host name");
  if (scheme == "http") {
    if (host != "127.0.0.1") fail_invalid("Bridge address must use https:// (plain http only on 127.0.0.1)");
  } else if (scheme != "https") {
    fail_invalid("Bridge address must start with https://");
  }
  // Feeding the result in again must return it unchanged, because load_bridge_pairing compares the
  // two. "A.b:0443/" gives scheme https, host "a.b" and port "0443", and these stay the same on a
  // second pass.
  return scheme + "://" + host + (port ? ":" + *port : std::string());
}

bool is_bridge_token(std::string_view token) {
  if (token.size() < 43 || token.size() > 512) return false;
  // This alphabet has no spaces or line breaks, so the token fits into the Authorization header as
  // it is.
  return std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '_';
  });
}

std::optional<BridgePairing> load_bridge_pairing() {
  std::optional<std::string> stored = secure_store_read(kAiBridgePairingItem);
  if (!stored) return std::nullopt;
  std::optional<Json> record = parse_json_strict(*stored);
  // Exactly two members are required; a record with an additional one counts as no pairing.
  if (!record || !record->is_object() || record->size() != 2) return std::nullopt;
  auto base = record->find("baseUrl");
  auto token = record->find("token");
  if (base == record->end() || token == record->end() || !base->is_string() || !token->is_string()) {
    return std::nullopt;
  }
  BridgePairing pairing{base->get<std::string>(), token->get<std::string>()};
  if (!is_bridge_token(pairing.token)) return std::nullopt;
  try {
    // An address that is valid but not in normal form is refused too. An empty baseUrl, for
    // instance, would validate to the default address and so differ from what is stored.
    if (validate_bridge_base_url(pairing.base_url) != pairing.base_url) return std::nullopt;
  } catch (const CommandError&) {
    return std::nullopt;
  }
  return pairing;
}

Json BridgeAnswer::to_json() const {
  Json out = Json::object();
  out["status"] = status;
  // The body goes in as a JSON string holding the answer's text, not as a parsed value.
  out["body"] = body;
  return out;
}

Json BridgePairResult::to_json() const {
  Json out = Json::object();
  out["paired"] = paired;
  out["status"] = status;
  out["baseUrl"] = base_url;
  return out;
}

BridgeAnswer bridge_http_send(const BridgeHttpRequest& request) {
  net::HttpRequest http;
  http.method = method_text(request.method);
  // The base has no trailing "/", so the path must start with one.
  http.url = request.base_url + request.path;
  http.headers.emplace_back("Accept", "application/json");
  // Only a POST carries a body; one given with another method is ignored.
  if (request.method == BridgeMethod::Post) {
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = request.body ? *request.body : std::string("{}");
  }
  if (request.token) http.headers.emplace_back("Authorization", "Bearer " + *request.token);
  http.total_timeout = std::chrono::seconds(request.seconds);
  http.max_body_bytes = kBridgeAnswerMaxBytes;
  http.redirects = net::RedirectPolicy::Refuse;

  net::HttpResult res = net::http_send(http);
  // One limit for the whole exchange: a bridge that stalls in the middle of
  // its answer did not answer within it either.
  if (res.error == net::HttpErrorKind::Timeout) {
    fail(ErrorCode::Unreachable,
         fmt::format("Nubo AI Bridge at {} did not answer within {} s", request.base_url, request.seconds));
  }
  if (!res.answered()) {
    fail(ErrorCode::ExternalTool, fmt::format("Cannot reach Nubo AI Bridge at {}: {}", request.base_url, res.error_text));
  }
  // Tested before the body errors, so a redirect is reported as such even when its body was too
  // large or broke off.
  if (res.status >= 300 && res.status <= 399) {
    fail(ErrorCode::ExternalTool, fmt::format("{} answered with a redirect (HTTP {}); redirects are refused",
                                              request.base_url, res.status));
  }
  // The text repeats kBridgeAnswerMaxBytes by hand (128 * 1024 * 1024 = 134217728); change both
  // together.
  if (res.error == net::HttpErrorKind::TooLarge) {
    fail(ErrorCode::FileTooLarge, "The answer of Nubo AI Bridge exceeded 128 MB");
  }
  if (!res.ok()) fail(ErrorCode::Io, "Cannot read the answer of Nubo AI Bridge: " + res.error_text);
  return BridgeAnswer{static_cast<std::uint16_t>(res.status), utf8_lossy_moved(std::move(res.body))};
}

BridgeAnswer bridge_request(std::string_view path, BridgeMethod method, std::optional<std::string> body,
                            unsigned seconds) {
  // Read for each call, so pairing anew or unpairing takes effect with the next request.
  std::optional<BridgePairing> pairing = load_bridge_pairing();
  if (!pairing) fail(ErrorCode::NotSignedIn, "This computer is not paired with Nubo AI Bridge");
  BridgeHttpRequest request;
  request.base_url = pairing->base_url;
  request.path = std::string(path);
  request.method = method;
  request.token = pairing->token;
  request.body = std::move(body);
  request.seconds = seconds;
  return bridge_http_send(request);
}

BridgePairResult pair_with_bridge(std::string_view typed_base_url, std::string_view code) {
  BridgePairResult result;
  result.base_url = validate_bridge_base_url(typed_base_url);
  Json body = Json::object();
  // Address and code are both checked before anything is sent, so a typing mistake costs no
  // exchange.
  body["code"] = pairing_code(code);

  BridgeHttpRequest request;
  request.base_url = result.base_url;
  request.path = "/pair";
  request.method = BridgeMethod::Post;
  request.body = json_dump(body);
  request.seconds = kPairSeconds;
  BridgeAnswer answer = bridge_http_send(request);
  result.status = answer.status;
  if (answer.status != 200) return result;

  std::optional<std::string> token;
  // An answer of 65536 bytes is still parsed; one byte more leaves the token empty and ends in the
  // same error as an unusable answer.
  if (answer.body.size() <= kPairAnswerMaxBytes) token = token_of_answer(answer.body);
  if (!token) fail(ErrorCode::ExternalTool, result.base_url + " is not a Nubo AI Bridge");
  // load_bridge_pairing insists on these two members and no others, so adding one here would make
  // every new pairing unusable.
  Json record = Json::object();
  record["baseUrl"] = result.base_url;
  record["token"] = *token;
  secure_store_write(kAiBridgePairingItem, json_dump(record));
  // Set only once the write has returned; if the keyring throws, the caller gets the error and no
  // result, although the bridge has already answered with a token.
  result.paired = true;
  return result;
}

// Removes the local record only; no request goes out, so the bridge is not told.
bool unpair_bridge() { return secure_store_erase(kAiBridgePairingItem); }

}  // namespace nubo
