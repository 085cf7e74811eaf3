#include "app/app.hpp"

#include "account_api/account_api.hpp"
#include "app/module.hpp"
#include "core/path_grants.hpp"
#include "desktop/cache_purge.hpp"
#include "net/http_client.hpp"
#include "usage_telemetry/upload_worker.hpp"

namespace nubo {

CommandTable build_command_table() {
  CommandTable table;
  for (const Module* m : all_modules()) {
    if (m->register_commands) m->register_commands(table);
  }
  return table;
}

std::unique_ptr<CoreApp> build_core_app(const SetupOptions& options) {
  auto app = std::make_unique<CoreApp>();
  // libcurl's global set-up, before any thread of ours starts.
  net::http_global_init();
  // The grant registry comes before every other state.
  app->context.manage(std::make_shared<GrantSet>());
  auto account = std::make_shared<AccountServer>();
  account->origin = options.account_origin.value_or(std::string(build_account_origin()));
  account->session = options.account_session ? options.account_session : std::make_shared<KeyringAccountSession>();
  app->context.manage(std::move(account));
  fs::path cache = options.cache_dir ? *options.cache_dir : resolve_cache_folder();
  fs::path data = options.data_dir ? *options.data_dir : resolve_data_folder();
  app->dirs = prepare_app_folders(cache, data);
  for (const Module* m : all_modules()) {
    if (m->setup) m->setup(app->context, app->dirs);
  }
  // Stale export sources and staged music are swept once per start.
  if (options.start_background_threads) start_cache_purge_thread(app->dirs);
  // One usage upload pass at every start, whatever the setting (the pass itself checks it).
  if (options.start_background_threads) start_usage_telemetry_worker(app->context);
  app->context.manage(std::make_shared<AppDirs>(app->dirs));
  app->dispatcher = std::make_unique<Dispatcher>(build_command_table(), app->context);
  return app;
}

}  // namespace nubo
