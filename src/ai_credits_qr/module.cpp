// Payment QR images: `ai_credits_fetch_qr` fetches a top-up order's QR image
// from the payment QR service and answers it as a data URL.
#include "ai_credits_qr/payment_qr.hpp"
#include "app/module.hpp"

namespace nubo {

namespace {

void setup_payment_qr(AppContext& ctx, const AppDirs&) {
  // The set-up may have registered a test's origin already; that one stays.
  ctx.manage(std::make_shared<PaymentQrService>(PaymentQrService{std::string(build_payment_qr_origin())}));
}

void register_commands(CommandTable& t) {
  t.add("ai_credits_fetch_qr", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string url = check_qr_url(arg_string(call, "url"), ctx.state<PaymentQrService>("paymentQr")->origin);
    return Json(fetch_qr_data_url(url));
  });
}

}  // namespace

extern const Module kAiCreditsQrModule{"ai_credits_qr", setup_payment_qr, register_commands};

}  // namespace nubo
