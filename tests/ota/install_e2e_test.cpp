// Installing an update with nubo-cmd from a program folder whose path has a
// space, against a self-signed update server on 127.0.0.1 that the tool
// trusts through SSL_CERT_FILE: every phase, the packs carried, the new
// program started once the tool has ended, no staging left; refusals that
// leave the folder as it was; and SIGKILL at every step leaving either the
// whole old or the whole new folder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bundle_fixture.hpp"
#include "fake_http.hpp"
#include "ota/bundle.hpp"

using namespace nubo;
using namespace nubo::ota_testing;
using nubo::testing::FakeHttpServer;

namespace {

using Clock = std::chrono::steady_clock;

// Runs the real tool as a child process against a local TLS server, reads the event lines it
// prints and compares folder trees from before and after. An Installed folder has to exist before
// its Release, because the release's stub program writes to that folder's marker and the manifest
// hashes its packs. run_tool then hands the server's origin, certificate and signing key to the
// tool through the environment, and the tests judge its lines and what is left on disk. Times are
// wall-clock nanoseconds, so that they compare with the date +%s%N written by the new program.
std::int64_t epoch_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An installed copy: <tmp>/My Apps/nubo-album with the developer tool as its
// program (so that the running executable lies in the folder's bin/).
struct Installed {
  // Declared first because the paths below are built from it in declaration order.
  TempFolder dir;
  fs::path parent = dir / "My Apps";
  fs::path bundle = parent / "nubo-album";
  // Written by the release's stub program when it runs, so its existence means that the new
  // program was started. It lies outside parent and so does not disturb parent_state().
  fs::path marker = dir / "relaunched";
  Installed() {
    write_bundle(bundle, "old");
    link_tool();
  }
  // The developer tool as this folder's program: a hard link where the
  // volume allows it (the tool is large), else a copy.
  void link_tool() const {
    // A release folder holds no nubo-cmd, so after a swap the tool is gone from bin/ and has to be
    // put back before the next run. When the old folder is still in place, the early return leaves
    // its tool alone.
    fs::path tool = bundle / "bin/nubo-cmd";
    if (fs::exists(tool)) return;
    // With an error code, a failed link, for example across two file systems, does not throw and
    // leads to the copy instead.
    std::error_code ec;
    fs::create_hard_link(fs::path(NUBO_BIN_DIR) / "nubo-cmd", tool, ec);
    if (ec) fs::copy_file(fs::path(NUBO_BIN_DIR) / "nubo-cmd", tool);
  }
  // Covers the program folder's neighbours too, so a forgotten staging folder or a stray unpacked
  // file shows up as an extra key.
  std::map<std::string, std::string> parent_state() const { return tree_state(parent); }
  std::vector<std::string> staging_left() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(parent)) {
      if (e.path().filename().string().rfind(".nubo-album-ota-", 0) == 0) out.push_back(e.path().filename().string());
    }
    return out;
  }
};

// The release a fake update server offers.
struct Release {
  // The server is the last member and so is destroyed first, while the archives and the manifest
  // that its handler reads through this still exist.
  SelfSigned tls;
  TestSigner signer;
  TempFolder stage;
  std::string full, thin;  // archive bytes
  std::string manifest;
  // Atomic because the test thread sets it while the server's handler reads it.
  std::atomic<int> delay_ms{0};
  // Applied to the bytes only as they are served. The manifest keeps the size and hash of the
  // unaltered archive, which is how a damaged download is staged.
  std::function<std::string(const std::string&)> alter = [](const std::string& s) { return s; };
  std::unique_ptr<FakeHttpServer> server;

