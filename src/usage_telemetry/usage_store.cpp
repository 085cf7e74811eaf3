/*
 * Keeps export counts in a small JSON queue file and the on/off setting in a second file beside
 * it. Recording merges a day's counts into a batch not yet attempted or appends a new batch, and a
 * batch can be turned into a compact upload body. The queue is not cached: a change reads the
 * whole file, edits the list and replaces the file. The store's mutex must be held across all
 * three steps, or two writers could overwrite each other's change. A separate mutex and counter
 * track the running passes, so waiting for them does not block the files.
 */
#include "usage_telemetry/usage_store.hpp"

#include <ctime>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/json.hpp"
#include "core/random_id.hpp"

namespace nubo {

namespace {

// Files of this module are tiny; anything larger is not ours and reads as unreadable.
constexpr std::uintmax_t kMaxFileBytes = 4 * 1024 * 1024;

// Missing, unreadable and oversized files all answer nullopt, so callers need one fallback only.
// The size goes through `ec`, which reports a missing file without throwing.
std::optional<std::string> read_small_file(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size > kMaxFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

void ensure_telemetry_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw io_command_error("Cannot create telemetry folder", ec);
}

// Answers nullopt at the first member that is missing or has the wrong type, and parse_usage_queue
// then drops the whole queue. Unknown members are ignored and are gone after the next write.
std::optional<QueuedUsageBatch> parse_batch(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  QueuedUsageBatch b;
  auto text = [&](const char* key, std::string* out) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return false;
    *out = it->get<std::string>();
    return true;
  };
  if (!text("batchId", &b.batch_id) || !text("dayYmd", &b.day_ymd) || !text("product_id", &b.product_id)) {
    return std::nullopt;
  }
  auto deltas = record.find("deltas");
  if (deltas == record.end() || !deltas->is_object()) return std::nullopt;
  for (auto it = deltas->begin(); it != deltas->end(); ++it) {
    const Json& v = it.value();
    std::uint64_t n = 0;
    if (v.is_number_unsigned()) {
      n = v.get<std::uint64_t>();
    } else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
      n = static_cast<std::uint64_t>(v.get<std::int64_t>());
    } else {
      return std::nullopt;
    }
    // Counts up to 4294967295 pass, well above kUsageCountLimit. The bound also keeps the 64-bit
    // addition in record_usage far from overflow.
    if (n > 0xFFFFFFFFull) return std::nullopt;
    b.deltas[it.key()] = n;
  }
  // A record without this member counts as not attempted, the struct's default.
  auto attempted = record.find("attempted");
  if (attempted != record.end()) {
    if (!attempted->is_boolean()) return std::nullopt;
    b.attempted = attempted->get<bool>();
  }
  return b;
}

// The record's members in their fixed order; "attempted" only in the queue file.
Json batch_json(const QueuedUsageBatch& b, bool with_attempted) {
  Json deltas = Json::object();
  for (const auto& [name, count] : b.deltas) deltas[name] = count;
  Json out = Json::object();
  out["batchId"] = b.batch_id;
  out["dayYmd"] = b.day_ymd;
  out["product_id"] = b.product_id;
  out["deltas"] = std::move(deltas);
  if (with_attempted) out["attempted"] = b.attempted;
  return out;
}

}  // namespace

void UsageTelemetryStore::pass_started() {
  std::lock_guard lock(passes_mutex_);
  ++passes_;
}

void UsageTelemetryStore::pass_ended() {
  std::lock_guard lock(passes_mutex_);
  --passes_;
  // Waiters wake at each end, even while other passes still run; the predicate in wait_for_passes
  // puts them back to sleep until the count is 0.
  passes_cv_.notify_all();
}

// Answers true at once when no pass is running, and false when `limit` runs out with passes still
// counted.
bool UsageTelemetryStore::wait_for_passes(std::chrono::milliseconds limit) {
  std::unique_lock lock(passes_mutex_);
  return passes_cv_.wait_for(lock, limit, [this] { return passes_ == 0; });
}

bool parse_telemetry_enabled(std::string_view text) {
  std::optional<Json> value = parse_json_strict(text);
  if (!value || !value->is_object()) return true;
  auto it = value->find("enabled");
  // Only a real boolean false turns the setting off: {"enabled":0} and {} both leave it on.
  return !(it != value->end() && it->is_boolean() && !it->get<bool>());
}

bool load_telemetry_config(UsageTelemetryStore& store) {
  std::lock_guard lock(store.mutex);
  std::optional<std::string> text = read_small_file(store.config_path());
  return !text || parse_telemetry_enabled(*text);
}

