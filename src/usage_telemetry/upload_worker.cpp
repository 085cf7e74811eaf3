/*
 * Sends queued usage batches from the front of the queue on disk, one a turn, holding the store's
 * mutex while it reads or changes the queue here but not during the pause or the request. A pass
 * goes through the setting, the queue, the session and the retry time before it takes the store's
 * busy flag, which keeps two passes from sending at once. Passes on the detached thread are also
 * counted in the store, and that count is what the wait function relies on.
 */
#include "usage_telemetry/upload_worker.hpp"

#include <algorithm>
#include <limits>
#include <thread>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/task_runtime.hpp"

namespace nubo {

namespace {

// A clock set before 1970 gives 0; a plain cast would turn the negative count into a huge time.
std::uint64_t system_now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// Removes every batch with this id; a failed write is ignored.
void remove_batch(UsageTelemetryStore& store, const std::string& id) {
  // The queue is read again under the lock because counts may have been recorded during the
  // request, and writing back an older copy would lose them. If the write fails, the batch is
  // still at hand for a later turn with the same id.
  std::lock_guard lock(store.mutex);
  std::vector<QueuedUsageBatch> queue = read_usage_queue(store);
  queue.erase(std::remove_if(queue.begin(), queue.end(), [&](const QueuedUsageBatch& b) { return b.batch_id == id; }),
              queue.end());
  try {
    write_usage_queue(store, queue);
  } catch (const CommandError&) {
  }
}

// Clears the flag on every way out of the pass, exceptions included. It must be built only after
// the flag was won, or it would release another pass's hold.
struct BusyFlag {
  std::atomic<bool>& flag;
  ~BusyFlag() { flag.store(false); }
};

// The retry wait of a 429 answer: 60 s, or longer when the answer asks for it.
std::uint64_t backoff_seconds(const Json& body) {
  // An answer of 30 still waits 60 s, and 120 waits 120 s. A negative or non-integer value is
  // ignored.
  std::uint64_t wait = kUsageMinimumBackoffSeconds;
  auto it = body.find("retryAfterSecs");
  if (it != body.end()) {
    if (it->is_number_unsigned()) wait = std::max(wait, it->get<std::uint64_t>());
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
      wait = std::max(wait, static_cast<std::uint64_t>(it->get<std::int64_t>()));
  }
  return wait;
}

// The turns of a pass, after the busy flag is taken.
void run_turns(UsageTelemetryStore& store, const AccountServer& server, const std::string& device_hash,
               std::uint64_t start, const UsageUploadOptions& options) {
  for (int turn = 1; turn <= kUsageUploadTurns; ++turn) {
    QueuedUsageBatch batch;
    bool marked = false;
    {
      std::lock_guard lock(store.mutex);
      std::vector<QueuedUsageBatch> queue = read_usage_queue(store);
      if (queue.empty()) return;
      // Frozen before its first send: later counts of the day go to a new batch.
      if (!queue.front().attempted) {
        queue.front().attempted = true;
        // Remembers that this very turn set the mark, so that it can be taken back below without
        // unfreezing a batch that an earlier pass may have sent.
        marked = true;
        try {
          write_usage_queue(store, queue);
        } catch (const CommandError&) {
        }
      }
      batch = queue.front();
    }
    // The pause comes after the queue check, so an emptied queue ends the pass without a wait, and
    // outside the lock, so recording is not held up.
    if (turn > 1) std::this_thread::sleep_for(options.pause);

    std::string body = usage_upload_body(batch);
    // An oversized batch is dropped unsent; left at the front, it would block those behind it.
    if (body.size() > kUsageUploadMaxBodyBytes) {
      remove_batch(store, batch.batch_id);
      continue;
    }

    std::optional<std::string> token;
    try {
      token = server.session->session_token();
    } catch (const CommandError&) {
      return;  // the batch stays attempted
    }
    if (!token) {
      // Without a token nothing was sent, so a batch marked in this turn can be opened again for
      // more counts.
      if (marked) clear_batch_attempted(store, batch.batch_id);
      return;
    }

    AccountRequest request;
    request.method = "POST";
    request.path = std::string(kUsageUploadPath);
    request.body = body;
    request.seconds = options.request_seconds;
    AccountAnswer answer;
    try {
      answer = account_send_with_refresh(server, device_hash, *token, request);
    } catch (const CommandError&) {
      return;  // no answer, or the token could not be looked up after a refresh
    }

    if (answer.status == 200 || answer.status == 400 || answer.status == 413) {
      remove_batch(store, batch.batch_id);
      continue;
    }
    if (answer.status == 429) {
      std::uint64_t wait = backoff_seconds(answer.body);
      // The sum is capped at the largest value, since a wrapped sum would be a small time and lift
      // the wait. Counted from the pass's start: 1000 + 60 gives 1060.
      std::uint64_t until = wait > std::numeric_limits<std::uint64_t>::max() - start
                                ? std::numeric_limits<std::uint64_t>::max()
                                : start + wait;
      store.next_allowed_upload.store(until);
      return;
    }
    return;  // any other status: the batch waits for the next pass
  }
}

}  // namespace

void telemetry_upload_worker(UsageTelemetryStore& store, const AccountServer& server,
                             const UsageUploadOptions& options) {
  if (!load_telemetry_config(store)) return;
  {
    std::lock_guard lock(store.mutex);
    if (read_usage_queue(store).empty()) return;
  }
  if (!server.session) return;
  std::string device_hash;
  try {
    device_hash = server.session->device_hash();
  } catch (const CommandError&) {
    return;
  }
  std::uint64_t start = options.now_seconds ? options.now_seconds() : system_now_seconds();
  // The setting is read again because it may have been switched off while the device hash was
  // looked up.
  if (!load_telemetry_config(store)) return;
  if (start < store.next_allowed_upload.load()) return;
  bool expected = false;
  // A pass that finds the flag taken leaves at once; the running one rereads the queue at each
  // turn.
  if (!store.busy.compare_exchange_strong(expected, true)) return;
  BusyFlag release{store.busy};
  run_turns(store, server, device_hash, start, options);
}

void start_usage_telemetry_worker(const AppContext& context) {
  auto store = context.try_state<UsageTelemetryStore>();
  if (!store) return;
  auto server = context.try_state<AccountServer>();
  if (!server) server = std::make_shared<AccountServer>();
  // Counted before the thread exists, so that a wait begun right after this call cannot miss the
  // pass. The thread shares ownership of the store and server and can outlive the context.
  store->pass_started();
  try {
    std::thread([store, server] {
      set_current_thread_name("nubo-telemetry");
      // An exception that left the thread function would end the whole program, and pass_ended
      // would not be reached.
      try {
        telemetry_upload_worker(*store, *server);
      } catch (...) {
        // A pass reports nothing; the queue on disk stays as it was.
      }
      store->pass_ended();
    }).detach();
  } catch (const std::system_error&) {
    // The thread never ran, so its count is taken back here.
    store->pass_ended();
  }
}

bool wait_for_usage_passes(const AppContext& context, std::chrono::milliseconds limit) {
  auto store = context.try_state<UsageTelemetryStore>();
  return !store || store->wait_for_passes(limit);
}

}  // namespace nubo
