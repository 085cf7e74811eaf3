// Release keys, signed manifests and update archives for the updater's tests,
// made with the outside tools a release uses: OpenSSL signs, GNU tar packs,
// Python's tarfile crafts the archives GNU tar would never write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_test_support.hpp"
#include "core/json.hpp"
#include "ota/manifest.hpp"
#include "release_trust/release_key.hpp"

namespace nubo::ota_testing {

namespace fs = std::filesystem;
using namespace ::nubo::testing_support;

inline std::string hex_of(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Each byte gives two lowercase digits, high half first, so 0xAF becomes "af". Reading as
  // unsigned char keeps bytes from 0x80 up from turning into negative indexes.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

inline std::string base64_of(const std::string& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Writing the test as i + 2 < size, not i < size - 2, keeps inputs under three bytes from
  // wrapping the unsigned size. The loop leaves i at the first of the zero, one or two bytes left
  // over.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out.push_back(table[(v >> (6 * k)) & 63]);
  }
  // One byte left gives two digits and two pads: "M" (0x4D) splits into 19 and 16 and becomes
  // "TQ==". Two bytes left give three digits and one pad; none left adds nothing.
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {table[(v >> 18) & 63], table[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {table[(v >> 18) & 63], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
  }
  return out;
}

// An Ed25519 key pair of OpenSSL's, kept in a temporary folder.
struct TestSigner {
  TempFolder dir;
  Ed25519PublicKey key{};
  std::string key_hex;

  TestSigner() {
    // A constructor cannot use ASSERT, so a failed command is only recorded here and the steps
    // after it still run.
    auto gen = run_shell("openssl genpkey -algorithm ED25519 -out " + shell_quote((dir / "k.pem").string()));
    EXPECT_EQ(gen.status, 0) << gen.output;
    auto pub = run_shell("openssl pkey -in " + shell_quote((dir / "k.pem").string()) + " -pubout -outform DER -out " +
                         shell_quote((dir / "pub.der").string()));
    EXPECT_EQ(pub.status, 0) << pub.output;
    std::string der = read_file(dir / "pub.der");
    // The DER form of an Ed25519 public key ends with the 32 raw key bytes, so the header before
    // them need not be parsed.
    key_hex = hex_of(der.substr(der.size() - 32));
    key = std::get<Ed25519PublicKey>(parse_hex_key32(key_hex));
  }

  // The payload goes through a file, so its bytes need no shell quoting. Each call overwrites the
  // same two files, so calls on one signer must not overlap.
  std::string sign(const std::string& payload) const {
    write_file(dir / "payload", payload);
    auto r = run_shell("openssl pkeyutl -sign -inkey " + shell_quote((dir / "k.pem").string()) + " -rawin -in " +
                       shell_quote((dir / "payload").string()) + " -out " + shell_quote((dir / "sig").string()));
    EXPECT_EQ(r.status, 0) << r.output;
    return read_file(dir / "sig");
  }

  std::string envelope(const std::string& payload) const {
    Json env = Json::object();
    env["payload"] = base64_of(payload);
    // The signature covers the raw payload bytes, not their base64 text.
    env["signature"] = base64_of(sign(payload));
    return json_dump(env);
  }
};

// A certificate of 127.0.0.1 signed by itself, made with OpenSSL.
struct SelfSigned {
  TempFolder dir;
  // Both paths are built from dir, so dir has to stay declared before them.
  std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  SelfSigned() {
    auto r = run_shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 "
                       "-addext subjectAltName=IP:127.0.0.1 -keyout " + shell_quote(key) + " -out " + shell_quote(cert));
    EXPECT_EQ(r.status, 0) << r.output;
  }
};

// A manifest payload that passes every check, for the base URL given.
inline Json valid_manifest(const std::string& base_url, const std::string& version = "0.4.0") {
  Json m = Json::object();
  m["format"] = "nubo-album-ota-v1";
  m["product"] = "nubo-album";
  m["version"] = version;
  m["pubDate"] = "2026-05-01T10:00:00Z";
  m["notes"] = "Faster exports.";
  m["target"] = std::string(ota_platform_target());
  // The digests have the right length and use only hex digits, but are fillers. A test that goes
  // on to compare a real archive must put in its own digest and size.
  m["vault"] = Json{{"previewsSha256", std::string(64, 'a')}, {"originalsSha256", std::string(64, 'b')}};
  // The URL is plain joining, so base_url must end with a slash.
  m["appPackage"] = Json{{"url", base_url + "pkg/app.tar.gz"}, {"sha256", std::string(64, 'c')}, {"size", 10}};
  m["fullPackage"] = Json{{"url", base_url + "pkg/full.tar.gz"}, {"sha256", std::string(64, 'd')}, {"size", 20}};
  return m;
}

}  // namespace nubo::ota_testing
