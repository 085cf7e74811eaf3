// The release key: the public half of the maker's release signing key pair,
// compiled into the program from "release-public-key.hex". Update manifests
// are trusted only when this key verifies their signature (strict Ed25519).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace nubo {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// 64 hex digits (either case) after trimming white space; otherwise the error
// text "expected 64 hex characters" or "not hex".
std::variant<Ed25519PublicKey, std::string> parse_hex_key32(std::string_view text);

// Whether 32 bytes are a usable Ed25519 public key (a curve point of large order).
bool is_valid_ed25519_key(const Ed25519PublicKey& key);

// The embedded key, decoded once per process on first use (thread-safe). A key
// that does not decode is a defect of the build: the process stops with
// "release-public-key.hex holds 32 bytes of hex" or
// "release-public-key.hex is a valid Ed25519 key".
const Ed25519PublicKey& release_public_key();

// The embedded text itself (64 hex digits and a line feed).
std::string_view embedded_release_key_text();

// The developer tool (never the shipped program) may verify against a key of
// the tests. Must be called before the first use of release_public_key().
void set_release_public_key_for_tool(const Ed25519PublicKey& key);

// Strict Ed25519 verification: canonical S, R and key of large order, R
// recomputed from S, key and SHA-512(R || key || message). False for a
// signature that is not exactly 64 bytes.
bool verify_ed25519_strict(const Ed25519PublicKey& key, std::string_view message, std::string_view signature);

// Standard Base64 ("+" and "/", "=" padding required, no white space, zero
// trailing bits); none when the text breaks a rule.
bool decode_base64_strict(std::string_view text, std::string* out);

}  // namespace nubo
