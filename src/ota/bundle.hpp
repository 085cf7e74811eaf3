// The installed program as the updater sees it: an install folder
// <parent>/nubo-album with bin/, lib/, share/ and the marker file
// ".nubo-bundle", swapped as a whole. Development builds and packages of the
// distribution (no marker) are not bundles and never update themselves.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ota/manifest.hpp"

namespace nubo {

namespace fs = std::filesystem;

inline constexpr std::string_view kBundleRootName = "nubo-album";
inline constexpr std::string_view kBundleMarker = ".nubo-bundle";
inline constexpr std::string_view kBundleExecutable = "bin/nubo-album";
inline constexpr std::string_view kBundleVaultFolder = "share/vault";
inline constexpr std::string_view kPreviewsPack = "previews.pvault";
inline constexpr std::string_view kOriginalsPack = "originals.pvault";

// The bundle of an executable path: the folder above the executable's "bin"
// folder when that folder holds a regular file ".nubo-bundle". The path is
// made canonical first; none on any failure or mismatch.
std::optional<fs::path> bundle_for_executable(const fs::path& exe);

// The bundle of the running program (canonical /proc/self/exe).
std::optional<fs::path> current_app_bundle();

// True when both packs of the bundle hash to the manifest's values (either
// case); the originals are hashed only when the previews matched. Never fails.
bool installed_vault_matches(const fs::path& bundle, const OtaVaultHashes& hashes);

// "read_only_volume" when the bundle's parent is on a read-only mount or a
// probe file cannot be created there; none otherwise (the probe is removed).
std::optional<std::string> install_block_reason(const fs::path& bundle);

enum class PackageKind { Thin, Full };
std::string_view package_kind_text(PackageKind kind);

struct PackageChoice {
  PackageKind kind;
  OtaPackage package;
};

// Thin with the app package when the bundle's packs are the manifest's, else
// full when offered; none without a usable package.
std::optional<PackageChoice> choose_update_package(const OtaManifest& manifest, const std::optional<fs::path>& bundle);

}  // namespace nubo
