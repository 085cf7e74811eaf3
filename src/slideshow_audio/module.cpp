// The slideshow audio area: staging the music the user picks, and the
// built-in songs, in the cache so that the front end and the video export
// can read them.
#include "app/module.hpp"
#include "core/helper_locator.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "slideshow_audio/slideshow_audio.hpp"

namespace nubo {

namespace {

Outcome slideshow_stage_audio(Call& call, AppContext& ctx) {
  std::string requested = arg_string(call, "path");
  fs::path staging = slideshow_audio_folder(ctx.state<AppDirs>("appDirs")->cache_dir);
  std::string resolved = resolve_slideshow_track(requested, staging);
  Json out = Json::object();
  if (resolved != requested) {
    out["path"] = resolved;
    return out;
  }
  fs::path file = resolve_existing_file(requested, slideshow_audio_extensions());
  check_read_allowed(file);
  ctx.state<GrantSet>("grants")->ensure_path_granted(file, false);
  // Music the export could not mix is refused here, where the user adds it.
  // Without the encoder (a broken install) the export itself says so.
  std::optional<fs::path> encoder;
  try {
    encoder = locate_helper_executable("nubo-video-encoder", "video encoder");
  } catch (const CommandError&) {
  }
  // An empty or oversized file is told as such, not as music that cannot be decoded.
  check_music_size(file);
  if (encoder) check_music_decodes(*encoder, file);
  out["path"] = stage_audio_file(requested, staging);
  return out;
}

void register_commands(CommandTable& table) { table.add("slideshow_stage_audio", RunMode::Task, slideshow_stage_audio); }

}  // namespace

extern const Module kSlideshowAudioModule{"slideshow_audio", nullptr, register_commands};

}  // namespace nubo
