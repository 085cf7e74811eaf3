/*
 * Builds CommandError values from codes, errno numbers and std::error_code, and renders them as
 * JSON for replies or as text for logs. Both names of a code come from one table indexed by the
 * enum's value, and the system error helpers share one rule for choosing the code.
 */
#include "core/error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/json.hpp"

namespace nubo {

namespace {
struct CodeNames {
  std::string_view text;
  std::string_view variant;
};
// The position is the key: entries must stand in the order of ErrorCode's values, or errors are
// reported under another code's name.
constexpr CodeNames kNames[kErrorCodeCount] = {
    {"invalid_argument", "InvalidArgument"},
    {"path_rejected", "PathRejected"},
    {"not_found", "NotFound"},
    {"already_exists", "AlreadyExists"},
    {"io", "Io"},
    {"corrupt_archive", "CorruptArchive"},
    {"unsupported_format_version", "UnsupportedFormatVersion"},
    {"index_corrupt", "IndexCorrupt"},
    {"file_too_large", "FileTooLarge"},
    {"decode_failed", "DecodeFailed"},
    {"cancelled", "Cancelled"},
    {"helper_unavailable", "HelperUnavailable"},
    {"external_tool", "ExternalTool"},
    {"keychain", "Keychain"},
    {"unreachable", "Unreachable"},
    {"not_signed_in", "NotSignedIn"},
    {"usage_limit", "UsageLimit"},
    {"account_server", "AccountServer"},
    {"internal", "Internal"},
};
}  // namespace

// The index is not checked, so code must be a declared value below kErrorCodeCount.
std::string_view error_code_text(ErrorCode code) { return kNames[static_cast<int>(code)].text; }
std::string_view error_code_variant(ErrorCode code) { return kNames[static_cast<int>(code)].variant; }

nlohmann::ordered_json CommandError::to_json() const {
  // The ordered type keeps insertion order, so code is written before message.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["code"] = std::string(error_code_text(code_));
  j["message"] = message_;
  return j;
}

std::string CommandError::to_json_text() const { return json_dump(to_json()); }

std::string CommandError::display() const {
  return fmt::format("{}: {}", error_code_variant(code_), message_);
}

std::string CommandError::debug(bool pretty) const {
  // The message is shown as a quoted, escaped string.
  std::string quoted = json_dump(nlohmann::ordered_json(message_));
  if (pretty) {
    // Doubled braces are fmt's escape for a literal brace.
    return fmt::format("CommandError {{\n    code: {},\n    message: {},\n}}", error_code_variant(code_), quoted);
  }
  return fmt::format("CommandError {{ code: {}, message: {} }}", error_code_variant(code_), quoted);
}

void fail(ErrorCode code, std::string message) { throw CommandError(code, std::move(message)); }
void fail_invalid(std::string message) { throw CommandError(ErrorCode::InvalidArgument, std::move(message)); }

std::string system_error_text(int errnum) {
  // The C library's English description: the message language of the window
  // changes with the user's choice, while these texts go to logs and Details.
  const char* text = strerrordesc_np(errnum);
  // strerrordesc_np answers null for a number it does not know. ENOENT gives "No such file or
  // directory (os error 2)".
  if (!text) return fmt::format("Unknown error {} (os error {})", errnum, errnum);
  return fmt::format("{} (os error {})", text, errnum);
}

// Only ENOENT and EEXIST get codes of their own; others, such as EACCES, stay Io. Pass errno as
// the failed call left it, before another call can change it.
CommandError io_command_error(std::string context, int errnum) {
  ErrorCode code = ErrorCode::Io;
  if (errnum == ENOENT) code = ErrorCode::NotFound;
  else if (errnum == EEXIST) code = ErrorCode::AlreadyExists;
  return CommandError(code, context + ": " + system_error_text(errnum));
}

CommandError io_command_error(std::string context, const std::error_code& ec) {
  // Only these two categories hold errno numbers on Linux. A value from another category would be
  // given an unrelated description, so its own message is used.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return io_command_error(std::move(context), ec.value());
  }
  return CommandError(ErrorCode::Io, context + ": " + ec.message());
}

CommandError cannot_stat_error(std::string_view path, int errnum) {
  return io_command_error(fmt::format("Cannot stat {}", path), errnum);
}

CommandError background_task_failed(std::string_view reason) {
  return CommandError(ErrorCode::Internal, fmt::format("Background task failed: {}", reason));
}

CommandError poisoned_error(std::string_view state) {
  return CommandError(ErrorCode::Internal, fmt::format("{} is poisoned", state));
}

}  // namespace nubo
