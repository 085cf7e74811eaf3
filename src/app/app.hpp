// Building the application without a window: folders, shared state, stores
// and the command table. The desktop shell and the developer tool both start here.
#pragma once

#include <memory>
#include <optional>

#include "core/app_context.hpp"
#include "core/app_paths.hpp"
#include "core/dispatcher.hpp"

namespace nubo {

struct SetupOptions {
  std::optional<fs::path> cache_dir;  // none: the XDG folder
  std::optional<fs::path> data_dir;
  bool start_background_threads = true;
};

struct CoreApp {
  AppContext context;
  AppDirs dirs;
  std::unique_ptr<Dispatcher> dispatcher;
};

// Throws CommandError when a folder cannot be resolved or created.
std::unique_ptr<CoreApp> build_core_app(const SetupOptions& options);

CommandTable build_command_table();

}  // namespace nubo
