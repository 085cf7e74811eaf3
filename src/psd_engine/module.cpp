// The PSD area of the core: opening an exported PSD or PSB file in an image
// editor.
#include "app/module.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "psd_engine/open_in_editor.hpp"

namespace nubo {

namespace {

Outcome open_in_photoshop(Call& call, AppContext& ctx) {
  std::string psd_path = arg_string(call, "psdPath");
  fs::path resolved = resolve_existing_file(psd_path, {"psd", "psb"});
  check_read_allowed(resolved);
  ctx.state<GrantSet>("grants")->ensure_path_granted(resolved, false);
  return Json(open_psd_in_editor(resolved));
}

void register_commands(CommandTable& t) { t.add("open_in_photoshop", RunMode::Task, open_in_photoshop); }

}  // namespace

extern const Module kPsdEngineModule{"psd_engine", nullptr, register_commands};

}  // namespace nubo
