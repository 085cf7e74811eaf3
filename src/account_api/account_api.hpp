// The maker's account server: one request function that always hands back an
// HTTP status and a JSON object, the account session, and the convention that
// every caller follows with it (usage uploads, AI credits, hosted AI runs).
//
// Signing in is not part of the program: the session is whatever another tool
// left in the keyring item "account-session" ({"sessionToken","deviceKeyHash"}),
// and refreshing it reads that item again. Without it nothing is sent and
// callers answer "not_signed_in".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace nubo {

// The https origin of this build (scheme and host, no path, no trailing "/").
std::string_view build_account_origin();

// True for "https://<host>[:port]" without path, query, user or trailing "/",
// and for "http://127.0.0.1:<port>" (a fake server in tests).
bool is_account_origin(std::string_view origin);

inline constexpr std::uint64_t kAccountAnswerMaxBytes = 10 * 1024 * 1024;

struct AccountAnswer {
  std::uint16_t status = 0;
  // The server's answer when it is a JSON object; otherwise
  // {"error": "HTTP_<status>", "status": <status>}. A 429 may add "retryAfterSecs".
  Json body;
  // Empty when `body` is the server's own object; otherwise why it was
  // replaced ("the answer has no body", "the body is not JSON: ...", ...), so
  // that a caller never takes the replacement of a 200 for the server's data.
  std::string body_replaced_because;
};

// One request to the account server, with a fresh client:
// - method: exactly "GET" sends a GET without body; any other text a POST with
//   "Content-Type: application/json", the Idempotency-Key when given, and the
//   body (or "{}");
// - headers "Authorization: Bearer <token>" and "X-Device-Key-Hash" (a to z
//   upper-cased, other bytes unchanged);
// - `seconds` for the whole call, 10 s to connect; answer bodies up to 10 MiB,
//   read as strict JSON (nesting, duplicate keys).
// Every HTTP status is an answer. Throws CommandError "unreachable"
// ("AI server unreachable: <reason>") only when no answer arrived, or when the
// time limit ran out while the body was still coming (a server that stalls
// mid-answer has not answered).
AccountAnswer account_post_json(std::string_view base, std::string_view method, std::string_view path,
                                std::string_view session_token, std::string_view device_hash,
                                const std::optional<std::string>& idempotency_key,
                                const std::optional<std::string>& body, unsigned seconds);

// What the program needs of the signed-in account. Calls may block (keyring).
class AccountSession {
 public:
  virtual ~AccountSession() = default;
  // The device hash of the session; throws CommandError when there is none
  // ("not_signed_in" when nobody is signed in).
  virtual std::string device_hash() = 0;
  // The current session token; none when nobody is signed in. Throws
  // CommandError (never "not_signed_in") when it cannot be looked up.
  virtual std::optional<std::string> session_token() = 0;
  // Has the session refreshed; true when that succeeded.
  virtual bool refresh() = 0;
};

// The session kept in the keyring item "account-session": a JSON object with
// "sessionToken" (string, null or absent) and "deviceKeyHash" (string or
// absent). Every call reads the item afresh; `refresh` succeeds when the item
// can be read and holds a token. A malformed item fails with "internal"
// "The account session in the keyring is unreadable" (its content is never shown).
class KeyringAccountSession : public AccountSession {
 public:
  std::string device_hash() override;
  std::optional<std::string> session_token() override;
  bool refresh() override;
};

// The account server as the program reaches it; registered at set-up.
struct AccountServer {
  std::string origin;
  std::shared_ptr<AccountSession> session;
};

struct AccountRequest {
  std::string method = "POST";
  std::string path;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> body;
  unsigned seconds = 20;
};

// Sends with `token`; after a 401 answer whose "error" is exactly
// "SESSION_INVALID" has the session refreshed and, when that succeeds and a
// token is then available, sends once more and answers that outcome as it is.
// Otherwise the first answer stands. Throws what account_post_json and the
// token lookup after the refresh throw.
AccountAnswer account_send_with_refresh(const AccountServer& server, const std::string& device_hash,
                                        const std::string& token, const AccountRequest& request);

// The whole convention: the session token (none: "not_signed_in"
// "NOT_SIGNED_IN"; a failed lookup is thrown unchanged), then
// account_send_with_refresh. The caller takes the device hash first.
AccountAnswer account_call_with_session(const AccountServer& server, const std::string& device_hash,
                                        const AccountRequest& request);

}  // namespace nubo
