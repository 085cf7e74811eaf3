/*
 * Picks an error code for a failed tool run by searching its lower-cased texts for known phrases,
 * then builds the message from the label and the failure text. The usage table is searched first
 * and the sign-in table only if it has no match.
 */
#include "ai_cli/classify.hpp"

#include <string>

#include "core/helpers.hpp"
#include "core/path_safety.hpp"

namespace nubo::ai_cli {

namespace {

// Entries in both tables must be lower case, since the searched text is lowered first. They match
// inside longer words too.
constexpr std::string_view kUsagePhrases[] = {
    "usage limit", "rate limit", "quota", "too many requests", "hit your limit", "limit reached", "reached your limit",
};

constexpr std::string_view kSignInPhrases[] = {
    "not logged in",   "not signed in",  "/login",       "please log in",           "please sign in",
    "log in again",    "sign in again",  "unauthorized", "token_revoked",           "invalidated oauth token",
    "authentication",  "invalid api key", "token expired",
};

template <std::size_t N>
bool contains_any(const std::string& text, const std::string_view (&phrases)[N]) {
  for (auto phrase : phrases) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

CommandError classify_cli_failure(std::string_view label, std::string_view failure, std::string_view context) {
  // The line feed keeps a phrase from arising across the join, as "rate " and "limit" would.
  std::string combined = ascii_lower(std::string(failure) + "\n" + std::string(context));
  ErrorCode code = ErrorCode::ExternalTool;
  if (contains_any(combined, kUsagePhrases)) {
    code = ErrorCode::UsageLimit;
  } else if (contains_any(combined, kSignInPhrases)) {
    code = ErrorCode::NotSignedIn;
  }
  std::string message(label);
  message += ": ";
  // Trimmed before the cut, so leading blanks take none of the 600 characters.
  message += truncate_chars(trim_unicode(failure), kFailureTextChars);
  return CommandError(code, std::move(message));
}

}  // namespace nubo::ai_cli
