// The secure store over a real Secret Service: each "Keyring*" case runs in a
// private D-Bus session with its own gnome-keyring, and secret-tool (another
// client of the same service) checks what the store wrote.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "core/helpers.hpp"
#include "core/tool_runner.hpp"
#include "error_of.hpp"
#include "secure_store/secure_store.hpp"

using namespace nubo;
using nubo::testing::error_of;
using nubo::testing::TempDir;
using nubo::testing::TestApp;

namespace {

// Arguments and input are put between single quotes for bash, so neither may contain a single
// quote itself.
ToolOutput secret_tool(std::vector<std::string> args, const std::string& input = "") {
  std::string line = "secret-tool";
  for (const auto& a : args) line += " '" + a + "'";
  // `secret-tool store` reads the secret from standard input. `printf '%s'` adds no line feed,
  // which would otherwise become part of the stored secret.
  if (!input.empty()) line = "printf '%s' '" + input + "' | " + line;
  return run_tool_with_timeout(ToolCommand{"bash", {"-c", line}}, 20, "secret-tool");
}

// How many items secret-tool finds for the item name (one "label = " line each).
int items_named(const std::string& item) {
  // Without `--all` the search stops at one item, and a duplicate would go unseen.
  std::string out = secret_tool({"search", "--all", "service", "com.nubo.album", "account", item}).stdout_bytes;
  int n = 0;
  for (std::size_t p = 0; (p = out.find("label = ", p)) != std::string::npos; ++p) {
    // Only a match at the start of a line counts, so the same text inside a label or a secret does
    // not. Testing `p == 0` first avoids reading before the string.
    if (p == 0 || out[p - 1] == '\n') ++n;
  }
  return n;
}

std::string lookup(const std::string& item) {
  // The exit status is not looked at: a missing item and an empty secret both come back as an
  // empty string.
  return secret_tool({"lookup", "service", "com.nubo.album", "account", item}).stdout_bytes;
}

}  // namespace

TEST(KeyringSecureStore, SetHasAndDeleteTheGeminiKey) {
  TestApp t;
  // The command's key is `geminiApiKey`, while the item in the keyring is called `gemini-api-key`;
  // the checks through secret-tool need the second name.
  EXPECT_EQ(t.ok("secure_store_has", {{"key", "geminiApiKey"}}), false);
  EXPECT_EQ(t.ok("secure_store_set", {{"key", "geminiApiKey"}, {"value", "  AIza-first  "}}), nullptr);
  EXPECT_EQ(t.ok("secure_store_set", {{"key", "geminiApiKey"}, {"value", "\t AIza-test \n"}}), nullptr);
  // One item, holding the second value trimmed; another client of the service sees it.
  EXPECT_EQ(items_named("gemini-api-key"), 1);
  EXPECT_EQ(lookup("gemini-api-key"), "AIza-test");
  EXPECT_EQ(secure_store_read(kGeminiApiKeyItem), "AIza-test");
  EXPECT_EQ(t.ok("secure_store_has", {{"key", "geminiApiKey"}}), true);
  EXPECT_EQ(t.ok("secure_store_delete", {{"key", "geminiApiKey"}}), true);
  // Deleting what is already gone is answered with false, not with an error.
  EXPECT_EQ(t.ok("secure_store_delete", {{"key", "geminiApiKey"}}), false);
  EXPECT_EQ(t.ok("secure_store_has", {{"key", "geminiApiKey"}}), false);
  EXPECT_EQ(items_named("gemini-api-key"), 0);
}

