// AI credits on the account server: the wallet, top-up orders and their
// status, and hosted AI runs paid with the credits. The core checks the
// arguments, sends each request with the signed-in account's session (one
// resend after SESSION_INVALID) and hands the answers back; wallets, orders,
// prices and results are the server's and the front end's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "account_api/account_api.hpp"
#include "core/json.hpp"

namespace nubo {

inline constexpr unsigned kCreditsSeconds = 20;
inline constexpr std::size_t kHostedRunBodyMaxBytes = 3'145'728;

// The trimmed pack identifier: exactly "pack_100", "pack_300", "pack_500" or
// "pack_1000". Throws invalid_argument "Invalid AI credit pack: <quoted>".
std::string check_credit_pack(std::string_view pack);

// The trimmed order code: "NUBOAI" and ASCII letters or digits, 10 to 40 in
// all. Throws invalid_argument "Invalid AI topup order code: <quoted>".
std::string check_topup_order_code(std::string_view code);

// The session convention with the account's device hash: throws what the
// session throws when there is none (not_signed_in, or internal), then as
// account_call_with_session.
AccountAnswer credits_account_call(const AccountServer& server, const AccountRequest& request);

// A 200 answer's body unchanged; any other status throws account_server with
// the server's "error" (or "HTTP_<status>", "HTTP_<status>:<error>").
Json map_credits_answer(std::uint16_t status, const Json& body);

// The result of a wallet command: map_credits_answer of the answer, except
// that a 200 whose body the account client had to replace (no body, not JSON,
// over 10 MiB, cut short) holds no wallet or order: account_server
// "HTTP_200", as any other answer without a usable body, with the reason on
// standard error.
Json credits_answer_result(const AccountAnswer& answer);

// The requests of the three wallet commands.
AccountRequest credits_status_request();
AccountRequest credits_topup_request(std::string_view pack);
AccountRequest credits_topup_status_request(std::string_view order_code);

// ----- hosted runs -----

struct HostedRunRequest {
  std::string action;
  std::string idempotency_key;
  Json input;
};

// The body {"action","input"} as compact JSON, object keys sorted at every
// level, at most 3 MiB. Throws invalid_argument "Unsupported AI action:
// <quoted>", "Idempotency-Key must be 1–128 printable ASCII chars without
// whitespace", "AI input must be a JSON object", and file_too_large
// "AI request exceeds 3 MiB limit".
std::string prepare_proxy_request(const HostedRunRequest& request);

// Runs the action on the server: {"status", "ok", "body"} whatever the status.
Json run_hosted_action(const AccountServer& server, const HostedRunRequest& request);

}  // namespace nubo
