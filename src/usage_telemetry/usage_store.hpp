// Usage statistics: how many albums, spreads, photos and videos the user
// exported, counted per UTC day in batches and kept in
// <data folder>/telemetry/usage-queue.json until the upload worker sends them;
// the on/off setting in config.json beside it. Nothing else is recorded: no
// path, name, photo content, host or machine detail.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kUsageCountLimit = 500'000;
inline constexpr std::size_t kUsageQueueMaxBatches = 100;
inline constexpr std::string_view kUsageProductId = "nubo-album";

struct QueuedUsageBatch {
  std::string batch_id;
  std::string day_ymd;
  std::string product_id;
  std::map<std::string, std::uint64_t> deltas;  // written in ascending name order
  bool attempted = false;
};

// The module's shared state. `mutex` serialises every read-modify-write of the
// queue and every write of the settings; the two atomics are used without it.
class UsageTelemetryStore {
 public:
  explicit UsageTelemetryStore(fs::path queue_path) : queue_path_(std::move(queue_path)) {}

  const fs::path& queue_path() const { return queue_path_; }
  fs::path config_path() const { return queue_path_.parent_path() / "config.json"; }

  std::mutex mutex;
  std::atomic<std::uint64_t> next_allowed_upload{0};  // seconds since the epoch
  std::atomic<bool> busy{false};                      // an upload pass runs its turns

  // Upload threads that have started and not yet ended (nubo-cmd and tests wait for them).
  void pass_started();
  void pass_ended();
  bool wait_for_passes(std::chrono::milliseconds limit);

 private:
  fs::path queue_path_;
  std::mutex passes_mutex_;
  std::condition_variable passes_cv_;
  int passes_ = 0;
};

// The counts of one export, as the front end sends them.
struct UsageDeltas {
  std::uint32_t albums_exported = 0;
  std::uint32_t spreads_exported = 0;
  std::uint32_t photos_exported = 0;
  std::uint32_t videos_exported = 0;
};

// The setting is off only for one JSON object whose "enabled" is false.
bool parse_telemetry_enabled(std::string_view text);
// Takes the lock and reads config.json (missing or unreadable: on).
bool load_telemetry_config(UsageTelemetryStore& store);

// The queue file's text read as batches; a text that is not an array of valid
// records reads as empty, as a whole.
std::vector<QueuedUsageBatch> parse_usage_queue(std::string_view text);
std::string usage_queue_json(const std::vector<QueuedUsageBatch>& queue);
// What the upload sends of a batch: {"batchId","dayYmd","product_id","deltas"}, compact.
std::string usage_upload_body(const QueuedUsageBatch& batch);
// The caller holds the lock.
std::vector<QueuedUsageBatch> read_usage_queue(const UsageTelemetryStore& store);
// The caller holds the lock. Creates the telemetry folder when needed
// ("Cannot create telemetry folder: <reason>") and replaces the file atomically.
void write_usage_queue(const UsageTelemetryStore& store, const std::vector<QueuedUsageBatch>& queue);
// Takes the lock; reopens the first batch with this id and writes the queue
// back (a failed write is ignored).
void clear_batch_attempted(UsageTelemetryStore& store, std::string_view batch_id);

// Stores the setting ({"enabled":true|false}); throws CommandError.
void store_telemetry_setting(UsageTelemetryStore& store, bool enabled);

// Adds the counts of `day` to the queue. Answers true when counts were
// written; false when all are 0 or the setting is off (no file written then).
bool record_usage(UsageTelemetryStore& store, const UsageDeltas& deltas, const std::string& day);

// Today's UTC date as "%Y-%m-%d".
std::string utc_day_today();
// A random version-4 UUID in lower case; throws internal "RNG failed: <reason>".
std::string new_batch_id();

}  // namespace nubo
