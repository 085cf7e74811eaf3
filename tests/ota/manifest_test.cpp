// The signed update manifest: envelope, strict Ed25519 against an OpenSSL
// signer, field checks, versions.
#include <gtest/gtest.h>

#include "error_of.hpp"
#include "ota_test_support.hpp"

using namespace nubo;
using namespace nubo::ota_testing;
using nubo::testing::error_of;

namespace {

// The trailing slash matters: cases below append names such as "x.tar.gz" straight to this text.
// The same value builds the manifest's package URLs and is passed to the verifier as the base that
// those URLs must match.
const std::string kBase = "https://updates.example.test/v2/album/updates/";

// Every refusal must carry the code InvalidArgument. Checking that here lets the tables hold only
// message texts, and the message is returned so that a caller can compare all of it or just its
// beginning.
std::string verify_error(const std::string& body, const Ed25519PublicKey& key) {
  CommandError e = error_of([&] { verify_update_manifest(body, key, kBase); });
  EXPECT_EQ(e.code(), ErrorCode::InvalidArgument) << e.message();
  return e.message();
}

// One key pair is made on the first call and shared by all tests, so whatever signer() signs
// verifies against signer().key. The object is never deleted, so nothing depends on destruction
// order at exit.
TestSigner& signer() {
  static TestSigner* s = new TestSigner();
  return *s;
}

// 32 little-endian bytes plus the group order L.
std::string add_group_order(std::string s) {
  static const unsigned char L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0,
                                      0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // The sum runs from the least significant byte up. For example 0xff + 0xed + 0 = 0x1ec, which
  // stores 0xec and carries 1. The last carry can be dropped: a canonical S is below L, and L is
  // below 2^253, so S + L still fits in 32 bytes.
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    // Without the cast a byte of 0x80 or more would be negative where char is signed, and the sum
    // would be wrong.
    unsigned v = static_cast<unsigned char>(s[i]) + L[i] + carry;
    s[i] = static_cast<char>(v & 0xff);
    carry = v >> 8;
  }
  return s;
}

}  // namespace

// Each refused case spoils one part of the envelope, so the message shows which check caught it.
// The genuine envelope at the end proves that the untouched parts are accepted.
TEST(UpdateManifest, SignatureAndEnvelopeTable) {
  std::string payload = json_dump(valid_manifest(kBase));
  std::string sig = signer().sign(payload);
  // The cases split the signature at byte 32 into R and S, so the length must be right before any
  // of them is built.
  ASSERT_EQ(sig.size(), 64u);
  TestSigner other;
  auto env = [](const std::string& p, const std::string& s) {
    return json_dump(Json{{"payload", p}, {"signature", s}});
  };
  std::string flipped = payload;
  // One flipped bit keeps the length and the base64 well formed, so the signature check is what
  // has to notice it.
  flipped[5] ^= 1;
  // A payload length divisible by 3 gives base64 without any '='. In that case the loop removes
  // nothing, the size stays a multiple of 4, and a real character is dropped instead.
  std::string unpadded = base64_of(payload);
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  if (unpadded.size() % 4 == 0) unpadded.pop_back();  // make sure something was cut
  std::string sig_unpadded = base64_of(sig);
  // 64 bytes encode to 88 characters ending in "==". Dropping one leaves 87, so even partly
  // missing padding has to be refused.
  sig_unpadded.pop_back();

  struct Case {
    const char* what;
    std::string body;
    std::string message;
  } cases[] = {
      {"signed by another key", env(base64_of(payload), base64_of(other.sign(payload))),
       "Untrusted update manifest: manifest signature verification failed"},
      {"payload changed after signing", env(base64_of(flipped), base64_of(sig)),
       "Untrusted update manifest: manifest signature verification failed"},
      {"S + L (the same signature, not canonical)", env(base64_of(payload), base64_of(sig.substr(0, 32) + add_group_order(sig.substr(32)))),
       "Untrusted update manifest: manifest signature verification failed"},
      {"63-byte signature", env(base64_of(payload), base64_of(sig.substr(0, 63))),
       "Untrusted update manifest: invalid signature length"},
      {"65-byte signature", env(base64_of(payload), base64_of(sig + "x")),
       "Untrusted update manifest: invalid signature length"},
      {"payload without padding", env(unpadded, base64_of(sig)), "Untrusted update manifest: invalid payload base64"},
      {"signature without padding", env(base64_of(payload), sig_unpadded),
       "Untrusted update manifest: invalid signature base64"},
      {"payload with a line break", env(base64_of(payload).insert(8, "\n"), base64_of(sig)),
       "Untrusted update manifest: invalid payload base64"},
      {"envelope not JSON", "{\"payload\": ", "Malformed update manifest: "},
      {"envelope without signature", json_dump(Json{{"payload", base64_of(payload)}}),
       "Malformed update manifest: envelope: missing field `signature`"},
      {"envelope with a number", json_dump(Json{{"payload", 1}, {"signature", base64_of(sig)}}),
       "Malformed update manifest: envelope: `payload` must be a string"},
  };
  for (const auto& c : cases) {
    std::string message = verify_error(c.body, signer().key);
    // Only the beginning is compared, because some expected texts stop where the parser's own
    // detail starts, as with "Malformed update manifest: " for the broken JSON.
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.what << ": " << message;
  }
  // The genuine envelope passes, and a key the envelope does not define is ignored.
  Json genuine = Json{{"payload", base64_of(payload)}, {"signature", base64_of(sig)}, {"comment", "extra"}};
  // If this failed, the refusals above would prove nothing, since they are built from the same
  // payload and signature.
  OtaManifest m = verify_update_manifest(json_dump(genuine), signer().key, kBase);
  EXPECT_EQ(m.version, "0.4.0");
  EXPECT_EQ(m.app_package->size, 10u);
}

