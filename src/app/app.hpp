// Building the application without a window: folders, shared state, stores
// and the command table. The desktop shell and the developer tool both start here.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/app_context.hpp"
#include "core/app_paths.hpp"
#include "core/dispatcher.hpp"

namespace nubo {

class AccountSession;

struct SetupOptions {
  std::optional<fs::path> cache_dir;  // none: the XDG folder
  std::optional<fs::path> data_dir;
  bool start_background_threads = true;
  // The account server's origin; none: the https origin built into the
  // program. Only the developer tool sets it (from NUBO_ACCOUNT_ORIGIN).
  std::optional<std::string> account_origin;
  // None: the session kept in the keyring (tests pass a scripted one).
  std::shared_ptr<AccountSession> account_session;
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
