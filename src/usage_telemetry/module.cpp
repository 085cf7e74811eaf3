// Usage statistics: the store, the two commands of the Preferences switch and
// of finished exports, and the upload pass at every start.
#include <fmt/format.h>

#include "app/module.hpp"
#include "usage_telemetry/upload_worker.hpp"
#include "usage_telemetry/usage_store.hpp"

namespace nubo {

namespace {

void setup_usage_telemetry(AppContext& ctx, const AppDirs& dirs) {
  // The telemetry folder is made by the first write, not here.
  ctx.manage(std::make_shared<UsageTelemetryStore>(dirs.data_dir / "telemetry" / "usage-queue.json"));
}

// {"albumsExported"?, "spreadsExported"?, "photosExported"?, "videosExported"?},
// each an unsigned 32-bit integer; any other member is refused.
UsageDeltas read_deltas(const Call& call) {
  const Json& obj = arg_object(call, "deltas");
  UsageDeltas d;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    std::uint32_t* slot = it.key() == "albumsExported"    ? &d.albums_exported
                          : it.key() == "spreadsExported" ? &d.spreads_exported
                          : it.key() == "photosExported"  ? &d.photos_exported
                          : it.key() == "videosExported"  ? &d.videos_exported
                                                          : nullptr;
    if (!slot) {
      throw ArgumentRejection(fmt::format(
          "invalid args `deltas` for command `{}`: unknown field `{}`, expected one of `albumsExported`, "
          "`spreadsExported`, `photosExported`, `videosExported`",
          call.name, it.key()));
    }
    const Json& v = it.value();
    if (v.is_null()) continue;
    std::string key = "deltas." + it.key();
    bool in_range = (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFFFFFFull) ||
                    (v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 0xFFFFFFFFll);
    if (!in_range) {
      if (v.is_number_integer()) {
        throw ArgumentRejection(fmt::format("invalid args `{}` for command `{}`: invalid value: integer `{}`, expected u32",
                                            key, call.name, json_dump(v)));
      }
      throw wrong_type(call, key, v, "u32");
    }
    *slot = static_cast<std::uint32_t>(v.get<std::uint64_t>());
  }
  return d;
}

void register_commands(CommandTable& t) {
  t.add("telemetry_set_enabled", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    bool enabled = arg_bool(call, "enabled");
    store_telemetry_setting(*ctx.state<UsageTelemetryStore>("store"), enabled);
    if (enabled) start_usage_telemetry_worker(ctx);
    return Json(enabled);
  });
  t.add("telemetry_record_usage", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    UsageDeltas deltas = read_deltas(call);
    // The day is taken first: counts of an export that ends at midnight go to the day it ended.
    std::string day = utc_day_today();
    bool recorded = record_usage(*ctx.state<UsageTelemetryStore>("store"), deltas, day);
    if (recorded) start_usage_telemetry_worker(ctx);
    return Json(recorded);
  });
}

}  // namespace

extern const Module kUsageTelemetryModule{"usage_telemetry", setup_usage_telemetry, register_commands};

}  // namespace nubo
