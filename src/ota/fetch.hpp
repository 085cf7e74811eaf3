// The update server as the updater reaches it: the signed manifest and the
// package download, each one HTTPS request through the program's client.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "ota/installer.hpp"
#include "ota/manifest.hpp"

namespace nubo {

inline constexpr std::chrono::seconds kManifestTimeLimit{15};
inline constexpr std::chrono::seconds kDownloadTimeLimit{600};

// GET <base>/<target>/latest.json and its whole check. Throws NotFound "No
// update manifest published yet" (404), Unreachable "Cannot reach update
// server: <reason>", the read failure "Failed to read update manifest: ...",
// and the manifest's own refusals.
OtaManifest fetch_update_manifest(std::string_view base_url, const Ed25519PublicKey& key,
                                  std::chrono::milliseconds limit = kManifestTimeLimit);

// Streams the package into `archive` (created or truncated), hashing as it
// goes, and checks its length and SHA-256. Progress: ("downloading", 0, size),
// then at most one event every 120 ms, then ("verifying", downloaded, size).
void download_update(const OtaPackage& package, const std::filesystem::path& archive, const ProgressSink& progress,
                     std::chrono::milliseconds limit = kDownloadTimeLimit);

}  // namespace nubo
