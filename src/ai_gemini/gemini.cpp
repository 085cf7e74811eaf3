/*
 * Turns a front-end request into one HTTPS POST to the Gemini API and hands back the status with
 * the answer text. A request first passes a check that yields the URL, the serialised body and the
 * time limit; only then is the API key read from the secure store and put in a header. Failures
 * leave through the fail helpers, each with its own error code, so a returned answer means a
 * response was read. No state is kept between calls.
 */
#include "ai_gemini/gemini.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "net/http_client.hpp"
#include "secure_store/secure_store.hpp"
#include "user_library/library_store.hpp"

#ifndef NUBO_GEMINI_ORIGIN
#error "NUBO_GEMINI_ORIGIN must name the Gemini API's https origin"
#endif

namespace nubo {

std::string_view build_gemini_origin() { return NUBO_GEMINI_ORIGIN; }

namespace {

constexpr std::size_t kModelMinBytes = 7;
constexpr std::size_t kModelMaxBytes = 80;

// The accepted name goes into the URL path unescaped, so the character set leaves out "/", "?",
// "#", "%" and ":". For instance "gemini-1.5-pro" passes, while "gemini-1..5" and "Gemini-1.5" are
// refused.
bool valid_model_name(std::string_view name) {
  if (name.size() < kModelMinBytes || name.size() > kModelMaxBytes) return false;
  if (name.rfind("gemini-", 0) != 0 || name.find("..") != std::string_view::npos) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; });
}

// The key as the request header carries it. A key that another tool stored
// with a control character inside would split the header: it is refused.
std::string read_api_key() {
  std::optional<std::string> stored = secure_store_read(kGeminiApiKeyItem);
  // A missing item and one that trims to nothing both end as an empty string, so both report
  // NotSignedIn.
  std::string key = stored ? trim_unicode(*stored) : std::string();
  if (key.empty()) fail(ErrorCode::NotSignedIn, "No Gemini API key is saved");
  bool controls = std::any_of(key.begin(), key.end(), [](char ch) {
    // Where char is signed, bytes from 0x80 up would be negative and count as controls without
    // this cast.
    auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
  if (controls) fail(ErrorCode::Keychain, "The saved Gemini API key contains control characters");
  return key;
}

}  // namespace

Json GeminiAnswer::to_json() const {
  Json out = Json::object();
  out["status"] = status;
  out["body"] = body;
  return out;
}

CheckedGeminiRequest check_gemini_request(const GeminiGenerateRequest& request, std::string_view origin) {
  std::string model = trim_unicode(request.model);
  if (!valid_model_name(model)) {
    fail_invalid("Unsupported Gemini model name: " + quote_library_text(request.model));
  }
  CheckedGeminiRequest checked;
  checked.url = fmt::format("{}/v1beta/models/{}:generateContent", origin, model);
  if (!request.body.is_object()) fail_invalid("Gemini request body must be a JSON object");
  checked.body_text = json_dump(request.body);
  // The limit applies to the serialised bytes, and a body of exactly 33,554,432 bytes still
  // passes.
  if (checked.body_text.size() > kGeminiBodyMaxBytes) fail(ErrorCode::FileTooLarge, "Gemini request body exceeds 32 MB");
  // Out-of-range limits are adjusted, not refused: none gives 60000 ms, 1000 becomes 5000 and
  // 600000 becomes 180000.
  std::uint64_t ms = std::clamp(request.timeout_ms.value_or(kGeminiDefaultTimeoutMs), kGeminiMinTimeoutMs,
                                kGeminiMaxTimeoutMs);
  checked.time_limit = std::chrono::milliseconds(ms);
  return checked;
}

GeminiAnswer gemini_generate(const GeminiGenerateRequest& request, std::string_view origin) {
  // Runs before the key is read, so an invalid request fails without touching the secure store.
  CheckedGeminiRequest checked = check_gemini_request(request, origin);
  std::string key = read_api_key();

  net::HttpRequest http;
  http.method = "POST";
  http.url = checked.url;
  http.headers = {{"Content-Type", "application/json"}, {"x-goog-api-key", key}};
  http.body = std::move(checked.body_text);
  http.total_timeout = checked.time_limit;
  http.max_body_bytes = kGeminiBodyMaxBytes;
  // The key header must never follow a redirect to another host.
  http.redirects = net::RedirectPolicy::Refuse;

  net::HttpResult res = net::http_send(http);
  // The limit covers the whole request: a server that stalls in the middle of
  // its answer has timed out as much as one that never answers.
  if (res.error == net::HttpErrorKind::Timeout) fail(ErrorCode::Unreachable, "Gemini request timed out");
  if (!res.answered()) fail(ErrorCode::ExternalTool, "Cannot reach Gemini API: " + res.error_text);
  // Tested ahead of the general read failure below, so that an oversized answer keeps its own
  // error code.
  if (res.error == net::HttpErrorKind::TooLarge) fail(ErrorCode::FileTooLarge, "Gemini API response exceeded 32 MB");
  if (!res.ok()) fail(ErrorCode::Io, "Cannot read Gemini API response: " + res.error_text);
  return GeminiAnswer{res.status, utf8_lossy_moved(std::move(res.body))};
}

}  // namespace nubo
