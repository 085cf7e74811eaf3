/*
 * Wraps one HTTP exchange into a status plus a JSON object and lays a renewable session over it.
 * account_call_with_session takes the token from the session and hands it to
 * account_send_with_refresh, which sends through account_post_json and repeats the request at most
 * once. Nothing is cached here: every lookup by the keyring session parses the stored item again,
 * so a replaced token counts from the next lookup on. HTTP error statuses come back as answers,
 * while a missing answer or a missing session is thrown as CommandError.
 */
#include "account_api/account_api.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "core/error.hpp"
#include "net/http_client.hpp"
#include "secure_store/secure_store.hpp"

#ifndef NUBO_ACCOUNT_ORIGIN
#error "NUBO_ACCOUNT_ORIGIN must name the account server's https origin"
#endif

namespace nubo {

std::string_view build_account_origin() { return NUBO_ACCOUNT_ORIGIN; }

namespace {

bool valid_port(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  // At most five digits get this far, so std::stoi sees no more than 99999 and cannot throw; "0"
  // and "65536" then fail the range.
  int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

// The permitted characters leave out "/", "?", "@" and ":", which is how is_account_origin refuses
// a path, a query, a user or a second colon.
bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

// The value of a "retry-after" header as a number of seconds, when it counts:
// visible ASCII or tabs only; trimmed; an optional "+" and decimal digits that
// fit 64 bits. An HTTP date, a sign alone, "-5" or "1.5" do not count.
std::optional<std::uint64_t> retry_after_seconds(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Only one sign is dropped: "++5" fails at the second "+" in the digit loop, and "+" alone
  // leaves nothing to read.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because the product would wrap silently. With n =
    // 1844674407370955161 a digit 5 still fits and gives the largest 64-bit value; a digit 6
    // lowers the bound to ...160 and is refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

Json synthesized_answer(int status) {
  Json body = Json::object();
  body["error"] = fmt::format("HTTP_{}", status);
  body["status"] = status;
  return body;
}

}  // namespace

bool is_account_origin(std::string_view origin) {
  std::string_view rest;
  bool loopback_http = false;
  if (origin.rfind("https://", 0) == 0) {
    rest = origin.substr(8);
  } else if (origin.rfind("http://127.0.0.1:", 0) == 0) {
    // Cuts only the seven characters of the scheme, so the loopback host and its port pass through
    // the same checks as an https origin.
    rest = origin.substr(7);
    loopback_http = true;
  } else {
    return false;
  }
  // Splits at the last colon: in "a:1:2" the host part is "a:1", which valid_host refuses.
  auto colon = rest.rfind(':');
  std::string_view host = colon == std::string_view::npos ? rest : rest.substr(0, colon);
  if (!valid_host(host)) return false;
  if (colon != std::string_view::npos && !valid_port(rest.substr(colon + 1))) return false;
  return !loopback_http || colon != std::string_view::npos;
}

AccountAnswer account_post_json(std::string_view base, std::string_view method, std::string_view path,
                                std::string_view session_token, std::string_view device_hash,
                                const std::optional<std::string>& idempotency_key,
                                const std::optional<std::string>& body, unsigned seconds) {
  net::HttpRequest req;
  // Joined without a separator. Since an origin has no trailing "/", the path must bring its own
  // leading one.
  req.url = std::string(base) + std::string(path);
  std::string device(device_hash);
  for (char& c : device) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  req.headers.emplace_back("Authorization", "Bearer " + std::string(session_token));
  req.headers.emplace_back("X-Device-Key-Hash", device);
  // A GET drops the idempotency key and the body even when the caller passed them.
  if (method == "GET") {
    req.method = "GET";
  } else {
    req.method = "POST";
    req.headers.emplace_back("Content-Type", "application/json");
    if (idempotency_key) req.headers.emplace_back("Idempotency-Key", *idempotency_key);
    req.body = body ? *body : std::string("{}");
  }
  req.total_timeout = std::chrono::seconds(seconds);
  req.connect_timeout = net::kDefaultConnectTimeout;
  req.max_body_bytes = kAccountAnswerMaxBytes;
  // The headers hold the session token, so a redirect must not take the request to another
  // address.
  req.redirects = net::RedirectPolicy::Refuse;

  net::HttpResult res = net::http_send(req);
  // The limit covers the whole call: running out of it after the head arrived
  // is no answer either, never an answer with a made-up body.
  if (!res.answered() || res.error == net::HttpErrorKind::Timeout) {
    throw CommandError(ErrorCode::Unreachable, "AI server unreachable: " + res.error_text);
  }

  AccountAnswer answer;
  answer.status = static_cast<std::uint16_t>(res.status);
  std::optional<std::uint64_t> retry_hint;
  if (res.status == 429) {
    if (auto v = res.header("retry-after")) retry_hint = retry_after_seconds(*v);
  }
  std::optional<Json> parsed;
  // Each branch below either leaves an object in `parsed` or writes a reason; the size case comes
  // first to get its own wording.
  if (res.error == net::HttpErrorKind::TooLarge) {
    answer.body_replaced_because = fmt::format("the body is larger than {} bytes", kAccountAnswerMaxBytes);
  } else if (!res.ok()) {
    answer.body_replaced_because = "the body could not be read: " + res.error_text;
  } else if (res.body.empty()) {
    answer.body_replaced_because = "the answer has no body";
  } else {
    JsonParseError error;
    parsed = parse_json_strict(res.body, &error);
    if (!parsed) {
      answer.body_replaced_because = "the body is not JSON: " + error.message;
    } else if (!parsed->is_object()) {
      answer.body_replaced_because = "the body is not a JSON object";
    }
  }
  // Relies on that pairing: an empty reason means `parsed` holds an object. A new failure branch
  // that sets no reason would dereference an empty optional here.
  answer.body = answer.body_replaced_because.empty() ? std::move(*parsed) : synthesized_answer(res.status);
  // The server's own member wins over the header. The hint also goes into a replaced body: a 429
  // without a body but with "retry-after: 30" yields HTTP_429, status 429 and retryAfterSecs 30.
  if (retry_hint && !answer.body.contains("retryAfterSecs")) answer.body["retryAfterSecs"] = *retry_hint;
  return answer;
}

// ----- the keyring session -----

namespace {

// Empty strings are stored as none, so a member that is set is never empty.
struct StoredSession {
  std::optional<std::string> token;
  std::optional<std::string> device_hash;
};

CommandError unreadable_session() {
  return CommandError(ErrorCode::Internal, "The account session in the keyring is unreadable");
}

// None when nobody is signed in (no item).
std::optional<StoredSession> read_stored_session() {
  std::optional<std::string> text = secure_store_read(kAccountSessionItem);
  if (!text) return std::nullopt;
  std::optional<Json> value = parse_json_strict(*text);
  if (!value || !value->is_object()) throw unreadable_session();
  StoredSession s;
  // Absent or empty means none, and so does null where allowed; any other type throws. A null
  // sessionToken is therefore no token, but a null deviceKeyHash makes the item unreadable.
  auto text_member = [&](const char* key, bool null_allowed) -> std::optional<std::string> {
    auto it = value->find(key);
    if (it == value->end() || (null_allowed && it->is_null())) return std::nullopt;
    if (!it->is_string()) throw unreadable_session();
    std::string v = it->get<std::string>();
    if (v.empty()) return std::nullopt;
    return v;
  };
  // Both members are read every time, so a malformed deviceKeyHash makes a token lookup throw too.
  s.token = text_member("sessionToken", true);
  s.device_hash = text_member("deviceKeyHash", false);
  return s;
}

}  // namespace

// Does not look at the token: an item with a hash and a null token still answers its hash.
std::string KeyringAccountSession::device_hash() {
  std::optional<StoredSession> s = read_stored_session();
  if (!s) throw CommandError(ErrorCode::NotSignedIn, "NOT_SIGNED_IN");
  if (!s->device_hash) throw CommandError(ErrorCode::Internal, "The account session has no device hash");
  return *s->device_hash;
}

std::optional<std::string> KeyringAccountSession::session_token() {
  std::optional<StoredSession> s = read_stored_session();
  if (!s) return std::nullopt;
  return s->token;
}

bool KeyringAccountSession::refresh() {
  try {
    std::optional<StoredSession> s = read_stored_session();
    // The token is not compared with the refused one, so an unchanged item also counts as
    // refreshed and leads to one repeat with the same token.
    return s && s->token;
  } catch (const CommandError&) {
    return false;
  }
}

// ----- the session convention -----

AccountAnswer account_send_with_refresh(const AccountServer& server, const std::string& device_hash,
                                        const std::string& token, const AccountRequest& request) {
  // Both sends share the idempotency key and body; only the token differs. Each has its own time
  // limit, so 20 seconds can become 40 plus the refresh.
  auto send = [&](const std::string& t) {
    return account_post_json(server.origin, request.method, request.path, t, device_hash, request.idempotency_key,
                             request.body, request.seconds);
  };
  AccountAnswer first = send(token);
  // The type is checked before the text is taken out. A replaced 401 body says "HTTP_401" and so
  // never starts a refresh.
  bool session_invalid = first.status == 401 && first.body.is_object() && first.body.contains("error") &&
                         first.body["error"].is_string() && first.body["error"].get<std::string>() == "SESSION_INVALID";
  if (!session_invalid || !server.session) return first;
  bool refreshed = false;
  try {
    refreshed = server.session->refresh();
  } catch (const CommandError&) {
    // A refresh that fails leaves the first answer standing.
  }
  if (!refreshed) return first;
  // Looked up outside the try block, so its errors reach the caller. It can be none even after a
  // successful refresh, if the item was erased between the two reads.
  std::optional<std::string> renewed = server.session->session_token();
  if (!renewed) return first;
  return send(*renewed);
}

AccountAnswer account_call_with_session(const AccountServer& server, const std::string& device_hash,
                                        const AccountRequest& request) {
  // A server without a session object is treated like nobody being signed in, and nothing is sent.
  std::optional<std::string> token = server.session ? server.session->session_token() : std::nullopt;
  if (!token) throw CommandError(ErrorCode::NotSignedIn, "NOT_SIGNED_IN");
  return account_send_with_refresh(server, device_hash, *token, request);
}

}  // namespace nubo
