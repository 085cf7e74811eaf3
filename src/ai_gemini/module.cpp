// Google Gemini requests: `ai_gemini_generate` carries the front end's
// generateContent document with the key from the keyring.
#include "ai_gemini/gemini.hpp"
#include "app/module.hpp"
#include "core/record_args.hpp"

namespace nubo {

namespace {

void setup_ai_gemini(AppContext& ctx, const AppDirs&) {
  // The set-up may have registered a test's origin already; that one stays.
  ctx.manage(std::make_shared<GeminiService>(GeminiService{std::string(build_gemini_origin())}));
}

void register_commands(CommandTable& t) {
  t.add("ai_gemini_generate", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    RecordArgs args(call, "request", {"model", "body", "timeoutMs"}, false);
    GeminiGenerateRequest request{args.text("model"), args.required("body"), args.optional_u64("timeoutMs")};
    // The request is checked (and serialised, once) before the key is read.
    return gemini_generate(request, ctx.state<GeminiService>("gemini")->origin).to_json();
  });
}

}  // namespace

extern const Module kAiGeminiModule{"ai_gemini", setup_ai_gemini, register_commands};

}  // namespace nubo
