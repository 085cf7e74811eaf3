/*
 * Follows an AI job through its whole life: the request checks, the registry that ties a job id to
 * a cancel flag, the private folder the tool runs in, and the removal at the end. Most tests send
 * ai_cli_run and ai_cli_cancel to a sandbox with shell scripts as tools; prepare_job and AiCliJobs
 * are also called directly. Scripts report progress through files: where a test acts on a running
 * job, it first waits for `started`. That order matters, because a cancel that arrives before its
 * run is remembered for it, while a later one stops the running tool.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "ai_cli/jobs.hpp"
#include "error_of.hpp"
#include "standins.hpp"

using namespace nubo;
using namespace nubo::ai_cli;
using namespace nubo::testing;

namespace {

// Sets a file's (or link's own) modification time to `hours` ago.
void age(const fs::path& path, double hours) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  // Fractions and negative values work: 23.9 hours is about 86,040 seconds, some six minutes short
  // of a day, and -2 puts the time two hours in the future.
  times[0].tv_sec -= static_cast<time_t>(hours * 3600);
  times[1] = times[0];
  // Without AT_SYMLINK_NOFOLLOW, ageing a link would change the time of the user's folder behind
  // it and leave the link recent.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Digests of every file below a folder, as sha256sum sees them.
std::string digests(const fs::path& folder) {
  // Changing into the folder gives relative names, and the sort makes two listings comparable.
  // `find -type f` passes over links, so a file swapped for a link would change the result. xargs
  // splits at blanks, so file names here must not contain any.
  return run_program({"/bin/sh", "-c", "cd " + sh_quote(folder.string()) + " && find . -type f | sort | xargs sha256sum"})
      .stdout_bytes;
}

// A missing message becomes an empty string, which shows up as a failed comparison instead of an
// exception.
std::string message_of(const Json& e) { return e.value("message", std::string()); }

}  // namespace

TEST(AiCliRun, RequestChecksInTheirOrder) {
  AiCliSandbox box;  // no tools installed: a request that passes every check ends as "not installed"
  const std::string png64 = base64_of(png_bytes(), box.root() / "scratch");
  const std::string jpg64 = base64_of(jpg_bytes(), box.root() / "scratch");
  const std::string webp64 = base64_of(webp_bytes(), box.root() / "scratch");
  // Breaks at offset 3, the space. Sent five times below, it shows that the number of images is
  // checked before any of them is decoded.
  const Json bad_image = AiCliSandbox::image("image/png", "not base64!");
  struct Case {
    Json args;
    std::string code, message;
  };
  auto req = [](std::string id, std::string cli, std::string task, std::string prompt, Json images = Json::array()) {
    return AiCliSandbox::request(id, cli, task, prompt, std::move(images));
  };
  // Exactly 64 characters are accepted and 65 are refused. The prompt has a similar edge: 100 KB
  // is 102,400 bytes, counted after trimming, so 102,400 letters with two spaces before and two
  // newlines after still pass, while 102,401 letters do not.
  const std::string id64(64, 'a');
  const std::string not_installed_codex = "Codex is not installed on this computer";
  // The order shows where a request has two faults. 16 MB is 16,777,216 bytes, or 22,369,624
  // base64 characters; one more is refused for its size, although its length is no multiple of 4
  // either. In `iVBORw0KGgp=` the last letter stands for 41, binary 101001, whose two lowest bits
  // belong to no byte and must be zero. `/9g=` decodes to FF D8, one byte short of a JPEG start.
  // The declared type must equal the sniffed one exactly, while blanks around the base64 are
  // dropped.
  const std::vector<Case> cases = {
      {req("", "codex", "text", "hi"), "invalid_argument", "jobId must match ^[A-Za-z0-9_-]{1,64}$, got \"\""},
      {req(id64 + "a", "codex", "text", "hi"), "invalid_argument",
       "jobId must match ^[A-Za-z0-9_-]{1,64}$, got \"" + id64 + "a\""},
      {req("a b", "codex", "text", "hi"), "invalid_argument", "jobId must match ^[A-Za-z0-9_-]{1,64}$, got \"a b\""},
      {req("a/\"\\\n", "codex", "text", "hi"), "invalid_argument",
       "jobId must match ^[A-Za-z0-9_-]{1,64}$, got \"a/\\\"\\\\\\n\""},
      {req("a", "codex", "text", "hi"), "not_found", not_installed_codex},
      {req(id64, "claude", "text", "hi"), "not_found", "Claude Code is not installed on this computer"},
      {req("j", "codex", "text", " \n\t\u3000 "), "invalid_argument", "The prompt is empty"},
      {req("j", "codex", "text", "  " + std::string(102400, 'p') + "\n\n"), "not_found", not_installed_codex},
      {req("j", "codex", "text", std::string(102401, 'p')), "invalid_argument",
       "The prompt must be at most 100 KB of text"},
      {req("j", "codex", "text", std::string("a\0b", 3)), "invalid_argument",
       "The prompt must be at most 100 KB of text"},
      {req("j", "claude", "image", "draw"), "invalid_argument",
       "Claude Code cannot create images; use Codex for image jobs"},
      {req("j", "codex", "image", "draw"), "not_found", not_installed_codex},
      {req("j", "codex", "text", "hi", Json::array({bad_image, bad_image, bad_image, bad_image, bad_image})),
       "invalid_argument", "At most 4 images can be sent"},
      {req("j", "codex", "text", "hi",
           Json::array({AiCliSandbox::image("image/png", png64),
                        AiCliSandbox::image("image/png", std::string(22369625, 'A'))})),
       "file_too_large", "Image 2 is larger than 16 MB"},
      {req("j", "codex", "text", "hi", Json::array({bad_image})), "invalid_argument",
       "Image 1 is not base64: invalid character ' ' at offset 3"},
      {req("j", "codex", "text", "hi", Json::array({AiCliSandbox::image("image/png", "iVBORw0KGgo")})),
       "invalid_argument", "Image 1 is not base64: the length is not a multiple of 4 (padding is required)"},
      {req("j", "codex", "text", "hi", Json::array({AiCliSandbox::image("image/png", "iVBORw0KGgp=")})),
       "invalid_argument", "Image 1 is not base64: the last character carries bits that are not zero"},
      {req("j", "codex", "text", "hi", Json::array({AiCliSandbox::image("image/png", "/9g=")})), "decode_failed",
       "Image 1 is not a PNG, JPEG or WebP image"},
      {req("j", "codex", "text", "hi",
           Json::array({AiCliSandbox::image("image/webp", base64_of(std::string("RIFF\0\0\0\0WAVEfmt ", 16),
                                                                        box.root() / "scratch"))})),
       "decode_failed", "Image 1 is not a PNG, JPEG or WebP image"},
      {req("j", "codex", "text", "hi", Json::array({AiCliSandbox::image("image/jpg", jpg64)})), "invalid_argument",
       "Image 1 is image/jpeg but was sent as image/jpg"},
      {req("j", "codex", "text", "hi",
           Json::array({AiCliSandbox::image("image/webp", webp64), AiCliSandbox::image("IMAGE/PNG", png64)})),
       "invalid_argument", "Image 2 is image/png but was sent as IMAGE/PNG"},
      {req("j", "codex", "text", "hi",
           Json::array({AiCliSandbox::image("image/png", " \n" + png64 + "\r\n"),
                        AiCliSandbox::image("image/jpeg", jpg64), AiCliSandbox::image("image/webp", webp64)})),
       "not_found", not_installed_codex},
  };
  for (const auto& c : cases) {
    Json e = box.error_json("ai_cli_run", c.args);
    EXPECT_EQ(e.value("code", ""), c.code) << c.message;
    EXPECT_EQ(message_of(e), c.message);
  }
  // A refused request never made the jobs folder.
  EXPECT_FALSE(fs::exists(box.jobs_folder()));
}

TEST(AiCliRun, RequestIsAClosedRecord) {
  AiCliSandbox box;
  // A request that does not fit the record gets a Rejected reply with plain text, not an error
  // with code and message. Returning the body lets each case compare the whole sentence.
  auto rejected = [&](Json args) {
    Reply r = box.call("ai_cli_run", std::move(args));
    EXPECT_EQ(r.kind, Reply::Kind::Rejected) << r.body;
    return r.body;
  };
  Json extra = AiCliSandbox::request("j", "codex", "text", "hi");
  extra["request"]["model"] = "x";
  EXPECT_EQ(rejected(extra),
            "invalid args `request` for command `ai_cli_run`: unknown field `model`, expected one of `jobId`, `cli`, "
            "`task`, `prompt`, `images`, `timeoutMs`");
  Json missing = AiCliSandbox::request("j", "codex", "text", "hi");
  missing["request"].erase("timeoutMs");
  EXPECT_EQ(rejected(missing), "invalid args `request` for command `ai_cli_run`: missing field `timeoutMs`");
  Json variant = AiCliSandbox::request("j", "gemini", "text", "hi");
  EXPECT_EQ(rejected(variant),
            "invalid args `request` for command `ai_cli_run`: unknown variant `gemini`, expected `codex` or `claude`");
  Json negative = AiCliSandbox::request("j", "codex", "text", "hi");
  // The message names only the kind of value, not the -1 itself.
  negative["request"]["timeoutMs"] = -1;
  EXPECT_EQ(rejected(negative), "invalid args `request` for command `ai_cli_run`: invalid type: an integer, expected u64");
  Json no_images = AiCliSandbox::request("j", "codex", "text", "hi");
  no_images["request"].erase("images");
  // Getting as far as the missing tool proves that the request was accepted without the field.
  // `timeoutMs`, by contrast, has no default.
  EXPECT_EQ(box.error_json("ai_cli_run", no_images).value("code", ""), "not_found");  // images default to none
}

TEST(AiCliRun, TimeLimitIsClamped) {
  // Milliseconds, held between 5 seconds and 15 minutes. The largest unsigned value must end at
  // the upper limit; converted to a signed number before the clamp it would be -1 and end at the
  // lower one.
  for (auto [given, kept] : std::vector<std::pair<std::uint64_t, std::int64_t>>{
           {0, 5000}, {4999, 5000}, {5000, 5000}, {240000, 240000}, {900000, 900000}, {10'000'000, 900000},
           {UINT64_MAX, 900000}}) {
    AiCliRunRequest r;
    // The id and the prompt are filled in because prepare_job checks them as well; left empty,
    // they would be refused before the limit could be read.
    r.job_id = "j";
    r.prompt = "hi";
    r.timeout_ms = given;
    EXPECT_EQ(prepare_job(r).time_limit.count(), kept) << given;
  }
}

TEST(AiCliJobs, RegistryOfRunsAndEarlyCancels) {
  AiCliJobs jobs;
  // Every call that depends on time gets a point derived from this one, so the 60-second window is
  // tested without waiting.
  const auto t0 = AiCliJobs::Clock::now();
  auto flag = jobs.begin("a", t0);
  CommandError twice = error_of([&] { jobs.begin("a", t0); });
  EXPECT_EQ(twice.code(), ErrorCode::AlreadyExists);
  EXPECT_EQ(twice.message(), "AI job \"a\" is already running");

  // Cancelling a running job only sets the flag it shares with its run. The entry stays, so the id
  // cannot be used again until finish is called.
  EXPECT_TRUE(jobs.cancel("a", t0));  // a running job
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(error_of([&] { jobs.begin("a", t0); }).code(), ErrorCode::AlreadyExists);  // still running
  jobs.finish("a", flag);
  EXPECT_EQ(jobs.size(), 0u);

  EXPECT_FALSE(jobs.cancel("b", t0));  // before its run: the run is refused and the entry used up
  // 59 seconds later is still within the window, so the early cancel counts. Refusing the run
  // consumes the entry, and a further run with this id could begin.
  CommandError early = error_of([&] { jobs.begin("b", t0 + std::chrono::seconds(59)); });
  EXPECT_EQ(early.code(), ErrorCode::Cancelled);
  EXPECT_EQ(early.message(), "The AI job was cancelled");
  EXPECT_EQ(jobs.size(), 0u);

  EXPECT_FALSE(jobs.cancel("c", t0));  // an id that never runs is forgotten after 60 s
  // Registering `d` at 61 seconds also drops `c`, which leaves one entry. That is why `c` can
  // begin at 62 seconds with its flag unset.
  EXPECT_FALSE(jobs.cancel("d", t0 + std::chrono::seconds(61)));
  EXPECT_EQ(jobs.size(), 1u);
  auto c = jobs.begin("c", t0 + std::chrono::seconds(62));
  EXPECT_FALSE(c->load());

  // A finished run only removes its own entry.
  jobs.finish("c", std::make_shared<std::atomic<bool>>(false));
  // The flag passed to finish was not the one begin returned, so the entry stayed. Matching on the
  // flag as well as the id keeps a late finish from removing a newer run with the same id.
  EXPECT_EQ(error_of([&] { jobs.begin("c", t0); }).code(), ErrorCode::AlreadyExists);

  // From here on begin and cancel raise an error, but finish does not, so a run can still call it
  // while it is ending for another reason.
  jobs.poison_for_test();
  EXPECT_EQ(error_of([&] { jobs.begin("e"); }).message(), "AI job registry is poisoned");
  EXPECT_EQ(error_of([&] { jobs.cancel("e"); }).code(), ErrorCode::Internal);
  jobs.finish("c", c);  // silently left
}

TEST(AiCliCancel, AnswersWhetherTheIdWasRegistered) {
  AiCliSandbox box;
  Json e = box.error_json("ai_cli_cancel", Json{{"jobId", "no way"}});
  EXPECT_EQ(e.value("code", ""), "invalid_argument");
  EXPECT_EQ(message_of(e), "jobId must match ^[A-Za-z0-9_-]{1,64}$, got \"no way\"");
  // The first cancel finds nothing and answers false, but leaves an entry; the second finds that
  // entry and answers true. The run that follows is refused by it, before the tool is started.
  EXPECT_EQ(box.ok("ai_cli_cancel", Json{{"jobId", "ai-early-1"}}), Json(false));
  EXPECT_EQ(box.ok("ai_cli_cancel", Json{{"jobId", "ai-early-1"}}), Json(true));
  box.tool("codex", "echo ran >> \"$LOG/codex.runs\"\n");
  Json cancelled = box.error_json("ai_cli_run", AiCliSandbox::request("ai-early-1", "codex", "text", "hi"));
  EXPECT_EQ(cancelled.value("code", ""), "cancelled");
  EXPECT_EQ(message_of(cancelled), "The AI job was cancelled");
  EXPECT_FALSE(fs::exists(box.log("codex.runs")));
  // The refused run used up the entry left by the two cancels, so nothing stays behind in the
  // registry.
  EXPECT_EQ(box.app().app->context.state<AiCliJobs>("jobs")->size(), 0u);
}

TEST(AiCliRun, JobFolderIsPrivateUsedOnceAndRemoved) {
  AiCliSandbox box;
  const fs::path release = box.root() / "release";
  // Writes `started` after the other logs, so once it exists they are complete. The script then
  // waits for the release file, which keeps the job running for as long as the test needs. The
  // answer is taken from last.txt in the job folder and trimmed.
  box.tool("codex",
           "pwd > \"$LOG/cwd\"\nstat -c %a . > \"$LOG/mode\"\nls -A > \"$LOG/listing\"\n"
           "echo started > \"$LOG/started\"\n"
           "while [ ! -e " + sh_quote(release.string()) + " ]; do sleep 0.05; done\n"
           "echo '  the answer  ' > last.txt\n");
  // A leftover of an earlier run with the same id.
  fs::create_directories(box.jobs_folder() / "ai-1" / "old");
  // If this file or the `old` folder survived, it would appear in the listing the tool makes of
  // its folder.
  write_file(box.jobs_folder() / "ai-1" / "stale.txt", "old");

  auto first = box.start("ai_cli_run", AiCliSandbox::request("ai-1", "codex", "text", "hi",
                                                            Json::array({AiCliSandbox::image(
                                                                "image/jpeg", base64_of(jpg_bytes(), box.root() / "s"))})));
  ASSERT_TRUE(wait_for_file(box.log("started")));
  // This must fail without touching the folder of the first run, which still has to write its
  // answer there.
  Json busy = box.error_json("ai_cli_run", AiCliSandbox::request("ai-1", "codex", "text", "again"));
  EXPECT_EQ(busy.value("code", ""), "already_exists");
  EXPECT_EQ(message_of(busy), "AI job \"ai-1\" is already running");
  // The file is left in place, so the last run of this test passes the waiting loop at once.
  write_file(release, "go");
  Reply r = first.get();
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  EXPECT_EQ(r.body, R"({"text":"the answer","imagePath":null,"cli":"codex","model":null})");

  EXPECT_EQ(read_file(box.log("cwd")), (box.jobs_folder() / "ai-1").string() + "\n");
  EXPECT_EQ(read_file(box.log("mode")), "700\n");
  // The image sent as image/jpeg is stored under its number, counted from 1, with the extension
  // jpg. Nothing of the leftover is listed.
  EXPECT_EQ(read_file(box.log("listing")), "input-1.jpg\n");
  EXPECT_FALSE(fs::exists(box.jobs_folder() / "ai-1"));
  EXPECT_TRUE(fs::is_empty(box.jobs_folder()));
  // The id is free again.
  EXPECT_EQ(box.ok("ai_cli_run", AiCliSandbox::request("ai-1", "codex", "text", "hi"))["text"], "the answer");
}

TEST(AiCliRun, CancelStopsARunningJobAndLeavesNothing) {
  AiCliSandbox box;
  // `cat` returns only when its standard input is closed, so `started` also means that the input
  // was delivered in full.
  box.tool("claude", "cat > /dev/null\necho started > \"$LOG/started\"\nwhile :; do sleep 1; done\n");
  auto run = box.start("ai_cli_run", AiCliSandbox::request("ai-c", "claude", "text", "hi"));
  ASSERT_TRUE(wait_for_file(box.log("started")));
  EXPECT_EQ(box.ok("ai_cli_cancel", Json{{"jobId", "ai-c"}}), Json(true));
  Reply r = run.get();
  // Names the tool that was stopped, unlike the message for a job cancelled before its run.
  EXPECT_EQ(r.body, R"({"code":"cancelled","message":"Claude Code was stopped"})");
  EXPECT_FALSE(process_remains((box.bin() / "claude").string()));
  EXPECT_FALSE(fs::exists(box.jobs_folder() / "ai-c"));
  EXPECT_EQ(box.app().app->context.state<AiCliJobs>("jobs")->size(), 0u);
}

TEST(AiCliRun, LinksToTheUsersFilesSurviveRemovalAndSweep) {
  AiCliSandbox box;
  write_file(box.user_files() / "wedding" / "0001.jpg", jpg_bytes());
  write_file(box.user_files() / "cover.png", png_bytes());
  // Taken before the links are made and compared after the run, to notice a user's file that was
  // changed, lost or added.
  const std::string before = digests(box.user_files());

  // Leftovers of older runs: a folder and a link past 24 hours (removed), a
  // plain file past 24 hours, a recent folder and one dated in the future (kept).
  const fs::path jobs = box.jobs_folder();
  fs::create_directories(jobs / "old-run" / "inner");
  fs::create_directory_symlink(box.user_files(), jobs / "old-run" / "inner" / "photos");
  fs::create_symlink(box.user_files() / "cover.png", jobs / "old-run" / "cover.png");
  // Ages the folder only after it has been filled: creating an entry in a folder sets its
  // modification time to now. The time of the link inside plays no part.
  age(jobs / "old-run", 25);
  fs::create_directory_symlink(box.user_files(), jobs / "old-link");
  // The link itself is old and must go by being unlinked; walking through it would delete the
  // user's photos.
  age(jobs / "old-link", 25);
  write_file(jobs / "old-file", "x");
  age(jobs / "old-file", 25);
  fs::create_directories(jobs / "recent-run");
  age(jobs / "recent-run", 23.9);
  fs::create_directories(jobs / "future-run");
  // A time in the future gives a negative age, which must count as recent and not as a very large
  // one.
  age(jobs / "future-run", -2);

  // The tool links the user's files into its own folder, and hard-links one.
  box.tool("codex", "ln -s " + sh_quote(box.user_files().string()) + " photos\n" +
                        "ln -s " + sh_quote((box.user_files() / "cover.png").string()) + " cover.png\n" +
                        "ln " + sh_quote((box.user_files() / "wedding" / "0001.jpg").string()) + " hard.jpg\n" +
                        "echo done > last.txt\n");
  // One run covers both paths: the sweep of the older leftovers and the removal of its own folder
  // with the links the tool made. Removing the hard link takes away one name and leaves the user's
  // file its other one.
  EXPECT_EQ(box.ok("ai_cli_run", AiCliSandbox::request("ai-links", "codex", "text", "hi"))["text"], "done");

  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(jobs)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"old-file", "recent-run", "future-run"}));
  EXPECT_EQ(digests(box.user_files()), before);
  // If the digest command had failed, both strings would be empty and the comparison above would
  // pass without proving anything.
  EXPECT_FALSE(before.empty());
}

TEST(AiCliRun, HangingToolWithABackgroundChildEndsAtTheFiveSecondFloor) {
  AiCliSandbox box;
  const fs::path child = write_script(box.root() / "background-child", "while :; do sleep 1; done\n");
  box.tool("codex", sh_quote(child.string()) + " &\nwhile :; do sleep 1; done\n");
  // The limit of 0 is raised to 5 seconds, which the message then reports. The background child
  // has a script of its own so that it can be looked for separately: ending only the tool would
  // leave it running.
  Json e = box.error_json("ai_cli_run", AiCliSandbox::request("ai-hang", "codex", "text", "hi", Json::array(), 0));
  EXPECT_EQ(e.value("code", ""), "unreachable");
  EXPECT_EQ(message_of(e), "Codex did not finish within 5 s");
  EXPECT_FALSE(process_remains(child.string()));
  EXPECT_FALSE(process_remains((box.bin() / "codex").string()));
  EXPECT_FALSE(fs::exists(box.jobs_folder() / "ai-hang"));
}
