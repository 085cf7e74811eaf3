/*
 * Decodes the Ed25519 public key built into the program and verifies signatures against a given
 * key. The first call of release_public_key fixes the key for the whole process, taking one set by
 * set_release_public_key_for_tool if there is one, else the embedded text. Malformed text or
 * signatures are reported through return values, whereas an unusable embedded key or a failed
 * libsodium start aborts.
 */
#include "release_trust/release_key.hpp"

#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/helpers.hpp"

#ifndef NUBO_RELEASE_PUBLIC_KEY_HEX
#error "NUBO_RELEASE_PUBLIC_KEY_HEX must hold the text of release-public-key.hex"
#endif

namespace nubo {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Concurrent callers wait until the first has finished, and a failure aborts, so after this call
// libsodium is ready.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) {
      std::fputs("Nubo Album: libsodium could not be initialised\n", stderr);
      std::abort();
    }
  });
}

// No lock guards this, so it must be set before other threads can ask for the key.
std::optional<Ed25519PublicKey> g_tool_key;
std::atomic<bool> g_key_used{false};

[[noreturn]] void build_defect(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

}  // namespace

std::variant<Ed25519PublicKey, std::string> parse_hex_key32(std::string_view text) {
  std::string trimmed = trim_unicode(text);
  if (trimmed.size() != 64) return std::string("expected 64 hex characters");
  Ed25519PublicKey key{};
  for (std::size_t i = 0; i < 32; ++i) {
    // The digits "1f" give 1 * 16 + 15 = 31. The length test above keeps the highest index, 63, in
    // range.
    int hi = hex_value(trimmed[2 * i]), lo = hex_value(trimmed[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::string("not hex");
    key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return key;
}

bool is_valid_ed25519_key(const Ed25519PublicKey& key) {
  ensure_sodium();
  return crypto_core_ed25519_is_valid_point(key.data()) == 1;
}

std::string_view embedded_release_key_text() { return NUBO_RELEASE_PUBLIC_KEY_HEX; }

void set_release_public_key_for_tool(const Ed25519PublicKey& key) {
  // The key is already held in a static by then, so a later replacement would have no effect.
  if (g_key_used.load()) build_defect("The release key was replaced after its first use");
  g_tool_key = key;
}

const Ed25519PublicKey& release_public_key() {
  // The language runs this initialiser once, even when several threads arrive together.
  static const Ed25519PublicKey key = [] {
    g_key_used = true;
    if (g_tool_key) return *g_tool_key;
    auto parsed = parse_hex_key32(embedded_release_key_text());
    if (!std::holds_alternative<Ed25519PublicKey>(parsed)) build_defect("release-public-key.hex holds 32 bytes of hex");
    const auto& k = std::get<Ed25519PublicKey>(parsed);
    if (!is_valid_ed25519_key(k)) build_defect("release-public-key.hex is a valid Ed25519 key");
    return k;
  }();
  return key;
}

bool verify_ed25519_strict(const Ed25519PublicKey& key, std::string_view message, std::string_view signature) {
  ensure_sodium();
  // libsodium gets only a pointer to the signature and reads this many bytes from it.
  if (signature.size() != crypto_sign_BYTES) return false;
  // libsodium refuses S >= L, a small-order R or key and a non-canonical key;
  // the recomputed R must then equal the signature's R byte for byte.
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     key.data()) == 0;
}

bool decode_base64_strict(std::string_view text, std::string* out) {
  ensure_sodium();
  // Eight characters decode to at most 6 bytes and get 8 / 4 * 3 + 3 = 9.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  // No end pointer: libsodium then fails unless the whole text decodes.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  // Cuts off the unused zero bytes. `*out` is assigned only on success, so a failure leaves it
  // unchanged.
  bytes.resize(len);
  *out = std::move(bytes);
  return true;
}

}  // namespace nubo