  // The order matters: the archives must be packed before the manifest can hash them, and the
  // server must be up before base() can give the manifest its URLs.
  explicit Release(const Installed& installed, const std::string& version = "0.4.0") {
    fs::path root = stage / "nubo-album";
    write_bundle(root, "new", /*with_packs=*/true);
    // Differs from the installed pack, so a test can tell a pack that was carried over from one
    // that came with the release.
    write_file(root / "share/vault/previews.pvault", "new previews");
    write_file(root / "bin/nubo-album",
               "#!/bin/sh\necho \"$(date +%s%N)\" > " + shell_quote(installed.marker.string()) + "\n");
    fs::permissions(root / "bin/nubo-album", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    // Noise hardly compresses, so the archive stays near 3 MiB, about 12 chunks of 256 KiB. With a
    // delay of 60 ms a chunk, the download lasts some 0.7 s, enough to be killed midway.
    write_file(root / "share/nubo-album/big.bin", noise_bytes(3u << 20, 9));
    pack_folder(stage.path(), stage / "full.tar.gz");
    pack_folder(stage.path(), stage / "app.tar.gz", "--exclude='nubo-album/share/vault/*.pvault'");
    full = read_file(stage / "full.tar.gz");
    thin = read_file(stage / "app.tar.gz");
    server = std::make_unique<FakeHttpServer>(
        [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); }, tls.cert, tls.key);
    set_manifest(installed, version);
  }
  std::string origin() const { return server->origin("https"); }
  std::string base() const { return origin() + "/v2/album/updates/"; }
  // The pack hashes come from the installed folder and not from the release, which is what makes
  // the thin package eligible. Sizes and hashes are taken from the current archive bytes, so this
  // must run again whenever thin or full is replaced.
  void set_manifest(const Installed& installed, const std::string& version) {
    Json m = valid_manifest(base(), version);
    m["vault"]["previewsSha256"] = sha256_hex(read_file(installed.bundle / "share/vault/previews.pvault"));
    m["vault"]["originalsSha256"] = sha256_hex(read_file(installed.bundle / "share/vault/originals.pvault"));
    m["appPackage"] = Json{{"url", base() + "pkg/app.tar.gz"}, {"sha256", sha256_hex(thin)}, {"size", thin.size()}};
    m["fullPackage"] = Json{{"url", base() + "pkg/full.tar.gz"}, {"sha256", sha256_hex(full)}, {"size", full.size()}};
    manifest = signer.envelope(json_dump(m));
  }
  void answer(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/v2/album/updates/" + std::string(ota_platform_target()) + "/latest.json") {
      res.set_content(manifest, "application/json");
      return;
    }
    const std::string* bytes = req.path.ends_with("app.tar.gz") ? &thin : req.path.ends_with("full.tar.gz") ? &full : nullptr;
    if (!bytes) {
      res.status = 404;
      return;
    }
    // Shared with the provider below, which still runs after this method has returned. The
    // announced length is that of the altered body, so a cut download arrives as a complete
    // response that is shorter than the manifest says.
    auto body = std::make_shared<std::string>(alter(*bytes));
    res.set_content_provider(body->size(), "application/gzip", [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
      // The server asks again with a higher offset until the whole body is sent. A body of 600,000
      // bytes goes out as 262,144, 262,144 and 75,712.
      std::size_t n = std::min<std::size_t>(256 * 1024, body->size() - offset);
      sink.write(body->data() + offset, n);
      return true;
    });
  }
};

struct ToolRun {
  // The exit code, or the negated signal number when a signal ended the tool: -9 after SIGKILL.
  int status = -1;
  std::vector<std::string> lines;
  std::int64_t ended_ns = 0;
  bool killed = false;
};