TEST(KeyringSecureStore, SecretValueRules) {
  TestApp t;
  const std::string k4096(4096, 'k');
  struct Case {
    std::string name;
    std::string value;
    std::string error;  // empty: stored
  };
  // The limit applies after trimming and counts bytes: 4096 bytes with 5 bytes of padding are
  // stored, while 4095 bytes and one 2-byte character, 4096 characters but 4097 bytes, are
  // refused. U+0085 is white space at the ends, where it is trimmed, but a control character
  // inside. U+00A0 is trimmed at the ends and allowed inside.
  const std::vector<Case> cases = {
      {"spaces only", "     ", "Secret must not be empty"},
      {"empty", "", "Secret must not be empty"},
      {"white space of every kind", "\t\n\r \xC2\xA0\xE2\x80\x83\xC2\x85", "Secret must not be empty"},
      {"4096 bytes", k4096, ""},
      {"4096 bytes padded", "  \t" + k4096 + "\n ", ""},
      {"4097 bytes", k4096 + "k", "Secret is too long"},
      {"4097 bytes with an inner space", std::string(2048, 'k') + " " + std::string(2048, 'k'), "Secret is too long"},
      {"4095 bytes and a 2-byte character", std::string(4095, 'k') + "\xC3\xA9", "Secret is too long"},
      {"inner tab", "AIza\tkey", "Secret contains control characters"},
      {"inner line feed", "AIza\nkey", "Secret contains control characters"},
      {"inner DEL", "AIza\x7Fkey", "Secret contains control characters"},
      {"inner U+0085", "AIza\xC2\x85key", "Secret contains control characters"},
      {"inner U+009F", "AIza\xC2\x9Fkey", "Secret contains control characters"},
      {"tab and line feed at the ends", "\tAIza-key\n", ""},
      {"inner U+00A0", "AIza\xC2\xA0key", ""},
      {"inner space", "AIza key", ""},
  };
  for (const auto& c : cases) {
    Reply r = t.call("secure_store_set", {{"key", "geminiApiKey"}, {"value", c.value}});
    if (c.error.empty()) {
      EXPECT_EQ(r.kind, Reply::Kind::Json) << c.name << ": " << r.body;
      EXPECT_EQ(secure_store_read(kGeminiApiKeyItem), trim_unicode(c.value)) << c.name;
      // Each accepted value is removed again, because the refused cases after it expect to find no
      // item at all.
      secure_store_erase(kGeminiApiKeyItem);
    } else {
      EXPECT_EQ(r.body, CommandError(ErrorCode::InvalidArgument, c.error).to_json_text()) << c.name;
      // Refused before any keyring work.
      EXPECT_FALSE(secure_store_exists(kGeminiApiKeyItem)) << c.name;
    }
  }
}

TEST(KeyringSecureStore, ArgumentsNameOnlyTheKnownKey) {
  TestApp t;
  // In turn: the keyring's item name instead of the key, a wrong capital, no key, a value that is
  // a number, no value, and a null key. These fail as `Rejected`, a different kind of reply from
  // the `InvalidArgument` error that a bad secret gets.
  for (Json args : {Json{{"key", "gemini-api-key"}, {"value", "v"}}, Json{{"key", "GeminiApiKey"}, {"value", "v"}},
                    Json{{"value", "v"}}, Json{{"key", "geminiApiKey"}, {"value", 5}},
                    Json{{"key", "geminiApiKey"}}, Json{{"key", nullptr}, {"value", "v"}}}) {
    Reply r = t.call("secure_store_set", args);
    EXPECT_EQ(r.kind, Reply::Kind::Rejected) << args.dump() << " " << r.body;
  }
  // The native functions take this item name directly, as the next test does, but the command must
  // not reach it.
  Reply r = t.call("secure_store_has", {{"key", "mac-ai-bridge-pairing"}});
  EXPECT_EQ(r.kind, Reply::Kind::Rejected);
  EXPECT_EQ(r.body,
            "invalid args `key` for command `secure_store_has`: unknown variant `mac-ai-bridge-pairing`, expected "
            "`geminiApiKey`");
  EXPECT_FALSE(secure_store_exists(kGeminiApiKeyItem));
}

