// The one error value of every command: a kind and an English message.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace nubo {

enum class ErrorCode : std::uint8_t {
  InvalidArgument,
  PathRejected,
  NotFound,
  AlreadyExists,
  Io,
  CorruptArchive,
  UnsupportedFormatVersion,
  IndexCorrupt,
  FileTooLarge,
  DecodeFailed,
  Cancelled,
  HelperUnavailable,
  ExternalTool,
  Keychain,
  Unreachable,
  NotSignedIn,
  UsageLimit,
  AccountServer,
  Internal,
};

inline constexpr int kErrorCodeCount = 19;

// "invalid_argument", "path_rejected", ...
std::string_view error_code_text(ErrorCode code);
// "InvalidArgument", "PathRejected", ...
std::string_view error_code_variant(ErrorCode code);

// Commands fail by throwing a CommandError; the dispatcher turns it into the
// {"code","message"} answer. It is also an ordinary value that results can carry.
class CommandError : public std::exception {
 public:
  CommandError(ErrorCode code, std::string message) : code_(code), message_(std::move(message)) {}

  ErrorCode code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // {"code": "...", "message": "..."} with the keys in that order.
  nlohmann::ordered_json to_json() const;
  // The same object as compact JSON text.
  std::string to_json_text() const;
  // "PathRejected: <message>"
  std::string display() const;
  // CommandError { code: PathRejected, message: "..." } (pretty: one field per line)
  std::string debug(bool pretty = false) const;

  bool operator==(const CommandError& o) const { return code_ == o.code_ && message_ == o.message_; }

 private:
  ErrorCode code_;
  std::string message_;
};

// Shorthands for the common kinds.
[[noreturn]] void fail(ErrorCode code, std::string message);
[[noreturn]] void fail_invalid(std::string message);

// The system's text for an error number: "No such file or directory (os error 2)".
std::string system_error_text(int errnum);

// Context + ": " + system text, with NotFound / AlreadyExists / Io from the error number.
CommandError io_command_error(std::string context, int errnum);
CommandError io_command_error(std::string context, const std::error_code& ec);
// io_command_error("Cannot stat <path>", errnum)
CommandError cannot_stat_error(std::string_view path, int errnum);

// "Background task failed: <reason>"
CommandError background_task_failed(std::string_view reason);

// "<state> is poisoned"
CommandError poisoned_error(std::string_view state);

}  // namespace nubo