// Runs the installed tool with a script; `on_line` may answer true to SIGKILL it.
ToolRun run_tool(const Installed& in, const Release& rel, const std::string& script,
             std::function<bool(const std::string&)> on_line = nullptr) {
  // A new home for each run, so that no cache or data passes from one run to the next; what a
  // second run finds is in the program folder and its parent.
  TempFolder home;
  int out[2], in_pipe[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(in_pipe), 0);
  pid_t pid = ::fork();
  // The child closes its copy of the write end of its own input, or it would not see the end of
  // the script. Exit code 127 means that the tool could not be started.
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(in_pipe[1]);
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("NUBO_ACCOUNT_ORIGIN", rel.origin().c_str(), 1);
    ::setenv("SSL_CERT_FILE", rel.tls.cert.c_str(), 1);
    ::setenv("NUBO_RELEASE_PUBLIC_KEY", rel.signer.key_hex.c_str(), 1);
    std::string tool = (in.bundle / "bin/nubo-cmd").string();
    ::execl(tool.c_str(), tool.c_str(), "--script", "-", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(in_pipe[0]);
  (void)!::write(in_pipe[1], script.data(), script.size());
  ::close(in_pipe[1]);
  ToolRun r;
  // A read can stop in the middle of a line, so the rest waits here for the next one: "event:
  // a\nres" yields one line and keeps "res".
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      r.lines.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      // Once the tool is killed the callback is not asked again, which callbacks with a counter
      // rely on. Reading goes on, to collect the lines that were already in the pipe.
      if (!r.killed && on_line && on_line(r.lines.back())) {
        ::kill(pid, SIGKILL);
        r.killed = true;
      }
    }
  }
  ::close(out[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // Taken after waitpid, so it lies slightly later than the real end of the process.
  r.ended_ns = epoch_ns();
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
  return r;
}

const std::string kCheck = R"({"command":"updater_check","args":{}})"
                           "\n";
// Both commands go to one process, because an install is refused unless a check in that process
// has found an update.
const std::string kCheckAndInstall = kCheck + R"({"command":"updater_install","args":{}})"
                                              "\n";

// Repeated events of one phase count once: downloading, downloading, verifying gives downloading,
// verifying. A phase that came back after another would be listed again, so a wrong order shows.
std::vector<std::string> phases_of(const ToolRun& r) {
  std::vector<std::string> out;
  for (const auto& line : r.lines) {
    if (line.rfind("event: updater:progress ", 0) != 0) continue;
    // 24 is the length of the prefix tested above, including its last space.
    Json p = *parse_json_strict(line.substr(24));
    std::string phase = p["phase"];
    if (out.empty() || out.back() != phase) out.push_back(phase);
  }
  return out;
}

// Waits for processes that a killed run left (an unpacking tar) to finish.
void wait_for_orphans(const fs::path& parent) {
  // Gives up silently after 100 rounds of 100 ms, about 10 s.
  for (int i = 0; i < 100; ++i) {
    bool any = false;
    for (const auto& e : fs::directory_iterator("/proc")) {
      // Entries that are not processes, and processes that have just ended, give an empty text.
      // The arguments are separated by zero bytes, but the path lies within one argument, so the
      // search finds it despite its space.
      std::ifstream cmd(e.path() / "cmdline");
      std::string text((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
      if (text.find(parent.string() + "/.nubo-album-ota-") != std::string::npos) any = true;
    }
    if (!any) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST(UpdateInstall, ThinUpdateThroughNuboCmdFromAFolderWithASpace) {
  Installed in;
  Release rel(in);
  // The copies are taken before the run and outside the parent folder, since the installation
  // replaces the folder that holds the originals.
  fs::copy_file(in.bundle / "share/vault/previews.pvault", in.dir / "previews.before");
  fs::copy_file(in.bundle / "share/vault/originals.pvault", in.dir / "originals.before");
  ToolRun r = run_tool(in, rel, kCheckAndInstall);
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r.lines);
  // The first line answers the check; 8 is the length of "result: ".
  Json check = *parse_json_strict(r.lines.at(0).substr(8));
  EXPECT_EQ(check["available"], true);
  EXPECT_EQ(check["packageKind"], "thin");
  EXPECT_EQ(check["canInstall"], true);
  EXPECT_EQ(check["downloadSize"], rel.thin.size());
  EXPECT_EQ(phases_of(r), (std::vector<std::string>{"downloading", "verifying", "installing", "restarting"}));
  EXPECT_EQ(r.lines.back(), "result: null");

  // The new program starts once the tool has ended, from the swapped folder.
  for (int i = 0; i < 150 && !fs::exists(in.marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(in.marker)) << "the new program did not start";
  // The shell creates the marker before echo fills it, so the content gets a moment to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The 50 ms allow for ended_ns being taken only after waitpid has returned.
  EXPECT_GE(std::stoll(read_file(in.marker)), r.ended_ns - 50'000'000) << "started before the old process ended";
  EXPECT_EQ(read_file(in.bundle / ".nubo-bundle"), "nubo-album new\n");
  // Returns cmp's own message on a difference, which keeps binary contents out of the test output.
  auto cmp = [](const fs::path& a, const fs::path& b) {
    auto r = run_shell("cmp " + shell_quote(a.string()) + " " + shell_quote(b.string()));
    return r.status == 0 ? std::string("same") : r.output;
  };
  EXPECT_EQ(cmp(in.bundle / "share/vault/previews.pvault", in.dir / "previews.before"), "same") << "the packs are carried";
  EXPECT_EQ(cmp(in.bundle / "share/vault/originals.pvault", in.dir / "originals.before"), "same");
  EXPECT_EQ(cmp(in.bundle / "share/nubo-album/big.bin", rel.stage / "nubo-album/share/nubo-album/big.bin"), "same");
  EXPECT_TRUE(in.staging_left().empty());
}

TEST(UpdateInstall, RefusalsLeaveTheFolderAsItWas) {
  struct Case {
    const char* what;
    std::string version;
    std::function<std::string(const std::string&)> alter;
    bool unsafe_archive;
    std::string message;  // prefix of the install's error message
  } cases[] = {
      {"a downgrade", "0.2.9", nullptr, false, "Check for updates before installing"},
      {"the same version", "0.3.0", nullptr, false, "Check for updates before installing"},
      {"a cut download", "0.4.0", [](const std::string& s) { return s.substr(0, s.size() / 2); }, false, "Incomplete download ("},
      {"an altered download", "0.4.0", [](const std::string& s) { auto t = s; t[t.size() / 2] ^= 0x20; return t; }, false,
       "Update checksum mismatch"},
      {"an archive climbing out", "0.4.0", nullptr, true, "Unsafe update archive: archive contains parent traversal: "},
  };
  for (const auto& c : cases) {
    Installed in;
    Release rel(in, c.version);
    // An empty function would throw when called, so the identity default stays for cases without
    // an alteration.
    if (c.alter) rel.alter = c.alter;
    if (c.unsafe_archive) {
      craft_archive(rel.stage / "evil.tar.gz", Json::array({Json{{"name", "nubo-album/bin/nubo-album"}, {"data", "x"}},
                                                          Json{{"name", "nubo-album/../../escaped"}, {"data", "pwned"}}}));
      // The crafted archive is signed into a new manifest with its real hash and size. The
      // download therefore passes the checksum, and it is the archive check that must refuse it.
      rel.thin = read_file(rel.stage / "evil.tar.gz");
      rel.set_manifest(in, c.version);
    }
    auto before = in.parent_state();
    ToolRun r = run_tool(in, rel, kCheckAndInstall);
    ASSERT_GE(r.lines.size(), 2u) << c.what;
    std::string error = r.lines.back();
    ASSERT_EQ(error.rfind("error: ", 0), 0u) << c.what << ": " << error;
    Json e = *parse_json_strict(error.substr(7));
    EXPECT_EQ(e["message"].get<std::string>().rfind(c.message, 0), 0u) << c.what << ": " << e;
    EXPECT_EQ(in.parent_state(), before) << c.what << ": the folder and its neighbours are unchanged";
    // Unpacked in the parent folder, this name would land here, beyond the reach of
    // parent_state().
    EXPECT_FALSE(fs::exists(in.dir / "escaped")) << c.what;
    EXPECT_FALSE(fs::exists(in.marker)) << c.what;
  }
}

TEST(UpdateInstall, SigkillAtAnyStepLeavesTheWholeOldOrNewFolder) {
  // The folder before, and after a thin update: the new files with the old packs.
  auto trees = [](const Installed& in, const Release& rel) {
    auto old_tree = tree_state(in.bundle);
    auto new_tree = tree_state(rel.stage / "nubo-album");
    // The release's previews pack has other contents, but a thin update keeps the installed one.
    new_tree["share/vault/previews.pvault"] = old_tree["share/vault/previews.pvault"];
    new_tree["share/vault/originals.pvault"] = old_tree["share/vault/originals.pvault"];
    // The release tree has no developer tool, so it is left out of each comparison.
    old_tree.erase("bin/nubo-cmd");
    return std::make_pair(old_tree, new_tree);
  };

  struct Point {
    const char* what;
    std::function<bool(const std::string&)> when;
    const char* expect;  // "old", "new" or "either" (the swap may or may not have run)
  };
  auto phase_seen = [](const char* phase) {
    return [phase](const std::string& line) { return line.find(std::string("\"phase\":\"") + phase + "\"") != std::string::npos; };
  };
  auto second_download_event = [](const std::string& line) {
    // Static, so the count outlives a run. Since run_tool stops asking after the kill, each killed
    // run uses up exactly two events, and the remainder of 2 starts afresh.
    static thread_local int seen = 0;
    if (line.find("\"phase\":\"downloading\"") == std::string::npos) return false;
    return ++seen % 2 == 0;
  };
  std::vector<Point> points = {
      {"while downloading", second_download_event, "old"},
      {"at verifying", phase_seen("verifying"), "old"},
      {"at installing", phase_seen("installing"), "either"},
      {"at restarting", phase_seen("restarting"), "new"},
  };
  for (const auto& p : points) {
    Installed in;
    Release rel(in);
    auto [old_tree, new_tree] = trees(in, rel);
    rel.delay_ms = 60;  // a download that takes a while
    ToolRun r = run_tool(in, rel, kCheckAndInstall, p.when);
    EXPECT_TRUE(r.killed) << p.what << ": " << ::testing::PrintToString(r.lines);
    // A tar that outlives the tool would still be writing into the staging folder while the next
    // installation clears it away.
    wait_for_orphans(in.parent);
    auto now = tree_state(in.bundle);
    now.erase("bin/nubo-cmd");
    EXPECT_TRUE(now == old_tree || now == new_tree) << p.what << ": a mixed folder";
    if (std::string(p.expect) == "old") {
      EXPECT_EQ(now, old_tree) << p.what;
    }
    // By the time restarting is reported the swap is done, so a kill there must find the new
    // folder.
    if (std::string(p.expect) == "new") {
      EXPECT_EQ(now, new_tree) << p.what;
    }

    // The next installation removes what the killed run left and completes.
    rel.delay_ms = 0;
    // A kill after the swap leaves the new folder, which has no tool. The same tool binary is
    // linked in, so it is offered the update again even then.
    in.link_tool();
    ToolRun again = run_tool(in, rel, kCheckAndInstall);
    EXPECT_EQ(again.status, 0) << p.what << ": " << ::testing::PrintToString(again.lines);
    auto after = tree_state(in.bundle);
    after.erase("bin/nubo-cmd");
    EXPECT_EQ(after, new_tree) << p.what;
    EXPECT_TRUE(in.staging_left().empty()) << p.what << ": " << ::testing::PrintToString(in.staging_left());
  }
}

}  // namespace
