// The signed update manifest: the envelope {payload, signature}, its strict
// Ed25519 check against the release key, and the fields of the release it
// describes. Nothing of the payload is read before its signature is verified.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "release_trust/release_key.hpp"

namespace nubo {

// "linux-x86_64" (or "linux-aarch64"): the only platform this build installs.
std::string_view ota_platform_target();

// The update base URL of an account server origin: origin + "/v2/album/updates/".
std::string update_base_url(std::string_view account_origin);
// base + target + "/latest.json"
std::string update_manifest_url(std::string_view base_url);

struct OtaVaultHashes {
  std::string previews_sha256;
  std::string originals_sha256;
};

struct OtaPackage {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
};

struct OtaManifest {
  std::string format;
  std::string product;
  std::string version;
  std::string pub_date;
  std::string notes;
  std::string target;
  OtaVaultHashes vault;
  std::optional<OtaPackage> app_package;
  std::optional<OtaPackage> full_package;
};

// (major, minor, patch)
struct ReleaseVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const ReleaseVersion&) const = default;
};

// "1.4.0", " v1.4.0 ", "+1.+4.0"; none for two or four parts, signs, letters
// or suffixes.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// The running program's version ("0.3.0").
std::string_view running_version();

// True when `latest` is a newer version than `current` (both must be versions).
bool is_newer_release(std::string_view latest, std::string_view current);

// 64 characters of 0-9, a-f, A-F.
bool is_sha256_hex(std::string_view text);

// Checks a package of the manifest; an error text or none.
std::optional<std::string> check_ota_package(const OtaPackage& package, std::string_view label,
                                             std::string_view base_url);

// The whole check of a manifest body as the update server sent it (at most
// 65,536 bytes): envelope, Base64, signature, payload JSON and fields. Throws
// InvalidArgument "Malformed update manifest: ..." or
// "Untrusted update manifest: ...".
OtaManifest verify_update_manifest(std::string_view body, const Ed25519PublicKey& key, std::string_view base_url);

// The signed payload's fields and their checks (after the signature passed).
// Throws InvalidArgument "Untrusted update manifest: ...".
OtaManifest decode_ota_manifest(std::string_view payload, std::string_view base_url);

inline constexpr std::size_t kManifestMaxBytes = 65'536;
inline constexpr std::uint64_t kPackageMaxBytes = 4'294'967'296ull;

// The manifest as JSON (tests and the tool print it).
Json ota_manifest_json(const OtaManifest& manifest);

}  // namespace nubo
