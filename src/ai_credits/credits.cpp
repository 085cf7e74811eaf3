/*
 * Builds and checks the requests for the credit wallet and for hosted AI runs, and turns the
 * server's answers into results or errors. A wallet command goes from one of the request builders
 * through credits_account_call to credits_answer_result, which returns a body only for a usable
 * 200 answer. A hosted run uses prepare_proxy_request and the same call, but hands status and body
 * back without mapping errors. Arguments are checked while the request is built, so a bad one
 * throws before the session is touched.
 */
#include "ai_credits/credits.hpp"

#include <algorithm>
#include <array>
#include <iostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "user_library/library_store.hpp"

namespace nubo {

namespace {

constexpr std::array<std::string_view, 4> kPacks = {"pack_100", "pack_300", "pack_500", "pack_1000"};
constexpr std::array<std::string_view, 4> kActions = {"text_suggest", "text_rewrite", "svg_decor", "layout_from_ref"};
constexpr std::string_view kOrderPrefix = "NUBOAI";

bool ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The "error" member when it is a non-empty string.
std::optional<std::string> error_member(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find("error");
  if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Trims first, then needs an exact, case-sensitive match: " pack_300 " gives "pack_300", while
// "PACK_300" throws. The error quotes the text as received, not the trimmed form.
std::string check_credit_pack(std::string_view pack) {
  std::string trimmed = trim_unicode(pack);
  if (std::find(kPacks.begin(), kPacks.end(), trimmed) == kPacks.end()) {
    fail_invalid("Invalid AI credit pack: " + quote_library_text(pack));
  }
  return trimmed;
}

std::string check_topup_order_code(std::string_view code) {
  std::string trimmed = trim_unicode(code);
  // The limits include the six-letter prefix, so 4 to 34 characters follow it. The
  // letters-and-digits rule also lets credits_topup_status_request append the code to a path
  // without escaping it.
  bool ok = trimmed.size() >= 10 && trimmed.size() <= 40 && trimmed.rfind(kOrderPrefix, 0) == 0 &&
            std::all_of(trimmed.begin(), trimmed.end(), ascii_alnum);
  if (!ok) fail_invalid("Invalid AI topup order code: " + quote_library_text(code));
  return trimmed;
}

AccountAnswer credits_account_call(const AccountServer& server, const AccountRequest& request) {
  // The next line calls through the session pointer, so the null check has to come first.
  if (!server.session) fail(ErrorCode::NotSignedIn, "NOT_SIGNED_IN");
  std::string device_hash = server.session->device_hash();
  return account_call_with_session(server, device_hash, request);
}

Json map_credits_answer(std::uint16_t status, const Json& body) {
  if (status == 200) return body;
  std::optional<std::string> error = error_member(body);
  if (!error) fail(ErrorCode::AccountServer, fmt::format("HTTP_{}", status));
  // For these three statuses an error outside the list gets the status in front: 404 with "GONE"
  // becomes "HTTP_404:GONE", while 404 with "AI_ORDER_NOT_FOUND" is passed on as it is. Any other
  // status, such as 500, passes its error on without a prefix.
  if (status == 401 || status == 403 || status == 404) {
    static constexpr std::array<std::string_view, 7> kKnown = {"HTTP_401",      "HTTP_403",        "HTTP_404",
                                                               "NOT_FOUND",     "NOT_SIGNED_IN",   "SESSION_INVALID",
                                                               "AI_ORDER_NOT_FOUND"};
    if (std::find(kKnown.begin(), kKnown.end(), *error) == kKnown.end()) {
      fail(ErrorCode::AccountServer, fmt::format("HTTP_{}:{}", status, *error));
    }
  }
  fail(ErrorCode::AccountServer, *error);
}

Json credits_answer_result(const AccountAnswer& answer) {
  // This has to come before map_credits_answer, which would return the replacement body of a 200
  // as if the server had sent it.
  if (answer.status == 200 && !answer.body_replaced_because.empty()) {
    std::cerr << "Nubo Album: the account server's 200 answer is unusable: " << answer.body_replaced_because
              << std::endl;
    fail(ErrorCode::AccountServer, "HTTP_200");
  }
  return map_credits_answer(answer.status, answer.body);
}

AccountRequest credits_status_request() {
  AccountRequest r;
  r.method = "GET";
  r.path = "/v2/portal/ai-credits";
  r.seconds = kCreditsSeconds;
  return r;
}

AccountRequest credits_topup_request(std::string_view pack) {
  Json body = Json::object();
  body["packId"] = check_credit_pack(pack);
  AccountRequest r;
  r.method = "POST";
  r.path = "/v2/portal/ai-credits/topup";
  r.body = json_dump(body);
  r.seconds = kCreditsSeconds;
  return r;
}

AccountRequest credits_topup_status_request(std::string_view order_code) {
  AccountRequest r;
  r.method = "GET";
  r.path = "/v2/portal/ai-credits/topup/" + check_topup_order_code(order_code);
  r.seconds = kCreditsSeconds;
  return r;
}

// ----- hosted runs -----

std::string prepare_proxy_request(const HostedRunRequest& request) {
  if (std::find(kActions.begin(), kActions.end(), request.action) == kActions.end()) {
    fail_invalid("Unsupported AI action: " + quote_library_text(request.action));
  }
  const std::string& key = request.idempotency_key;
  // The key is not part of the body; run_hosted_action sends it in its own request field. The cast
  // makes bytes from 0x80 up compare as large values where char is signed, so they fail the upper
  // limit.
  bool key_ok = !key.empty() && key.size() <= 128 && std::all_of(key.begin(), key.end(), [](char ch) {
                  auto c = static_cast<unsigned char>(ch);
                  return c >= 33 && c <= 126;
                });
  if (!key_ok) fail_invalid("Idempotency-Key must be 1\u2013128 printable ASCII chars without whitespace");
  if (!request.input.is_object()) fail_invalid("AI input must be a JSON object");
  // nlohmann::json keeps object keys sorted by their bytes, at every level.
  nlohmann::json body = nlohmann::json::object();
  body["action"] = request.action;
  body["input"] = nlohmann::json(request.input);
  // Invalid UTF-8 in a string is replaced here instead of making dump throw. The size limit
  // applies to this final text, after escaping, and exactly 3,145,728 bytes still pass.
  std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > kHostedRunBodyMaxBytes) fail(ErrorCode::FileTooLarge, "AI request exceeds 3 MiB limit");
  return text;
}

Json run_hosted_action(const AccountServer& server, const HostedRunRequest& request) {
  AccountRequest r;
  r.method = "POST";
  r.path = "/v2/ai/album/run";
  r.body = prepare_proxy_request(request);
  r.idempotency_key = request.idempotency_key;
  r.seconds = request.action == "layout_from_ref" ? 90 : 65;
  AccountAnswer answer = credits_account_call(server, r);
  // Becomes true only for a 200 whose object body has "ok" as the boolean true; a missing member,
  // the text "true" or the number 1 leaves it false. It is read before the body is moved into the
  // result.
  bool ok = false;
  if (answer.status == 200 && answer.body.is_object()) {
    auto it = answer.body.find("ok");
    ok = it != answer.body.end() && it->is_boolean() && it->get<bool>();
  }
  Json out = Json::object();
  out["status"] = answer.status;
  out["ok"] = ok;
  out["body"] = std::move(answer.body);
  return out;
}

}  // namespace nubo
