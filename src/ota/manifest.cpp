/*
 * Takes the update manifest from the server's raw body to an OtaManifest. verify_update_manifest
 * opens the outer envelope, checks the signature over the decoded payload and passes those same
 * bytes to decode_ota_manifest, which parses the inner JSON and compares it with this build and
 * the base URL. Faults in the envelope's structure are called malformed, those from the Base64
 * onwards untrusted. The version helpers compare releases number by number, and the URL helpers
 * build the base address that package URLs must start with.
 */
#include "ota/manifest.hpp"

#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/json_fields.hpp"

namespace nubo {

namespace {

constexpr std::string_view kFormat = "nubo-album-ota-v1";
constexpr std::string_view kProduct = "nubo-album";

[[noreturn]] void untrusted(const std::string& reason) { fail_invalid("Untrusted update manifest: " + reason); }

// where is the path used in error texts, such as "manifest.appPackage". The size may be any 64-bit
// number here; check_ota_package sets the real limits.
OtaPackage read_package(const Json& value, const std::string& where) {
  JsonFieldReader r{where};
  r.expect_object(value);
  OtaPackage p;
  p.url = r.text(value, "url");
  p.sha256 = r.text(value, "sha256");
  p.size = r.unsigned_int(value, "size", std::numeric_limits<std::uint64_t>::max());
  return p;
}

std::optional<OtaPackage> read_optional_package(const Json& obj, const char* key) {
  auto it = obj.find(key);
  // A missing key and an explicit null both mean that the package is not offered. Any other value
  // must be a complete package.
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return read_package(*it, std::string("manifest.") + key);
}

// Settles the presence and type of the fields; decode_ota_manifest judges their values. Both vault
// hashes are required even when just a full package is offered.
OtaManifest read_manifest(const Json& value) {
  JsonFieldReader r{"manifest"};
  r.expect_object(value);
  OtaManifest m;
  m.format = r.text(value, "format");
  m.product = r.text(value, "product");
  m.version = r.text(value, "version");
  m.pub_date = r.text(value, "pubDate");
  m.notes = r.text(value, "notes");
  m.target = r.text(value, "target");
  const Json& vault = r.required(value, "vault");
  JsonFieldReader rv{"manifest.vault"};
  rv.expect_object(vault);
  m.vault.previews_sha256 = rv.text(vault, "previewsSha256");
  m.vault.originals_sha256 = rv.text(vault, "originalsSha256");
  m.app_package = read_optional_package(value, "appPackage");
  m.full_package = read_optional_package(value, "fullPackage");
  return m;
}

// Reads one decimal number after at most one plus sign, so "+4" gives 4 while "++4" and "" fail.
// Leading zeros are accepted. On failure *out is left untouched.
bool parse_part(std::string_view part, std::uint64_t* out) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return false;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap. After 1844674407370955161 a digit 5
    // still fits, giving the 64-bit maximum, while a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

}  // namespace

// Fixed at compile time. The name is part of the manifest URL and must equal the signed target
// field, so both change together.
std::string_view ota_platform_target() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

// The slash at the end matters: update_manifest_url appends to it directly, and the prefix test in
// check_ota_package would otherwise also accept a sibling such as "updates-old". The origin must
// come without a slash of its own.
std::string update_base_url(std::string_view account_origin) {
  return std::string(account_origin) + "/v2/album/updates/";
}

std::string update_manifest_url(std::string_view base_url) {
  return std::string(base_url) + std::string(ota_platform_target()) + "/latest.json";
}

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  std::string trimmed = trim_unicode(text);
  std::string_view rest = trimmed;
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  std::uint64_t parts[3];
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    std::string_view part = i < 2 ? rest.substr(0, dot) : rest;
    if (!parse_part(part, &parts[i])) return std::nullopt;
    if (i < 2) rest.remove_prefix(dot + 1);
  }
  return ReleaseVersion{parts[0], parts[1], parts[2]};
}

std::string_view running_version() { return NUBO_VERSION; }