// Identity key with R = identity and S = 0: every message "verifies" under the
// plain equation. OpenSSL accepts it; the strict check must not.
TEST(UpdateManifest, SmallOrderForgeryThatOpenSslAcceptsIsRefused) {
  // The neutral point has x = 0 and y = 1, and its encoding is y in little-endian order: a 1
  // followed by 31 zero bytes.
  std::string identity(32, '\0');
  identity[0] = 1;
  // With S = 0 and both R and the key neutral, S*B = R + k*A has the neutral point on both sides
  // whatever k is. The payload only enters through k, so this one signature fits every payload.
  std::string forged_sig = identity + std::string(32, '\0');
  std::string payload = json_dump(valid_manifest(kBase));

  TempFolder dir;
  // The explicit length 12 is needed because the literal ends in a zero byte. Built from a plain C
  // string, the header would lose that byte and the key file would be malformed.
  write_file(dir / "pub.der", std::string("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12) + identity);
  write_file(dir / "payload", payload);
  write_file(dir / "sig", forged_sig);
  auto openssl = run_shell("openssl pkeyutl -verify -pubin -inkey " + shell_quote((dir / "pub.der").string()) +
                           " -keyform DER -rawin -in " + shell_quote((dir / "payload").string()) + " -sigfile " +
                           shell_quote((dir / "sig").string()));
  // This is the control: it shows that the forgery really satisfies a common verifier, so the
  // refusal below comes from the stricter rules and not from a badly built signature.
  EXPECT_EQ(openssl.status, 0) << "OpenSSL no longer accepts the forgery: " << openssl.output;

  // The same 32 bytes as in the key file: the braces zero the array, then the first byte is set to
  // 1.
  Ed25519PublicKey key{};
  key[0] = 1;
  // Two separate barriers are tested. The key is reported as invalid, and verification refuses it
  // too when a caller has not asked first.
  EXPECT_FALSE(is_valid_ed25519_key(key));
  std::string body = json_dump(Json{{"payload", base64_of(payload)}, {"signature", base64_of(forged_sig)}});
  EXPECT_EQ(verify_error(body, key), "Untrusted update manifest: manifest signature verification failed");
}

TEST(UpdateManifest, SizeLimitIsExactly65536Bytes) {
  Json m = valid_manifest(kBase);
  m["notes"] = "";
  std::size_t p0 = json_dump(m).size();
  // Base64 turns p0 bytes into 4 * ((p0 + 2) / 3) characters. What remains is the fixed part of
  // the envelope: its keys, its punctuation and the signature, which do not grow with the notes.
  std::size_t overhead = signer().envelope(json_dump(m)).size() - 4 * ((p0 + 2) / 3);
  // The longest notes whose envelope stays within the limit; white space after
  // the envelope then fills it to the byte.
  std::size_t notes = (65536 - overhead) / 4 * 3 - p0;
  // The division by 4 comes first to keep whole base64 groups. With an overhead of 126, 65410 / 4
  // = 16352 groups hold 49056 payload bytes and take 65408 characters, giving a body of 65534.
  // Each 'n' adds exactly one byte, as it needs no JSON escape.
  m["notes"] = std::string(notes, 'n');
  std::string body = signer().envelope(json_dump(m));
  ASSERT_LE(body.size(), 65536u);
  // At most 3 spaces are added, since less than one base64 group was left over. JSON allows white
  // space after the value, so the body stays valid.
  body.append(65536 - body.size(), ' ');
  EXPECT_NO_THROW(verify_update_manifest(body, signer().key, kBase));
  // The extra space changes nothing but the size, so only the limit can be the cause of this
  // refusal.
  EXPECT_EQ(verify_error(body + " ", signer().key), "Update manifest exceeds size limit");
}

TEST(UpdateManifest, FieldChecksInOrder) {
  // Each call starts from a new valid manifest, so a change made for one case cannot leak into
  // another.
  auto with = [](auto change) {
    Json m = valid_manifest(kBase);
    change(m);
    return m;
  };
  // Reasons leave out the common prefix, which the loop adds. Neighbouring cases pin the edges: a
  // size of 4294967296 passes and 4294967297 does not, while -1 already fails when the JSON is
  // read. A null appPackage counts as absent, and one package of either kind is enough.
  struct Case {
    const char* what;
    Json manifest;
    std::string reason;  // empty: accepted
  } cases[] = {
      {"other product", with([](Json& m) { m["product"] = "other-app"; }), "wrong product: other-app"},
      {"other format", with([](Json& m) { m["format"] = "v2"; }), "unsupported manifest format: v2"},
      {"v-prefixed version", with([](Json& m) { m["version"] = "v0.4.0"; }), ""},
      {"two parts", with([](Json& m) { m["version"] = "0.4"; }), "invalid version: 0.4"},
      {"four parts", with([](Json& m) { m["version"] = "0.4.0.1"; }), "invalid version: 0.4.0.1"},
      {"pre-release", with([](Json& m) { m["version"] = "0.4.0-beta"; }), "invalid version: 0.4.0-beta"},
      {"empty version", with([](Json& m) { m["version"] = ""; }), "invalid version: "},
      {"other target", with([](Json& m) { m["target"] = "darwin-aarch64"; }),
       "manifest target darwin-aarch64 does not match " + std::string(ota_platform_target())},
      {"upper-case vault hashes", with([](Json& m) { m["vault"]["previewsSha256"] = std::string(64, 'A'); }), ""},
      {"63-digit vault hash", with([](Json& m) { m["vault"]["originalsSha256"] = std::string(63, 'a'); }),
       "invalid vault sha256 in manifest"},
      {"no package", with([](Json& m) { m["appPackage"] = nullptr; m.erase("fullPackage"); }),
       "manifest has no downloadable package"},
      {"only the full package", with([](Json& m) { m.erase("appPackage"); }), ""},
      {"package on another host",
       with([](Json& m) { m["appPackage"]["url"] = "https://evil.example/v2/album/updates/x.tar.gz"; }),
       "appPackage: untrusted download URL"},
      {"package over http",
       with([](Json& m) { m["appPackage"]["url"] = "http://updates.example.test/v2/album/updates/x.tar.gz"; }),
       "appPackage: untrusted download URL"},
      {"package URL with a query", with([](Json& m) { m["appPackage"]["url"] = kBase + "x.tar.gz?y=1"; }),
       "appPackage: invalid download URL characters"},
      {"package URL climbing", with([](Json& m) { m["appPackage"]["url"] = kBase + "../x.tar.gz"; }),
       "appPackage: invalid download URL characters"},
      {"package sha256 short", with([](Json& m) { m["fullPackage"]["sha256"] = "abc"; }), "fullPackage: invalid sha256"},
      {"size 0", with([](Json& m) { m["fullPackage"]["size"] = 0; }), "fullPackage: invalid package size"},
      {"size 4 GiB + 1", with([](Json& m) { m["fullPackage"]["size"] = 4294967297ull; }),
       "fullPackage: invalid package size"},
      {"size 4 GiB", with([](Json& m) { m["fullPackage"]["size"] = 4294967296ull; }), ""},
      {"unknown key", with([](Json& m) { m["future"] = Json{{"x", 1}}; }), ""},
      {"size negative", with([](Json& m) { m["fullPackage"]["size"] = -1; }), "invalid manifest JSON: "},
      {"missing notes", with([](Json& m) { m.erase("notes"); }), "invalid manifest JSON: manifest: missing field `notes`"},
  };
  for (const auto& c : cases) {
    // The changed manifest is signed with the right key, so it passes the signature check and
    // reaches the field checks.
    std::string body = signer().envelope(json_dump(c.manifest));
    if (c.reason.empty()) {
      EXPECT_NO_THROW(verify_update_manifest(body, signer().key, kBase)) << c.what;
      continue;
    }
    std::string message = verify_error(body, signer().key);
    std::string expected = "Untrusted update manifest: " + c.reason;
    EXPECT_EQ(message.substr(0, expected.size()), expected) << c.what << ": " << message;
  }
  // A key given twice in the signed payload is refused, not read twice.
  std::string twice = json_dump(valid_manifest(kBase));
  // Position 1 is just after the opening brace, so "evil" comes first and the real product later.
  // A parser that let the last value win would accept this manifest.
  twice.insert(1, "\"product\":\"evil\",");
  // The first 47 characters end inside the word JSON, which leaves the parser's own detail out of
  // the comparison.
  EXPECT_EQ(verify_error(signer().envelope(twice), signer().key).substr(0, 47),
            "Untrusted update manifest: invalid manifest JSO");
}

TEST(UpdateManifest, VersionsCompareAsNumbers) {
  // White space around the text, one lower-case v and a plus before a part's digits are accepted.
  // Each part must fit in 64 bits, so 18446744073709551615 passes and the next number does not.
  // For invalid texts v is only a placeholder and is not compared.
  struct Case {
    const char* text;
    bool valid;
    ReleaseVersion v;
  } cases[] = {
      {"0.4.0", true, {0, 4, 0}},     {" v1.2.3 ", true, {1, 2, 3}}, {"+1.+2.3", true, {1, 2, 3}},
      {"18446744073709551615.0.0", true, {18446744073709551615ull, 0, 0}},
      {"18446744073709551616.0.0", false, {}}, {"V1.2.3", false, {}}, {"vv1.2.3", false, {}}, {"1..3", false, {}},
      {"1.2.3.", false, {}}, {"-1.2.3", false, {}}, {"1.2.3+7", false, {}}, {"+.1.2", false, {}}, {"", false, {}},
  };
  for (const auto& c : cases) {
    auto v = parse_release_version(c.text);
    EXPECT_EQ(v.has_value(), c.valid) << c.text;
    // The value is read only when there is one; a wrong outcome has already been reported by the
    // check before.
    if (v && c.valid) {
      EXPECT_EQ(*v, c.v) << c.text;
    }
  }
  // As text "0.10.0" would sort before "0.3.0", but as numbers 10 is greater than 3.
  EXPECT_TRUE(is_newer_release("0.10.0", "0.3.0"));
  EXPECT_FALSE(is_newer_release("0.2.9", "0.3.0"));
  EXPECT_FALSE(is_newer_release("0.3.0", "0.3.0"));
  // A version that cannot be parsed is not newer and does not throw, although 4 is greater than 3
  // here.
  EXPECT_FALSE(is_newer_release("0.4", "0.3.0"));
}

TEST(UpdateManifest, EmbeddedReleaseKeyIsAValidPoint) {
  auto parsed = parse_hex_key32(embedded_release_key_text());
  // The parser returns either a key or an error text. This must stop the test on a text, because
  // std::get would throw on the wrong alternative.
  ASSERT_TRUE(std::holds_alternative<Ed25519PublicKey>(parsed));
  EXPECT_TRUE(is_valid_ed25519_key(std::get<Ed25519PublicKey>(parsed)));
  EXPECT_EQ(std::get<std::string>(parse_hex_key32(std::string(63, 'a'))), "expected 64 hex characters");
  // 63 digits and a "g" make 64 characters, so the length check passes and the digit check has to
  // refuse it.
  EXPECT_EQ(std::get<std::string>(parse_hex_key32(std::string(63, 'a') + "g")), "not hex");
  // Surrounding white space and upper-case digits are accepted. Only the parsing is tested here,
  // not whether the bytes form a usable key.
  EXPECT_TRUE(std::holds_alternative<Ed25519PublicKey>(parse_hex_key32(" " + std::string(64, 'F') + "\n")));
}
