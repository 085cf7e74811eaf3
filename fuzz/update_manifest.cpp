// The update manifest over arbitrary bytes: the envelope with its Base64 and
// signature checks, and the signed payload's fields and their checks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "ota/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const nubo::Ed25519PublicKey key = std::get<nubo::Ed25519PublicKey>(
      nubo::parse_hex_key32("e61789a7742bd95d1a5150af1ffe832c1779828a9200cc7eec0500ec81d1b273"));
  const std::string_view base = "https://updates.example.test/v2/album/updates/";
  try {
    (void)nubo::verify_update_manifest(text, key, base);
  } catch (const nubo::CommandError&) {
  }
  try {
    (void)nubo::decode_ota_manifest(text, base);
  } catch (const nubo::CommandError&) {
  }
  (void)nubo::parse_release_version(text);
  return 0;
}
