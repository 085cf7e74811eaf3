// AI credits: the wallet (`ai_credits_status`), top-up orders
// (`ai_credits_topup`, `ai_credits_topup_status`) and hosted AI runs
// (`ai_proxy_run`), all through the account server with the signed-in session.
#include "ai_credits/credits.hpp"
#include "app/module.hpp"
#include "core/record_args.hpp"

namespace nubo {

namespace {

// Shared path of the three wallet commands. The request is an argument, so its checks have already
// thrown for bad input before the account server is looked up.
Json wallet_call(AppContext& ctx, const AccountRequest& request) {
  auto server = ctx.state<AccountServer>("accountServer");
  return credits_answer_result(credits_account_call(*server, request));
}

void register_commands(CommandTable& t) {
  t.add("ai_credits_status", RunMode::Task,
        [](Call&, AppContext& ctx) -> Outcome { return wallet_call(ctx, credits_status_request()); });
  t.add("ai_credits_topup", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    return wallet_call(ctx, credits_topup_request(arg_string(call, "packId")));
  });
  t.add("ai_credits_topup_status", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    return wallet_call(ctx, credits_topup_status_request(arg_string(call, "orderCode")));
  });
  // Does not go through wallet_call, so a status other than 200 comes back as a result instead of
  // an error. The braces read the arguments from left to right, in the member order of
  // HostedRunRequest.
  t.add("ai_proxy_run", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    RecordArgs args(call, "request", {"action", "idempotencyKey", "input"}, false);
    HostedRunRequest request{args.text("action"), args.text("idempotencyKey"), args.required("input")};
    return run_hosted_action(*ctx.state<AccountServer>("accountServer"), request);
  });
}

}  // namespace

// A const object at namespace scope is local to its source file by default; extern makes it
// visible to others.
extern const Module kAiCreditsModule{"ai_credits", nullptr, register_commands};

}  // namespace nubo
