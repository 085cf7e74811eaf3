// Commands that exist only for the end-to-end tests of the window: the
// program registers them when it is started with --automation and
// NUBO_E2E_TEST_COMMANDS=1, never otherwise.
#include "shell/e2e_commands.hpp"

#include <cstdlib>
#include <thread>

#include "core/helpers.hpp"

namespace nubo::shell {

void add_e2e_test_commands(CommandTable& table) {
  // Answers the raw body as it came, with the nubo-export meta record echoed
  // in an answer it can be checked against.
  table.add("e2e_echo_raw", RunMode::Task, [](Call& call, AppContext&) -> Outcome {
    Bytes body = raw_body(call);
    read_export_meta(call);
    return body;
  });
  table.add("e2e_raw_digest", RunMode::Task, [](Call& call, AppContext&) -> Outcome {
    const Bytes& body = raw_body(call);
    Json meta = read_export_meta(call);
    Json out = Json::object();
    out["meta"] = meta;
    out["size"] = body.size();
    out["sha256"] = sha256_hex(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    return out;
  });
  // Emits an event from a worker thread (not the main thread).
  table.add("e2e_emit_from_worker", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string tag = arg_string(call, "tag");
    std::thread([&ctx, tag] { ctx.emit("e2e:worker-event", Json{{"tag", tag}}); }).join();
    return Json(nullptr);
  });
}

std::optional<std::string> e2e_page_script() {
  const char* commands = std::getenv("NUBO_E2E_TEST_COMMANDS");
  const char* spin = std::getenv("NUBO_E2E_SPIN_DRAWING");
  if (!commands || !spin || !*spin) return std::nullopt;
  return "window.__nuboSpinDrawing = " + json_dump(Json(std::string(spin))) + ";";
}

}  // namespace nubo::shell
