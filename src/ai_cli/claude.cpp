/*
 * Runs Claude Code for one job and turns its output into an answer or a classified error.
 * run_claude_job encodes the prompt and pictures as one JSON line for standard input, runs the
 * process and hands its output to claude_result. That parses standard output into events, takes
 * the model from the start event and the answer from the last result event. Standard error serves
 * only to word or classify a failure.
 */
#include "ai_cli/claude.hpp"

#include <nlohmann/json.hpp>

#include "ai_cli/classify.hpp"
#include "core/helpers.hpp"
#include "generated_images/generated_images.hpp"
#include "vision/vision_text.hpp"

namespace nubo::ai_cli {

namespace {

constexpr std::string_view kLabel = "Claude Code";

bool is_string_member(const Json& object, const char* key, std::string_view value) {
  auto it = object.find(key);
  // The type test must come before get, which throws when the value is not a string.
  return it != object.end() && it->is_string() && it->get<std::string>() == value;
}

std::optional<std::string> string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

const std::vector<std::string>& claude_arguments() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The prompt is not among the arguments; it goes through standard input.
  static const std::vector<std::string> args = {
      "-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose", "--tools", "",
      "--no-session-persistence",
  };
  return args;
}

std::string claude_user_message(const std::string& prompt, const std::vector<JobImage>& images) {
  // nlohmann::json keeps object keys sorted by bytes.
  nlohmann::json content = nlohmann::json::array();
  for (const auto& image : images) {
    content.push_back({{"type", "image"},
                       {"source",
                        {{"type", "base64"},
                         {"media_type", std::string(image_kind_media_type(image.kind))},
                         {"data", vision::base64_encode(image.bytes)}}}});
  }
  content.push_back({{"type", "text"}, {"text", prompt}});
  nlohmann::json message = {{"type", "user"}, {"message", {{"role", "user"}, {"content", std::move(content)}}}};
  // JSON escapes line feeds inside strings, so the one added at the end is the only one and the
  // message stays a single line. Invalid UTF-8 in the prompt becomes U+FFFD instead of throwing.
  return message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
}

std::vector<Json> parse_claude_events(std::string_view stdout_bytes) {
  const std::string text = utf8_lossy(stdout_bytes);
  // Several events on separate lines are not one JSON value, so this parse fails for them and the
  // loop below takes over. A lone number or string also falls through and can come back as an
  // event, which is why the readers test is_object first.
  if (auto whole = parse_json_strict(trim_unicode(text))) {
    if (whole->is_object()) return {std::move(*whole)};
    if (whole->is_array()) return std::vector<Json>(whole->begin(), whole->end());
  }
  std::vector<Json> events;
  std::size_t i = 0;
  // The bound includes text.size() so that a last line without a line feed is read. The step past
  // the end, to size + 1, ends the loop.
  while (i <= text.size()) {
    std::size_t nl = text.find('\n', i);
    if (nl == std::string::npos) nl = text.size();
    std::string line = trim_unicode(std::string_view(text).substr(i, nl - i));
    if (!line.empty()) {
      if (auto event = parse_json_strict(line)) events.push_back(std::move(*event));
    }
    i = nl + 1;
  }
  return events;
}

AiCliRunResult claude_result(const CliRunOutput& output) {
  const std::string error_text = trim_unicode(utf8_lossy(output.stderr_bytes));
  const std::vector<Json> events = parse_claude_events(output.stdout_bytes);

  std::optional<std::string> model;
  for (const auto& e : events) {
    if (e.is_object() && is_string_member(e, "type", "system") && is_string_member(e, "subtype", "init")) {
      // The first init event decides, even if it has no model; the answer then carries none.
      model = string_member(e, "model");
      break;
    }
  }
  const Json* result = nullptr;
  for (const auto& e : events) {
    // No break here: a later result event replaces an earlier one. The pointer refers into events,
    // which must stay unchanged while it is used.
    if (e.is_object() && is_string_member(e, "type", "result")) result = &e;
  }
  if (!result) {
    throw classify_cli_failure(kLabel, error_text.empty() ? std::string(kExitedWithoutAnswer) : error_text,
                               error_text);
  }

  auto is_error = result->find("is_error");
  bool reported_error = is_error != result->end() && is_error->is_boolean() && is_error->get<bool>();
  auto subtype = string_member(*result, "subtype");
  auto text = string_member(*result, "result");
  // A missing subtype counts as failure, because an empty optional differs from "success". A
  // nonzero wait status fails the run even when the event reports success.
  if (reported_error || subtype != "success" || output.wait_status != 0) {
    std::string failure;
    if (text && !trim_unicode(*text).empty()) failure = trim_unicode(*text);
    else if (subtype) failure = *subtype;
    else failure = kReportedAnError;
    throw classify_cli_failure(kLabel, failure, error_text);
  }
  std::string answer = text ? trim_unicode(*text) : std::string();
  // A run that succeeded but gave a blank answer is still an error, and standard error may turn it
  // into a usage or sign-in one.
  if (answer.empty()) throw classify_cli_failure(kLabel, kReturnedNoAnswer, error_text);
  return AiCliRunResult{std::move(answer), std::nullopt, AiCliKind::Claude, std::move(model)};
}

AiCliRunResult run_claude_job(const JobRun& run) {
  CliRunSpec spec;
  spec.executable = run.tool.executable;
  spec.arguments = claude_arguments();
  spec.environment = build_cli_environment(run.environment, run.tool.search_path, {{"CLAUDE_CODE_SAFE_MODE", "1"}});
  spec.stdin_bytes = claude_user_message(run.job.prompt, run.job.images);
  spec.working_folder = run.job_folder;
  spec.time_limit = run.job.time_limit;
  spec.label = std::string(kLabel);
  return claude_result(run_cli_process(spec, run.cancel));
}

}  // namespace nubo::ai_cli
