// Commands of the application core that need no window.
#include "app/module.hpp"

namespace nubo {

namespace {

void register_core_commands(CommandTable& table) {
  table.add("get_app_paths", RunMode::Inline, [](Call&, AppContext& ctx) -> Outcome {
    return app_paths_json(*ctx.state<AppDirs>("appDirs"));
  });
}

}  // namespace

extern const Module kCoreModule{"core", nullptr, register_core_commands};

}  // namespace nubo
