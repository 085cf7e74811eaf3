// Requests to Google's Gemini API. The front end builds the whole
// generateContent document and reads the answer itself; the core checks the
// model name and the document, adds the user's API key from the keyring (the
// key never reaches the page) and hands back the HTTP status and the answer
// text, whatever the status.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace nubo {

// The Gemini API's https origin built into the program.
std::string_view build_gemini_origin();

// Where the program sends Gemini requests; registered at set-up (the build's
// origin, or a test's fake).
struct GeminiService {
  std::string origin;
};

inline constexpr std::uint64_t kGeminiBodyMaxBytes = 33'554'432;
inline constexpr std::uint64_t kGeminiMinTimeoutMs = 5'000;
inline constexpr std::uint64_t kGeminiMaxTimeoutMs = 180'000;
inline constexpr std::uint64_t kGeminiDefaultTimeoutMs = 60'000;

struct GeminiGenerateRequest {
  std::string model;  // as received
  Json body;          // must be an object
  std::optional<std::uint64_t> timeout_ms;
};

struct CheckedGeminiRequest {
  std::string url;        // <origin>/v1beta/models/<trimmed model>:generateContent
  std::string body_text;  // the body as compact JSON
  std::chrono::milliseconds time_limit;
};

// The model name and body checks. Throws invalid_argument
// "Unsupported Gemini model name: <quoted model>",
// "Gemini request body must be a JSON object", and file_too_large
// "Gemini request body exceeds 32 MB".
CheckedGeminiRequest check_gemini_request(const GeminiGenerateRequest& request, std::string_view origin);

struct GeminiAnswer {
  int status = 0;
  std::string body;  // UTF-8, invalid sequences replaced

  // {"status", "body"}
  Json to_json() const;
};

// Reads the key ("gemini-api-key") and sends the request. Throws the keyring's
// failures unchanged, not_signed_in "No Gemini API key is saved", unreachable
// "Gemini request timed out", external_tool "Cannot reach Gemini API: <why>",
// io "Cannot read Gemini API response: <why>" and file_too_large
// "Gemini API response exceeded 32 MB".
GeminiAnswer gemini_generate(const GeminiGenerateRequest& request, std::string_view origin);

}  // namespace nubo