TEST(KeyringSecureStore, NativeOperationsOnNamedItems) {
  // An absent item is an ordinary answer for the native functions: reading gives no value and
  // erasing gives false, without an exception.
  EXPECT_EQ(secure_store_read("mac-ai-bridge-pairing"), std::nullopt);
  EXPECT_FALSE(secure_store_erase("mac-ai-bridge-pairing"));

  // Read back unchanged (not trimmed); one item per name, items kept apart.
  secure_store_write(kAiBridgePairingItem, R"( {"baseUrl":"http://127.0.0.1:9","token":"t"} )");
  secure_store_write(kAccountSessionItem, "{}");
  // The blanks at both ends survive, so trimming belongs to the `secure_store_set` command and not
  // to `secure_store_write`.
  EXPECT_EQ(secure_store_read(kAiBridgePairingItem), R"( {"baseUrl":"http://127.0.0.1:9","token":"t"} )");
  EXPECT_EQ(secure_store_read(kAccountSessionItem), "{}");

  // An item another client wrote with the same service and account is found.
  ASSERT_TRUE(secret_tool({"store", "--label=other client", "service", "com.nubo.album", "account", "gemini-api-key"},
                          "from-secret-tool")
                  .status.success());
  EXPECT_EQ(secure_store_read(kGeminiApiKeyItem), "from-secret-tool");
  // Writing replaces that item's data: still one item.
  secure_store_write(kGeminiApiKeyItem, "ours");
  // The other client stored the item under its own label, so a match that included the label would
  // have left two items here.
  EXPECT_EQ(items_named("gemini-api-key"), 1);
  EXPECT_EQ(lookup("gemini-api-key"), "ours");
  // Same account under another service is not ours.
  ASSERT_TRUE(
      secret_tool({"store", "--label=x", "service", "com.example.other", "account", "shared-name"}, "v").status.success());
  EXPECT_EQ(secure_store_read("shared-name"), std::nullopt);

  // Data that is not UTF-8: it exists, but reading it fails.
  secure_store_write(kGeminiApiKeyItem, std::string("\xFF\xFE", 2));
  // Existence is answered without decoding the data, so it holds even for 0xFF, a byte that never
  // occurs in UTF-8.
  EXPECT_TRUE(secure_store_exists(kGeminiApiKeyItem));
  CommandError e = error_of([] { secure_store_read(kGeminiApiKeyItem); });
  EXPECT_EQ(e.code(), ErrorCode::Keychain);
  EXPECT_EQ(e.message(), "Stored secret is not UTF-8");
  // Erasing does not need readable data either, so a damaged item can still be removed.
  EXPECT_TRUE(secure_store_erase(kGeminiApiKeyItem));
}

// Without any Secret Service (no session bus, no display to start one): every
// command fails with "keychain", and the secret is written nowhere.
TEST(SecureStoreWithoutService, EveryCommandFailsWithKeychainAndNothingIsWritten) {
  TempDir home;
  std::filesystem::create_directories(home / "run");
  // Neither a session bus address nor a display is named here, and the runtime folder is empty, so
  // it holds no bus socket. Each folder variable points below `home`, which is what lets the
  // search at the end cover whatever the program writes there.
  std::map<std::string, std::string> env = {{"HOME", home.path().string()},
                                            {"XDG_CACHE_HOME", (home / "cache").string()},
                                            {"XDG_DATA_HOME", (home / "data").string()},
                                            {"XDG_CONFIG_HOME", (home / "config").string()},
                                            {"XDG_RUNTIME_DIR", (home / "run").string()},
                                            {"PATH", "/usr/bin:/bin"}};
  // Unusual enough that a match in the output or in a file can only come from this test.
  const std::string secret = "AIza-never-on-disk-4711";
  struct Case {
    std::string command;
    std::string args;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"secure_store_set", R"({"key":"geminiApiKey","value":" )" + secret + R"( "})", "Keychain write failed: "},
      {"secure_store_has", R"({"key":"geminiApiKey"})", "Keychain read failed: "},
      {"secure_store_delete", R"({"key":"geminiApiKey"})", "Keychain delete failed: "},
  };
  for (const auto& c : cases) {
    ToolCommand cmd{std::string(NUBO_BIN_DIR) + "/nubo-cmd", {c.command, c.args}};
    cmd.env = env;
    ToolOutput out = run_tool_with_timeout(cmd, 60, "nubo-cmd");
    // Only the start of the message is fixed; the rest comes from the failure itself and may
    // differ between systems.
    std::string expected = "error: {\"code\":\"keychain\",\"message\":\"" + c.prefix;
    EXPECT_EQ(out.stdout_bytes.rfind(expected, 0), 0u) << out.stdout_bytes << out.stderr_bytes;
    // "<code> (<reason>)"
    EXPECT_NE(out.stdout_bytes.find(" ("), std::string::npos) << out.stdout_bytes;
    // The error must not repeat the value it was given.
    EXPECT_EQ(out.stdout_bytes.find(secret), std::string::npos);
  }
  ToolOutput grep = run_tool_with_timeout(ToolCommand{"grep", {"-r", "-l", secret, home.path().string()}}, 20, "grep");
  // grep ends with 0 on a match and 2 on an error, so asking for exactly 1 also catches a search
  // that did not work. With `-l`, a failure prints the names of the files that hold the secret.
  EXPECT_EQ(grep.status.code, 1) << grep.stdout_bytes;  // 1: no file holds it
}