std::vector<QueuedUsageBatch> parse_usage_queue(std::string_view text) {
  std::optional<Json> value = parse_json_strict(text);
  if (!value || !value->is_array()) return {};
  std::vector<QueuedUsageBatch> queue;
  for (const Json& record : *value) {
    std::optional<QueuedUsageBatch> b = parse_batch(record);
    if (!b) return {};
    queue.push_back(std::move(*b));
  }
  return queue;
}

std::string usage_queue_json(const std::vector<QueuedUsageBatch>& queue) {
  Json out = Json::array();
  for (const auto& b : queue) out.push_back(batch_json(b, true));
  return json_dump(out);
}

std::string usage_upload_body(const QueuedUsageBatch& batch) { return json_dump(batch_json(batch, false)); }

std::vector<QueuedUsageBatch> read_usage_queue(const UsageTelemetryStore& store) {
  std::optional<std::string> text = read_small_file(store.queue_path());
  if (!text) return {};
  return parse_usage_queue(*text);
}

void write_usage_queue(const UsageTelemetryStore& store, const std::vector<QueuedUsageBatch>& queue) {
  ensure_telemetry_folder(store.queue_path().parent_path());
  atomic_write_file(store.queue_path(), usage_queue_json(queue));
}

void clear_batch_attempted(UsageTelemetryStore& store, std::string_view batch_id) {
  // One lock spans the read and the write, so counts recorded by another thread cannot fall
  // between them. With the flag cleared, record_usage may add to this batch again while the day
  // matches.
  std::lock_guard lock(store.mutex);
  std::vector<QueuedUsageBatch> queue = read_usage_queue(store);
  for (auto& b : queue) {
    if (b.batch_id == batch_id) {
      b.attempted = false;
      break;
    }
  }
  try {
    write_usage_queue(store, queue);
  } catch (const CommandError&) {
    // The batch stays attempted on disk; a later pass sends it as it is.
  }
}

void store_telemetry_setting(UsageTelemetryStore& store, bool enabled) {
  // record_usage reads the setting under this same lock, so a recording that starts after this
  // call sees the new value. Batches already queued are left alone.
  std::lock_guard lock(store.mutex);
  ensure_telemetry_folder(store.config_path().parent_path());
  atomic_write_file(store.config_path(), enabled ? R"({"enabled":true})" : R"({"enabled":false})");
}

bool record_usage(UsageTelemetryStore& store, const UsageDeltas& input, const std::string& day) {
  std::map<std::string, std::uint64_t> counts;
  auto add = [&](const char* name, std::uint32_t n) {
    // A zero gets no entry, so an export without videos adds no "videos_exported". A count of
    // 600000 is cut to 500000.
    if (n != 0) counts[name] = std::min<std::uint64_t>(n, kUsageCountLimit);
  };
  add("albums_exported", input.albums_exported);
  add("photos_exported", input.photos_exported);
  add("spreads_exported", input.spreads_exported);
  add("videos_exported", input.videos_exported);
  if (counts.empty()) return false;

  std::lock_guard lock(store.mutex);
  // The file is read directly because load_telemetry_config would lock the same non-recursive
  // mutex that this thread already holds.
  std::optional<std::string> config = read_small_file(store.config_path());
  if (config && !parse_telemetry_enabled(*config)) return false;
  std::vector<QueuedUsageBatch> queue = read_usage_queue(store);
  // An attempted batch keeps the contents it had when it was marked. New counts for that day then
  // open another batch, so one day can have several.
  auto open = std::find_if(queue.begin(), queue.end(),
                           [&](const QueuedUsageBatch& b) { return b.day_ymd == day && !b.attempted; });
  if (open != queue.end()) {
    for (const auto& [name, n] : counts) {
      auto it = open->deltas.find(name);
      // The sum is capped too: 499990 stored plus 20 new gives 500000, not 500010.
      open->deltas[name] = it == open->deltas.end() ? n : std::min(it->second + n, kUsageCountLimit);
    }
  } else {
    QueuedUsageBatch b;
    b.batch_id = new_batch_id();
    b.day_ymd = day;
    b.product_id = std::string(kUsageProductId);
    b.deltas = std::move(counts);
    queue.push_back(std::move(b));
    // New batches go to the end, so the front holds the oldest. A full queue of 100 grows to 101
    // here and loses its first batch, whether it was attempted or not.
    if (queue.size() > kUsageQueueMaxBatches) {
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(queue.size() - kUsageQueueMaxBatches));
    }
  }
  write_usage_queue(store, queue);
  return true;
}

std::string utc_day_today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string new_batch_id() { return random_uuid_v4(); }

}  // namespace nubo
