// The command table and the dispatcher between the front end and the core.
//
// A handler is a plain function of (call, context). It answers a JSON value or
// bytes; it fails by throwing CommandError. Argument readers throw
// ArgumentRejection when a key is missing or has the wrong type: the call is
// then refused with plain text before the handler's body runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_context.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace nubo {

using Bytes = std::vector<std::uint8_t>;

// A call as the shell delivers it.
struct Call {
  std::string name;
  bool raw = false;
  Json args = Json::object();                 // the argument object of a JSON call
  std::size_t arg_bytes = 0;                  // the length of its JSON text as it arrived
  Bytes body;                                 // the bytes of a raw call
  std::map<std::string, std::string> headers; // header names in lower case
  bool json_body_was_sent() const { return !raw; }

  std::optional<std::string> header(std::string_view name) const;
};

// Plain-text refusal of a call (unknown command, missing or mistyped argument).
class ArgumentRejection : public std::exception {
 public:
  explicit ArgumentRejection(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// What a call is answered with.
struct Reply {
  enum class Kind { Json, Binary, Error, Rejected };
  Kind kind = Kind::Json;
  std::string body;  // JSON text, raw bytes, the {"code","message"} text, or the rejection text

  static Reply json(const Json& value);
  static Reply binary(Bytes bytes);
  static Reply error(const CommandError& e);
  static Reply rejected(std::string text);
};

using Outcome = std::variant<Json, Bytes>;
using Handler = std::function<Outcome(Call&, AppContext&)>;
using Responder = std::function<void(Reply)>;

enum class RunMode { Inline, Task };

struct CommandSpec {
  std::string name;
  RunMode mode;
  Handler handler;
};

class CommandTable {
 public:
  void add(std::string name, RunMode mode, Handler handler);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// The command names that the front end may call, with their run mode.
struct KnownCommand {
  std::string_view name;
  RunMode mode;
};
const std::vector<KnownCommand>& known_commands();

class Dispatcher {
 public:
  Dispatcher(CommandTable table, AppContext& context) : table_(std::move(table)), context_(context) {}

  // Answers false for a name that is not in the table (the caller rejects the
  // call with "Command <name> not found"). Otherwise the responder is called
  // exactly once: before this returns for inline commands, later for tasks.
  bool dispatch(Call call, Responder respond);

  // Runs a call to completion on this thread and answers its reply (tools, tests).
  Reply call_sync(Call call);

  const CommandTable& table() const { return table_; }

 private:
  CommandTable table_;
  AppContext& context_;
};

// "Command <name> not found"
std::string command_not_found_text(std::string_view name);

// ----- argument readers (throw ArgumentRejection) -----

const Json& require_arg(const Call& call, std::string_view key);
const Json* optional_arg(const Call& call, std::string_view key);  // null when absent or JSON null

std::string arg_string(const Call& call, std::string_view key);
std::optional<std::string> opt_arg_string(const Call& call, std::string_view key);
bool arg_bool(const Call& call, std::string_view key);
std::optional<bool> opt_arg_bool(const Call& call, std::string_view key);
std::int64_t arg_int(const Call& call, std::string_view key);
std::optional<std::int64_t> opt_arg_int(const Call& call, std::string_view key);
std::uint64_t arg_uint(const Call& call, std::string_view key);
double arg_number(const Call& call, std::string_view key);
std::vector<std::string> arg_string_list(const Call& call, std::string_view key);
const Json& arg_object(const Call& call, std::string_view key);

// The rejection for a value of the wrong type.
ArgumentRejection wrong_type(const Call& call, std::string_view key, const Json& value, std::string_view expected);

// ----- raw bodies -----

// The body of a raw call; a JSON call fails with InvalidArgument
// "<name> expects a raw (Uint8Array/ArrayBuffer) body".
const Bytes& raw_body(const Call& call);

// The meta record of a raw call from the "nubo-export" header, parsed as JSON.
Json read_export_meta(const Call& call);

// The percent-decoding of the header; fails with InvalidArgument.
std::string parse_export_meta_header(std::string_view value);

template <class T>
std::shared_ptr<T> AppContext::state(std::string_view what) const {
  auto s = try_state<T>();
  if (!s) throw ArgumentRejection("state not managed for field `" + std::string(what) + "`");
  return s;
}

}  // namespace nubo
