// Usage statistics through the developer tool, as a separate program: UTC days
// under faketime whatever the local zone, and an upload that reads the account
// session from a private gnome-keyring and reaches a fake account server
// through NUBO_ACCOUNT_ORIGIN.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/tool_runner.hpp"
#include "telemetry_support.hpp"

extern char** environ;

using namespace nubo;
using namespace nubo::testing;

namespace {

struct CmdHome {
  TempDir home;
  std::map<std::string, std::string> env;

  // keyring: keep the session bus of the test (a private keyring); otherwise
  // no bus and no display, so the session cannot be read.
  explicit CmdHome(bool keyring) {
    if (keyring) {
      for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
      }
    } else {
      env["PATH"] = "/usr/bin:/bin";
    }
    env["HOME"] = home.path().string();
    env["XDG_CACHE_HOME"] = (home / "cache").string();
    env["XDG_DATA_HOME"] = (home / "data").string();
  }
  std::filesystem::path telemetry() const { return home / "data" / "com.nubo.album" / "telemetry"; }

  std::string run(const std::vector<std::string>& args, const std::string& faketime = "") {
    ToolCommand cmd{std::string(NUBO_BIN_DIR) + "/nubo-cmd", args};
    if (!faketime.empty()) {
      cmd.args.insert(cmd.args.begin(), {faketime, cmd.program});
      cmd.program = "faketime";
    }
    cmd.env = env;
    ToolOutput out = run_tool_with_timeout(cmd, 120, "nubo-cmd");
    EXPECT_TRUE(out.status.success()) << out.stdout_bytes << out.stderr_bytes;
    return out.stdout_bytes;
  }
  std::string jq(const std::string& filter) {
    return run_tool_with_timeout(ToolCommand{"jq", {"-c", filter, (telemetry() / "usage-queue.json").string()}}, 20, "jq")
        .stdout_bytes;
  }
};

}  // namespace

TEST(UsageDays, CountsGoToTheUtcDayWhateverTheLocalZone) {
  CmdHome h(false);
  h.env["TZ"] = "Asia/Ho_Chi_Minh";  // both moments are on 8 March there
  // faketime starts the clock at the given moment and lets it run: the first
  // call starts far enough before midnight that a slow start cannot cross it.
  EXPECT_EQ(h.run({"telemetry_record_usage", R"({"deltas":{"photosExported":3}})"}, "2026-03-07 23:59:00 UTC"),
            "result: true\n");
  EXPECT_EQ(h.run({"telemetry_record_usage", R"({"deltas":{"photosExported":4,"albumsExported":1}})"},
                  "2026-03-08 00:00:01 UTC"),
            "result: true\n");
  EXPECT_EQ(h.jq("[.[].dayYmd]"), "[\"2026-03-07\",\"2026-03-08\"]\n");
  EXPECT_EQ(h.jq("[.[].deltas]"), "[{\"photos_exported\":3},{\"albums_exported\":1,\"photos_exported\":4}]\n");
  // Nobody signed in: both stay open.
  EXPECT_EQ(h.jq("[.[].attempted]"), "[false,false]\n");
}

TEST(KeyringUsageUpload, TheToolSendsWithTheKeyringSessionToTheFakeServer) {
  FakeAccountServer server({{200, R"({"ok":true})"}});
  CmdHome h(true);
  h.env["NUBO_ACCOUNT_ORIGIN"] = server.origin();
  ToolOutput stored = run_tool_with_timeout(
      ToolCommand{"bash",
                  {"-c", "printf '%s' '{\"sessionToken\":\"tok-e2e\",\"deviceKeyHash\":\"9f86d081884c7d65\"}' | "
                         "secret-tool store --label=session service com.nubo.album account account-session"}},
      20, "secret-tool");
  ASSERT_TRUE(stored.status.success()) << stored.stderr_bytes;

  EXPECT_EQ(h.run({"telemetry_record_usage", R"({"deltas":{"photosExported":3}})"}, "2026-03-07 10:00:00 UTC"),
            "result: true\n");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/v2/telemetry/usage");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-e2e");
  EXPECT_EQ(reqs[0].header("X-Device-Key-Hash"), "9F86D081884C7D65");
  Json body = parse_json_strict(reqs[0].body).value();
  std::string id = body["batchId"].get<std::string>();
  EXPECT_EQ(reqs[0].body, R"({"batchId":")" + id +
                              R"(","dayYmd":"2026-03-07","product_id":"nubo-album","deltas":{"photos_exported":3}})");
  EXPECT_EQ(h.jq("."), "[]\n");

  // Without NUBO_ACCOUNT_ORIGIN the tool would use the built-in https origin;
  // a bad value is refused before anything runs.
  h.env["NUBO_ACCOUNT_ORIGIN"] = "http://example.test:80";
  ToolCommand bad{std::string(NUBO_BIN_DIR) + "/nubo-cmd", {"get_app_paths", "{}"}};
  bad.env = h.env;
  ToolOutput refused = run_tool_with_timeout(bad, 30, "nubo-cmd");
  EXPECT_EQ(refused.status.code, 2);
  EXPECT_NE(refused.stderr_bytes.find("NUBO_ACCOUNT_ORIGIN"), std::string::npos);
}

TEST(KeyringUsageUpload, SwitchedOffTheToolSendsNothingAndLeavesTheQueue) {
  FakeAccountServer server({{200, "{}"}});
  CmdHome h(true);
  h.env["NUBO_ACCOUNT_ORIGIN"] = server.origin();
  ASSERT_TRUE(run_tool_with_timeout(
                  ToolCommand{"bash",
                              {"-c", "printf '%s' '{\"sessionToken\":\"t\",\"deviceKeyHash\":\"d\"}' | secret-tool store "
                                     "--label=s service com.nubo.album account account-session"}},
                  20, "secret-tool")
                  .status.success());
  EXPECT_EQ(h.run({"telemetry_set_enabled", R"({"enabled":false})"}), "result: false\n");
  write_file(h.telemetry() / "usage-queue.json", usage_queue_json(std::vector<QueuedUsageBatch>{
                                                      batch("11111111-1111-4111-8111-111111111111", "2026-03-06",
                                                            {{"videos_exported", 1}}, true)}));
  std::string before = read_file(h.telemetry() / "usage-queue.json");
  EXPECT_EQ(h.run({"telemetry_record_usage", R"({"deltas":{"photosExported":3}})"}), "result: false\n");
  EXPECT_EQ(h.run({"get_app_paths", "{}"}).rfind("result: ", 0), 0u);  // a start-up pass
  EXPECT_EQ(read_file(h.telemetry() / "usage-queue.json"), before);
  EXPECT_EQ(read_file(h.telemetry() / "config.json"), R"({"enabled":false})");
  EXPECT_TRUE(server.requests().empty());
}
