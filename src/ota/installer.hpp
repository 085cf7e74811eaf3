// Installing a verified update: the staging folder beside the program
// folder, unpacking with GNU tar, carrying the resource packs into a thin
// update, the swap of the two folders and the relaunch after this process
// has ended. The old folder is deleted only once the new one is in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "ota/bundle.hpp"
#include "ota/manifest.hpp"

namespace nubo {

namespace fs = std::filesystem;

// (phase, downloaded, total) for "updater:progress".
using ProgressSink = std::function<void(std::string_view phase, std::uint64_t downloaded, std::uint64_t total)>;

// "<parent>/.nubo-album-ota-<pid>-<seconds>"
fs::path staging_folder_path(const fs::path& bundle);

// Removes staging folders that earlier runs left beside the bundle when the
// process that made them no longer runs. Failures are ignored.
void remove_dead_staging_folders(const fs::path& bundle);

// Copies the two resource packs of the installed bundle into the new one and
// checks that each copy hashes to the manifest's value.
void carry_vault_packs(const fs::path& installed, const fs::path& fresh, const OtaVaultHashes& hashes);

// Lists, unpacks, checks and swaps the archive in place of `bundle`. Sends
// ("installing", size, size). Throws CommandError; before the swap the
// installed folder is never touched. When putting the old folder back after
// a failed swap fails too, the message names the staging folder, which then
// holds the only copy and must be kept (*keep_staging is set).
void swap_in_update(const fs::path& archive, const fs::path& staging, const fs::path& bundle, PackageKind kind,
                    const OtaVaultHashes& vault, std::uint64_t size, const ProgressSink& progress, bool* keep_staging);

// Starts a detached process that waits (at most 10 s) for `old_pid` to end
// and then runs `<bundle>/bin/nubo-album`. A failure to start it is ignored.
void start_relaunch(const fs::path& bundle, long old_pid);

}  // namespace nubo
