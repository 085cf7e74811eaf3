/*
 * Reports for Codex and Claude Code where the tool is, which version it is and whether the user is
 * signed in, as a JSON array in that order. detect_ai_clis builds the list of search folders once
 * and starts one thread per tool. In that thread probe_cli locates the executable, runs it for its
 * version, then runs it again for its sign-in state, and the read_ functions turn the captured
 * output into signed_in and detail. The threads share the folder list without changing it and
 * write to separate slots, which are read after the join.
 */
#include "ai_cli/detect.hpp"

#include <cstdlib>
#include <thread>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"

namespace nubo::ai_cli {

namespace {

fs::path probe_working_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

CliRunOutput run_cli_probe(const LocatedCli& tool, AiCliKind kind, std::vector<std::string> args,
                           std::chrono::milliseconds time_limit) {
  // run_cli_process wants a cancel flag; nothing sets this one, so a probe is bounded by
  // time_limit.
  static const std::atomic<bool> never_cancelled{false};
  EnvPairs extra;
  if (kind == AiCliKind::Claude) extra.emplace_back("CLAUDE_CODE_SAFE_MODE", "1");
  CliRunSpec spec;
  spec.executable = tool.executable;
  spec.arguments = std::move(args);
  spec.environment = build_cli_environment(read_process_environment(), tool.search_path, extra);
  spec.working_folder = probe_working_folder();
  spec.time_limit = time_limit;
  spec.label = std::string(kind_label(kind));
  return run_cli_process(spec, never_cancelled);
}

AiCliStatus failed_unexpectedly(AiCliKind kind) {
  AiCliStatus s;
  s.id = kind;
  s.detail = "Checking this AI failed unexpectedly";
  return s;
}

}  // namespace

Json AiCliStatus::to_json() const {
  Json out = Json::object();
  out["id"] = std::string(kind_id(id));
  out["path"] = path ? Json(*path) : Json(nullptr);
  out["version"] = version ? Json(*version) : Json(nullptr);
  out["signedIn"] = signed_in;
  out["detail"] = detail;
  return out;
}

std::optional<std::string> first_nonblank_line(std::string_view bytes) {
  const std::string text = utf8_lossy(bytes);
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t nl = text.find('\n', i);
    // The last line may have no line feed; it then ends where the text ends.
    if (nl == std::string::npos) nl = text.size();
    std::string line = trim_unicode(std::string_view(text).substr(i, nl - i));
    if (!line.empty()) return line;
    i = nl + 1;
  }
  return std::nullopt;
}

void read_codex_sign_in(const CliRunOutput& output, AiCliStatus& status) {
  auto line = first_nonblank_line(output.stdout_bytes);
  if (!line) line = first_nonblank_line(output.stderr_bytes);
  status.detail = line.value_or("");
  std::string lower = ascii_lower(status.detail);
  // "Not logged in" also contains "logged in", so the negative form is ruled out separately. A
  // non-zero exit status means not signed in, whatever the text says.
  status.signed_in = output.wait_status == 0 && lower.find("logged in") != std::string::npos &&
                     lower.find("not logged in") == std::string::npos;
}

void read_claude_sign_in(const CliRunOutput& output, AiCliStatus& status) {
  auto value = parse_json_strict(utf8_lossy(output.stdout_bytes));
  const Json* logged_in = nullptr;
  if (value && value->is_object()) {
    auto it = value->find("loggedIn");
    // A loggedIn that is absent or not a boolean leaves the pointer null, which is reported as
    // unreadable, not as signed out. The pointer refers into value, so value must outlive it.
    if (it != value->end() && it->is_boolean()) logged_in = &*it;
  }
  if (logged_in && logged_in->get<bool>()) {
    status.signed_in = true;
    auto method = value->find("authMethod");
    status.detail = method != value->end() && method->is_string() ? method->get<std::string>() : "signed in";
    auto plan = value->find("subscriptionType");
    // With authMethod "oauth" and subscriptionType "pro" the detail is "oauth (pro)"; without
    // authMethod it is "signed in (pro)".
    if (plan != value->end() && plan->is_string()) status.detail += " (" + plan->get<std::string>() + ")";
  } else if (logged_in) {
    status.signed_in = false;
    status.detail = "Not logged in";
  } else {
    status.signed_in = false;
    auto line = first_nonblank_line(output.stderr_bytes);
    if (!line) line = first_nonblank_line(output.stdout_bytes);
    status.detail = line.value_or("The sign-in state could not be read");
  }
}

AiCliStatus probe_cli(const CliSearchLocations& locations, AiCliKind kind, std::chrono::milliseconds time_limit) {
  AiCliStatus status;
  status.id = kind;
  auto tool = locate_cli(locations, kind);
  if (!tool) {
    status.detail = std::string(kind_label(kind)) + " is not installed";
    return status;
  }
  status.path = path_text(tool->executable);
  try {
    // Both probes get the full time_limit, so at the default of 8 seconds one tool can take about
    // 16.
    CliRunOutput out = run_cli_probe(*tool, kind, {"--version"}, time_limit);
    if (out.wait_status == 0) status.version = first_nonblank_line(out.stdout_bytes);
  } catch (const CommandError&) {
    // No version; the sign-in probe still runs.
  }
  std::vector<std::string> sign_in_args =
      kind == AiCliKind::Codex ? std::vector<std::string>{"login", "status"} : std::vector<std::string>{"auth", "status"};
  try {
    CliRunOutput out = run_cli_probe(*tool, kind, std::move(sign_in_args), time_limit);
    if (kind == AiCliKind::Codex) read_codex_sign_in(out, status);
    else read_claude_sign_in(out, status);
  } catch (const CommandError& e) {
    // A run that fails still gives a normal status with the error text as its detail; the path and
    // version found before stay in it.
    status.signed_in = false;
    status.detail = e.message();
  }
  return status;
}

Json detect_ai_clis() {
  const CliSearchLocations locations = cli_search_locations();
  const AiCliKind kinds[2] = {AiCliKind::Codex, AiCliKind::Claude};
  std::optional<AiCliStatus> found[2];
  std::thread workers[2];
  for (int i = 0; i < 2; ++i) {
    try {
      // i is captured by value because the loop changes it while the thread runs. The other
      // captures refer to locals of this function, so the threads must be joined before those go
      // away.
      workers[i] = std::thread([&, i] {
        try {
          found[i] = probe_cli(locations, kinds[i]);
        } catch (...) {
          // An exception that leaves a thread's function ends the process, so it is turned into an
          // empty slot, which failed_unexpectedly fills in later.
          found[i].reset();
        }
      });
    } catch (...) {
      // Starting a thread can throw, and destroying a std::thread that is still joinable calls
      // std::terminate, so the threads already started are joined before the error goes on.
      for (int j = 0; j < i; ++j) workers[j].join();
      throw;
    }
  }
  Json out = Json::array();
  for (int i = 0; i < 2; ++i) {
    workers[i].join();
    out.push_back((found[i] ? *found[i] : failed_unexpectedly(kinds[i])).to_json());
  }
  return out;
}

}  // namespace nubo::ai_cli
