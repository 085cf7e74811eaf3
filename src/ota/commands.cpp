// The updater's commands: whether a newer release exists and whether this
// copy can install it, and installing it (download, verify, unpack, swap,
// restart). The last verified manifest is kept for the installation.
#include <unistd.h>

#include <atomic>
#include <optional>

#include <fmt/format.h>

#include "account_api/account_api.hpp"
#include "app/module.hpp"
#include "core/guarded.hpp"
#include "desktop/desktop_state.hpp"
#include "ota/bundle.hpp"
#include "ota/fetch.hpp"
#include "ota/installer.hpp"

namespace nubo {

// Shared by both commands: updater_check stores the manifest it fetched, and updater_install
// accepts nothing else, so a check must come first. `installing` admits one installation at a
// time.
struct OtaState {
  Guarded<std::optional<OtaManifest>> last_manifest{"Updater state"};
  std::atomic<bool> installing{false};
};

namespace {

std::string base_url_of(AppContext& ctx) {
  auto server = ctx.try_state<AccountServer>();
  return update_base_url(server ? std::string_view(server->origin) : build_account_origin());
}

void emit_update_progress(AppContext& ctx, std::string_view phase, std::uint64_t downloaded, std::uint64_t total) {
  Json payload = Json::object();
  payload["phase"] = std::string(phase);
  payload["downloaded"] = downloaded;
  payload["total"] = total;
  ctx.emit("updater:progress", payload);
}

Outcome updater_check(Call&, AppContext& ctx) {
  auto state = ctx.state<OtaState>("otaState");
  OtaManifest manifest = fetch_update_manifest(base_url_of(ctx), release_public_key());
  bool available = is_newer_release(manifest.version, running_version());

  Json result = Json::object();
  result["currentVersion"] = std::string(running_version());
  result["available"] = available;
  result["version"] = manifest.version;
  result["pubDate"] = manifest.pub_date;
  result["notes"] = manifest.notes;
  // Set to null first, so the answer has the same keys whether or not a release is available.
  result["downloadSize"] = nullptr;
  result["packageKind"] = nullptr;
  result["canInstall"] = false;
  result["installBlockReason"] = nullptr;
  if (available) {
    auto bundle = current_app_bundle();
    auto choice = choose_update_package(manifest, bundle);
    // The first reason that holds is reported. A choice can exist without a bundle (the full
    // package), so size and kind may be given while canInstall is false.
    std::optional<std::string> reason;
    if (!bundle) reason = "not_bundled";
    else if (auto blocked = install_block_reason(*bundle)) reason = blocked;
    else if (!choice) reason = "no_compatible_package";
    if (choice) {
      result["downloadSize"] = choice->package.size;
      result["packageKind"] = std::string(package_kind_text(choice->kind));
    }
    result["canInstall"] = !reason.has_value();
    if (reason) result["installBlockReason"] = *reason;
  }
  // A poisoned lock keeps what it has; the answer stands.
  state->last_manifest.with_if_healthy([&](std::optional<OtaManifest>& kept) {
    // Cleared when nothing newer is offered, so that an earlier check's manifest is not left for
    // updater_install.
    kept = available ? std::optional<OtaManifest>(manifest) : std::nullopt;
  });
  return result;
}

Outcome updater_install(Call&, AppContext& ctx) {
  auto state = ctx.state<OtaState>("otaState");
  // Takes a copy, so the lock is not held during the download and a check running meanwhile cannot
  // change the manifest in use.
  std::optional<OtaManifest> kept = state->last_manifest.with([](std::optional<OtaManifest>& m) { return m; });
  if (!kept) fail_invalid("Check for updates before installing");
  const OtaManifest manifest = *kept;
  if (!is_newer_release(manifest.version, running_version())) fail_invalid("This app is already up to date");
  auto bundle = current_app_bundle();
  if (!bundle) fail_invalid("Updates install only into a packaged Nubo Album folder");
  auto choice = choose_update_package(manifest, bundle);
  if (!choice) fail_invalid("No compatible update package is available for this computer");
  // exchange sets the flag and reads its old value in one step, so of two calls at once only one
  // goes on. It follows the checks above because their failures would leave the flag set.
  if (state->installing.exchange(true)) fail_invalid("An update is already installing");
  // Gives the flag back when an exception leaves the function; otherwise a failed attempt would
  // block further ones until the program restarts.
  struct ClearOnFailure {
    std::atomic<bool>& flag;
    bool done = false;
    ~ClearOnFailure() {
      if (!done) flag = false;
    }
  } clear{state->installing};

  // Asked again because the folder may have changed since updater_check.
  if (install_block_reason(*bundle)) fail_invalid("Move the Nubo Album folder to a place you can write to before updating");
  if (bundle->parent_path().empty() || bundle->parent_path() == *bundle)
    fail(ErrorCode::Internal, "The Nubo Album folder has no parent folder");

  // Staging folders of earlier runs that were killed are removed first.
  remove_dead_staging_folders(*bundle);
  fs::path staging = staging_folder_path(*bundle);
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) throw io_command_error("Cannot create OTA staging folder", ec);
  bool keep_staging = false;
  // Declared after `clear` and so destroyed before it: on failure the staging folder is dealt with
  // before another installation can begin. `keep` is a reference, so a value that swap_in_update
  // writes later is seen here.
  struct RemoveStaging {
    const fs::path& path;
    const bool& keep;
    bool done = false;
    void now() {
      // now() is called by hand on success and by the destructor as well; `done` makes the second
      // call do nothing.
      if (done || keep) return;
      done = true;
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
    ~RemoveStaging() { now(); }
  } remove{staging, keep_staging};

  ProgressSink progress = [&ctx](std::string_view phase, std::uint64_t downloaded, std::uint64_t total) {
    emit_update_progress(ctx, phase, downloaded, total);
  };
  fs::path archive = staging / "update.tar.gz";
  download_update(choice->package, archive, progress);
  swap_in_update(archive, staging, *bundle, choice->kind, manifest.vault, choice->package.size, progress, &keep_staging);
  progress("restarting", choice->package.size, choice->package.size);
  // Comes after the swap, so that the bundle path already holds the new version; an exception here
  // still clears the flag.
  start_relaunch(*bundle, static_cast<long>(::getpid()));
  remove.now();  // the old version goes only now that the new one is in place
  clear.done = true;  // the flag stays set: this process is ending

  // The quit guard lets the coming exit through; the window (when there is
  // one) ends the program with status 0. The developer tool ends by itself.
  if (auto guard = ctx.try_state<QuitGuard>()) guard->allow();
  // A run without a window has no shell or no ui, and the command then just returns null.
  if (auto shell = ctx.try_state<DesktopShell>()) {
    if (auto ui = shell->ui()) ui->request_exit(0);
  }
  return Json(nullptr);
}

void setup_ota(AppContext& ctx, const AppDirs&) { ctx.manage(std::make_shared<OtaState>()); }

void register_ota_commands(CommandTable& table) {
  table.add("updater_check", RunMode::Task, updater_check);
  table.add("updater_install", RunMode::Task, updater_install);
}

}  // namespace

extern const Module kOtaModule{"ota", setup_ota, register_ota_commands};

}  // namespace nubo