// Parts compare as numbers in the order major, minor, patch, so 1.10.0 is newer than 1.9.0. Equal
// versions, or text that is no version, give false and thus no update.
bool is_newer_release(std::string_view latest, std::string_view current) {
  auto l = parse_release_version(latest), c = parse_release_version(current);
  return l && c && *c < *l;
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::optional<std::string> check_ota_package(const OtaPackage& package, std::string_view label,
                                             std::string_view base_url) {
  // The URL must begin with the base URL character for character, including scheme and host; a
  // different spelling of the same address is refused.
  if (package.url.size() < base_url.size() || package.url.compare(0, base_url.size(), base_url) != 0)
    return fmt::format("{}: untrusted download URL", label);
  // ".." could lead out of the base folder although the prefix matches, and "?" or "#" would end
  // the path early.
  for (std::string_view bad : {"..", "?", "#"}) {
    if (package.url.find(bad) != std::string::npos) return fmt::format("{}: invalid download URL characters", label);
  }
  if (!is_sha256_hex(package.sha256)) return fmt::format("{}: invalid sha256", label);
  if (package.size < 1 || package.size > kPackageMaxBytes) return fmt::format("{}: invalid package size", label);
  return std::nullopt;
}

OtaManifest verify_update_manifest(std::string_view body, const Ed25519PublicKey& key, std::string_view base_url) {
  // Repeats the limit of fetch_update_manifest for callers that obtained the body in another way.
  if (body.size() > kManifestMaxBytes) fail_invalid("Update manifest exceeds size limit");
  JsonParseError err;
  auto envelope = parse_json_strict(body, &err);
  if (!envelope) fail_invalid("Malformed update manifest: " + err.message);
  std::string payload_b64, signature_b64;
  try {
    JsonFieldReader r{"envelope"};
    r.expect_object(*envelope);
    payload_b64 = r.text(*envelope, "payload");
    signature_b64 = r.text(*envelope, "signature");
  } catch (const std::runtime_error& e) {
    fail_invalid(std::string("Malformed update manifest: ") + e.what());
  }

  std::string payload, signature;
  if (!decode_base64_strict(payload_b64, &payload)) untrusted("invalid payload base64");
  if (!decode_base64_strict(signature_b64, &signature)) untrusted("invalid signature base64");
  if (signature.size() != 64) untrusted("invalid signature length");
  // The signature covers the decoded payload bytes, not their Base64 text. They must reach the
  // decoder unchanged, since JSON written out again could differ from what was signed.
  if (!verify_ed25519_strict(key, payload, signature)) untrusted("manifest signature verification failed");

  // Only signed bytes are read from here on.
  return decode_ota_manifest(payload, base_url);
}

// Does not look at a signature itself: callers must have verified the payload. The version is
// checked for its form only; whether it is newer is for is_newer_release to say.
OtaManifest decode_ota_manifest(std::string_view payload, std::string_view base_url) {
  JsonParseError err;
  auto value = parse_json_strict(payload, &err);
  if (!value) untrusted("invalid manifest JSON: " + err.message);
  OtaManifest m;
  try {
    m = read_manifest(*value);
  } catch (const std::runtime_error& e) {
    untrusted(std::string("invalid manifest JSON: ") + e.what());
  }

  if (m.format != kFormat) untrusted("unsupported manifest format: " + m.format);
  if (m.product != kProduct) untrusted("wrong product: " + m.product);
  if (!parse_release_version(m.version)) untrusted("invalid version: " + m.version);
  // A genuine manifest for another processor carries a good signature too, so the target is
  // compared separately.
  if (m.target != ota_platform_target())
    untrusted(fmt::format("manifest target {} does not match {}", m.target, ota_platform_target()));
  if (!is_sha256_hex(m.vault.previews_sha256) || !is_sha256_hex(m.vault.originals_sha256))
    untrusted("invalid vault sha256 in manifest");
  if (!m.app_package && !m.full_package) untrusted("manifest has no downloadable package");
  // Each package present must pass; one bad entry refuses the whole manifest, even if the other
  // could be used.
  if (m.app_package) {
    if (auto reason = check_ota_package(*m.app_package, "appPackage", base_url)) untrusted(*reason);
  }
  if (m.full_package) {
    if (auto reason = check_ota_package(*m.full_package, "fullPackage", base_url)) untrusted(*reason);
  }
  return m;
}

Json ota_manifest_json(const OtaManifest& m) {
  auto package = [](const std::optional<OtaPackage>& p) -> Json {
    // An absent package is written as null, which read_optional_package reads back as absent.
    if (!p) return nullptr;
    Json j = Json::object();
    j["url"] = p->url;
    j["sha256"] = p->sha256;
    j["size"] = p->size;
    return j;
  };
  Json j = Json::object();
  j["format"] = m.format;
  j["product"] = m.product;
  j["version"] = m.version;
  j["pubDate"] = m.pub_date;
  j["notes"] = m.notes;
  j["target"] = m.target;
  j["vault"] = Json{{"previewsSha256", m.vault.previews_sha256}, {"originalsSha256", m.vault.originals_sha256}};
  j["appPackage"] = package(m.app_package);
  j["fullPackage"] = package(m.full_package);
  return j;
}

}  // namespace nubo
