// The AI command-line tools area: `ai_cli_run`, `ai_cli_cancel` (inline, so a
// cancel never waits behind running jobs) and `ai_cli_detect`.
#include <algorithm>

#include <fmt/format.h>

#include "ai_cli/detect.hpp"
#include "ai_cli/jobs.hpp"
#include "app/module.hpp"

namespace nubo {

namespace {

using namespace ai_cli;

// Does not return, which lets the callers below use a value right after their check without an
// else branch.
[[noreturn]] void reject_request(const Call& call, const std::string& why) {
  throw ArgumentRejection(fmt::format("invalid args `request` for command `{}`: {}", call.name, why));
}

// A key that is present with the value null counts as present and is left to the caller's type
// check.
const Json& request_member(const Call& call, const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) reject_request(call, fmt::format("missing field `{}`", key));
  return *it;
}

std::string request_string(const Call& call, const Json& object, const char* key) {
  const Json& v = request_member(call, object, key);
  if (!v.is_string()) reject_request(call, fmt::format("invalid type: {}, expected a string", json_kind_name(v)));
  return v.get<std::string>();
}

template <class T>
T request_variant(const Call& call, const Json& object, const char* key, std::optional<T> (*parse)(std::string_view),
                  const char* expected) {
  std::string text = request_string(call, object, key);
  // The parser is given by the caller and returns nothing for an unknown word; expected is used
  // just for the message. A cli of "gemini" is answered with: unknown variant `gemini`, expected
  // `codex` or `claude`.
  auto value = parse(text);
  if (!value) reject_request(call, fmt::format("unknown variant `{}`, expected {}", text, expected));
  return *value;
}

std::optional<AiCliTask> parse_task(std::string_view text) {
  if (text == "text") return AiCliTask::Text;
  if (text == "image") return AiCliTask::Image;
  return std::nullopt;
}

// The closed record "request" of `ai_cli_run`.
AiCliRunRequest read_run_request(const Call& call) {
  const Json& req = arg_object(call, "request");
  static constexpr const char* kKeys[] = {"jobId", "cli", "task", "prompt", "images", "timeoutMs"};
  for (auto it = req.begin(); it != req.end(); ++it) {
    // it.key() is a std::string, so find compares the text of the keys and not their pointers.
    if (std::find(std::begin(kKeys), std::end(kKeys), it.key()) == std::end(kKeys)) {
      reject_request(call, fmt::format("unknown field `{}`, expected one of `jobId`, `cli`, `task`, `prompt`, "
                                       "`images`, `timeoutMs`",
                                       it.key()));
    }
  }
  // Unknown keys have been refused by now and the fields are read in a fixed order, so a request
  // with several mistakes gets the same first error each time.
  AiCliRunRequest r;
  r.job_id = request_string(call, req, "jobId");
  r.cli = request_variant<AiCliKind>(call, req, "cli", parse_kind, "`codex` or `claude`");
  r.task = request_variant<AiCliTask>(call, req, "task", parse_task, "`text` or `image`");
  r.prompt = request_string(call, req, "prompt");
  // images may be left out, which means none; an explicit null is refused, since it is not an
  // array.
  if (auto it = req.find("images"); it != req.end()) {
    if (!it->is_array()) reject_request(call, fmt::format("invalid type: {}, expected a sequence", json_kind_name(*it)));
    for (const Json& item : *it) {
      if (!item.is_object()) {
        reject_request(call, fmt::format("invalid type: {}, expected struct AiCliImage", json_kind_name(item)));
      }
      // Braces evaluate from left to right, so a missing mimeType is reported before a missing
      // base64.
      r.images.push_back(AiCliImage{request_string(call, item, "mimeType"), request_string(call, item, "base64")});
    }
  }
  const Json& timeout = request_member(call, req, "timeoutMs");
  // A whole number may be held as unsigned or as signed, and both are accepted if not negative. A
  // fraction, a negative number or a string is refused; the range itself is left to prepare_job,
  // which clamps it.
  if (timeout.is_number_unsigned()) {
    r.timeout_ms = timeout.get<std::uint64_t>();
  } else if (timeout.is_number_integer() && timeout.get<std::int64_t>() >= 0) {
    r.timeout_ms = static_cast<std::uint64_t>(timeout.get<std::int64_t>());
  } else {
    reject_request(call, fmt::format("invalid type: {}, expected u64", json_kind_name(timeout)));
  }
  return r;
}

// Registers a single registry, because run and cancel must reach the same entries.
void setup_ai_cli(AppContext& ctx, const AppDirs&) { ctx.manage(std::make_shared<AiCliJobs>()); }

void register_commands(CommandTable& t) {
  t.add("ai_cli_run", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    // The request is read and checked before the registry is touched, so a refused one leaves no
    // entry and does not use up an early cancel.
    PreparedJob job = prepare_job(read_run_request(call));
    auto jobs = ctx.state<AiCliJobs>("jobs");
    auto dirs = ctx.state<AppDirs>("appDirs");
    return run_prepared_job(*jobs, *dirs, job).to_json();
  });
  t.add("ai_cli_cancel", RunMode::Inline, [](Call& call, AppContext& ctx) -> Outcome {
    std::string job_id = arg_string(call, "jobId");
    // cancel makes an entry for an id it does not know, so a malformed id has to be refused first.
    check_ai_job_id(job_id);
    // False means that no such job was registered; the cancel is still remembered for a run that
    // comes shortly after.
    return Json(ctx.state<AiCliJobs>("jobs")->cancel(job_id));
  });
  t.add("ai_cli_detect", RunMode::Task, [](Call&, AppContext&) -> Outcome { return detect_ai_clis(); });
}

}  // namespace

// A const object at namespace scope is private to its source file by default; extern makes it
// visible to the others.
extern const Module kAiCliModule{"ai_cli", setup_ai_cli, register_commands};

}  // namespace nubo
