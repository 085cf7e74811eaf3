// Turning a tool's failure into an error the user can act on: an exhausted
// plan or rate limit, a missing sign-in, or any other failure of the tool.
#pragma once

#include <string_view>

#include "core/error.hpp"

namespace nubo::ai_cli {

// The code comes from known phrases in "<failure>\n<context>" (ASCII case
// ignored; usage phrases win over sign-in phrases): usage_limit,
// not_signed_in or external_tool. The message is "<label>: " and the failure
// text trimmed and cut to 600 characters; the context only chooses the code.
CommandError classify_cli_failure(std::string_view label, std::string_view failure, std::string_view context);

// What callers pass when the tool gave nothing better.
inline constexpr std::string_view kExitedWithoutAnswer = "it exited without an answer";
inline constexpr std::string_view kReportedAnError = "it reported an error";
inline constexpr std::string_view kReturnedNoAnswer = "it returned no answer";
inline constexpr std::string_view kExitedWithError = "it exited with an error";

inline constexpr std::size_t kFailureTextChars = 600;

}  // namespace nubo::ai_cli
