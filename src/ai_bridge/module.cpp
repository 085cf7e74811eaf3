// The AI bridge area: pairing with a bridge (`ai_bridge_pair`,
// `ai_bridge_pairing`, `ai_bridge_unpair`), its status and its jobs
// (`ai_bridge_status`, `ai_bridge_job_start`, `ai_bridge_job_poll`,
// `ai_bridge_job_cancel`). Every answer of the bridge goes back unread.
#include "ai_bridge/bridge_client.hpp"
#include "ai_bridge/bridge_jobs.hpp"
#include "app/module.hpp"
#include "core/record_args.hpp"

namespace nubo {

namespace {

// The seconds handed to bridge_request for each kind of call. Starting a job gets the most; its
// body may carry up to four pictures of about 22 million Base64 characters each.
constexpr unsigned kStatusSeconds = 25;
constexpr unsigned kJobStartSeconds = 120;
constexpr unsigned kJobCallSeconds = 20;

// The closed record "request" of `ai_bridge_job_start`.
BridgeJobRequest read_job_request(const Call& call) {
  RecordArgs args(call, "request", {"kind", "engine", "prompt", "images", "width", "height"}, true);
  BridgeJobRequest r;
  // The two variant calls name the accepted words. build_bridge_job_body relies on that: it
  // compares kind with "image" and engine with "claude", and treats other values as a layout job
  // or an engine without restrictions.
  r.kind = args.variant("kind", {"layout", "image"});
  r.engine = args.variant("engine", {"auto", "claude", "codex", "gemini"});
  r.prompt = args.text("prompt");
  for (const Json* item : args.optional_list("images")) {
    RecordArgs image = args.nested(*item, "BridgeImage", {"mimeType", "base64"});
    // Filled by position, so the order must stay that of the struct: mime_type first, then base64.
    // The pictures keep the order of the list, which is what the numbers in the error messages
    // count.
    r.images.push_back(BridgeJobImage{image.text("mimeType"), image.text("base64")});
  }
  // Both sides stay optional, so that the job checks can tell a size left out from one that was
  // given.
  r.width = args.optional_u32("width");
  r.height = args.optional_u32("height");
  return r;
}

std::string bridge_job_path(const Call& call) {
  std::string job_id = arg_string(call, "jobId");
  // The check has to come before the id is joined to the path. An id such as "abc-1" gives
  // "/v1/jobs/abc-1"; one with a slash throws, and neither poll nor cancel then reaches
  // bridge_request.
  check_bridge_job_id(job_id);
  return "/v1/jobs/" + job_id;
}

void register_commands(CommandTable& t) {
  t.add("ai_bridge_pair", RunMode::Task, [](Call& call, AppContext&) -> Outcome {
    RecordArgs args(call, "request", {"baseUrl", "code"}, true);
    std::string base_url = args.text("baseUrl");
    std::string code = args.text("code");
    return pair_with_bridge(base_url, code).to_json();
  });
  t.add("ai_bridge_pairing", RunMode::Task, [](Call&, AppContext&) -> Outcome {
    std::optional<BridgePairing> pairing = load_bridge_pairing();
    // Having no pairing is an ordinary answer, null, and not an error.
    if (!pairing) return Json(nullptr);
    Json out = Json::object();
    out["baseUrl"] = pairing->base_url;  // the token stays in the core
    return out;
  });
  t.add("ai_bridge_unpair", RunMode::Task, [](Call&, AppContext&) -> Outcome { return Json(unpair_bridge()); });
  t.add("ai_bridge_status", RunMode::Task, [](Call&, AppContext&) -> Outcome {
    return bridge_request("/status", BridgeMethod::Get, std::nullopt, kStatusSeconds).to_json();
  });
  t.add("ai_bridge_job_start", RunMode::Task, [](Call& call, AppContext&) -> Outcome {
    // Reading and checking finish before bridge_request is called, so a faulty request throws
    // without contacting the bridge.
    std::string body = build_bridge_job_body(read_job_request(call));
    return bridge_request("/v1/jobs", BridgeMethod::Post, std::move(body), kJobStartSeconds).to_json();
  });
  t.add("ai_bridge_job_poll", RunMode::Task, [](Call& call, AppContext&) -> Outcome {
    return bridge_request(bridge_job_path(call), BridgeMethod::Get, std::nullopt, kJobCallSeconds).to_json();
  });
  t.add("ai_bridge_job_cancel", RunMode::Task, [](Call& call, AppContext&) -> Outcome {
    // Same path as the poll; the Delete method alone makes it a cancel.
    return bridge_request(bridge_job_path(call), BridgeMethod::Delete, std::nullopt, kJobCallSeconds).to_json();
  });
}

}  // namespace

// A const object at namespace scope has internal linkage by default; extern lets other source
// files link to it.
extern const Module kAiBridgeModule{"ai_bridge", nullptr, register_commands};

}  // namespace nubo
