// The video export area: the slideshow rendered by the front end, encoded
// into an MP4 by the video encoder helper, with the music mixed in.
#include <fmt/format.h>

#include <iostream>

#include "app/module.hpp"
#include "core/path_grants.hpp"
#include "export_sources/source_folders.hpp"
#include "video_export/video_jobs.hpp"

namespace nubo {

namespace {

// Callers dereference the returned pointer inside one call expression. The temporary lasts until
// that expression ends, so the jobs stay alive for the whole call.
std::shared_ptr<VideoJobs> video_jobs(AppContext& ctx) { return ctx.state<VideoJobs>("videoJobs"); }

// The sink holds ctx by reference, so it must not be kept or called after the context is gone.
ProgressSink progress_sink(AppContext& ctx) {
  return [&ctx](const Json& payload) { ctx.emit("video-export:progress", payload); };
}

// Gives an empty path when no AppDirs state is registered, so the code that receives it has to
// cope with one.
fs::path cache_folder(AppContext& ctx) {
  auto dirs = ctx.try_state<AppDirs>();
  return dirs ? dirs->cache_dir : fs::path();
}

// The frame's meta record: exactly {"jobId": text, "frameIndex": u32}.
std::string decode_frame_meta(const Json& v, std::string* job_id, std::uint32_t* frame_index) {
  // An empty return means success. Any other text is the fault, and both outputs are then left
  // untouched.
  if (!v.is_object()) return fmt::format("invalid type: {}, expected struct VideoFrameMeta", json_kind_name(v));
  // Unknown keys are looked for before missing ones: {"jobId": "a", "x": 1} reports `x`, not the
  // absent `frameIndex`.
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.key() != "jobId" && it.key() != "frameIndex") {
      return fmt::format("unknown field `{}`, expected `jobId` or `frameIndex`", it.key());
    }
  }
  if (!v.contains("jobId")) return "missing field `jobId`";
  if (!v.contains("frameIndex")) return "missing field `frameIndex`";
  if (!v["jobId"].is_string()) return fmt::format("invalid type: {}, expected a string", json_kind_name(v["jobId"]));
  const Json& index = v["frameIndex"];
  // A non-negative integer may be held as signed or unsigned, so both forms are accepted. -1, 1.0
  // and "1" leave ok false.
  bool ok = index.is_number_unsigned() ||
            (index.is_number_integer() && index.get<std::int64_t>() >= 0);
  // Testing ok first keeps the unsigned read away from negative and non-numeric values. 4294967295
  // passes, 4294967296 is refused, so the later cast cannot cut off bits.
  if (!ok || index.get<std::uint64_t>() > 0xFFFFFFFFull) {
    return fmt::format("invalid value: {}, expected u32", json_dump(index));
  }
  *job_id = v["jobId"].get<std::string>();
  *frame_index = static_cast<std::uint32_t>(index.get<std::uint64_t>());
  return "";
}

Outcome begin(Call& call, AppContext& ctx) {
  VideoExportRequest request = read_video_export_request(call);
  return video_export_begin(*video_jobs(ctx), *ctx.state<GrantSet>("grants"), cache_folder(ctx), std::move(request));
}

Outcome write_frame(Call& call, AppContext& ctx) {
  Json meta = read_export_meta(call);
  std::string job_id;
  std::uint32_t frame_index = 0;
  std::string fault = decode_frame_meta(meta, &job_id, &frame_index);
  if (!fault.empty()) fail_invalid("Invalid nubo-export header: " + fault);
  const Bytes& body = raw_body(call);
  return video_export_write_frame(*video_jobs(ctx), job_id, frame_index, body, progress_sink(ctx));
}

// The job's export sources are removed whether finishing succeeds or throws. The rethrow passes
// the original error on to the caller.
Outcome finish(Call& call, AppContext& ctx) {
  std::string job_id = arg_string(call, "jobId");
  try {
    Json out = video_export_finish(*video_jobs(ctx), job_id, progress_sink(ctx));
    remove_export_sources_logged(ctx, job_id);
    return out;
  } catch (...) {
    remove_export_sources_logged(ctx, job_id);
    throw;
  }
}

Outcome cancel(Call& call, AppContext& ctx) {
  std::string job_id = arg_string(call, "jobId");
  try {
    // False is an ordinary answer, not an error, and the sources are removed in that case too.
    bool stopped = video_export_cancel(*video_jobs(ctx), job_id);
    remove_export_sources_logged(ctx, job_id);
    return Json(stopped);
  } catch (...) {
    remove_export_sources_logged(ctx, job_id);
    throw;
  }
}

void setup(AppContext& ctx, const AppDirs&) {
  // The handler below gets only a weak pointer, so its registration does not keep the jobs alive.
  // Once they are gone it does nothing.
  auto jobs = ctx.manage(std::make_shared<VideoJobs>());
  // A page that is gone sends no more frames: stop its encoders and remove
  // their job folders and sources instead of leaving them until the program quits.
  ctx.on_page_lost([&ctx, weak = std::weak_ptr<VideoJobs>(jobs)] {
    auto live = weak.lock();
    if (!live) return;
    for (const auto& id : video_export_cancel_all(*live)) {
      std::cerr << "Nubo Album: the video export " << id << " was cancelled because its page was lost" << std::endl;
      remove_export_sources_logged(ctx, id);
    }
  });
}

// Frame writes carry their job id in the meta record, while finish and cancel take it as the
// "jobId" argument.
void register_commands(CommandTable& table) {
  table.add("video_export_begin", RunMode::Task, begin);
  table.add("video_export_write_frame", RunMode::Task, write_frame);
  table.add("video_export_finish", RunMode::Task, finish);
  table.add("video_export_cancel", RunMode::Task, cancel);
}

}  // namespace

// A namespace-scope const has internal linkage by default. Without extern, other source files
// could not link to this module.
extern const Module kVideoExportModule{"video_export", setup, register_commands};

}  // namespace nubo
