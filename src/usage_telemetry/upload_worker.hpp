// Sending the queued usage batches to the account server, in short passes on
// a thread of their own: at most five batches a pass, 2 s apart. A batch is
// marked attempted before its first send and is then sent unchanged, with the
// same id, until the server takes it (200) or refuses it for good (400, 413).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "account_api/account_api.hpp"
#include "core/app_context.hpp"
#include "usage_telemetry/usage_store.hpp"

namespace nubo {

inline constexpr std::string_view kUsageUploadPath = "/v2/telemetry/usage";
inline constexpr std::size_t kUsageUploadMaxBodyBytes = 4096;
inline constexpr int kUsageUploadTurns = 5;
inline constexpr std::uint64_t kUsageMinimumBackoffSeconds = 60;

struct UsageUploadOptions {
  unsigned request_seconds = 15;
  std::chrono::milliseconds pause{2000};  // between two sends of a pass
  // Seconds since the epoch; the system clock when empty.
  std::function<std::uint64_t()> now_seconds;
};

// One upload pass on the calling thread. Every failure ends it quietly.
void telemetry_upload_worker(UsageTelemetryStore& store, const AccountServer& server,
                             const UsageUploadOptions& options = {});

// Starts one pass on the detached thread "nubo-telemetry" with the context's
// store and account server. Nothing happens when the store is not registered
// or the thread cannot start.
void start_usage_telemetry_worker(const AppContext& context);

// Waits until no pass started by start_usage_telemetry_worker runs (the
// developer tool before it exits, tests). False when the limit ran out.
bool wait_for_usage_passes(const AppContext& context, std::chrono::milliseconds limit);

}  // namespace nubo
