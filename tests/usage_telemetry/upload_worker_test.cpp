// Upload passes against a fake account server on 127.0.0.1 with a scripted
// session: what is sent, how each answer moves the queue, the 429 wait (on a
// test clock), the busy flag, and the switch that stops everything.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "hostile_answers.hpp"
#include "telemetry_support.hpp"

using namespace nubo;
using namespace nubo::testing;

namespace {

// This error body is the one that makes a pass refresh the session and send again. A 401 with
// another error, such as FORBIDDEN, ends the pass without a refresh.
constexpr char kInvalid[] = R"({"error":"SESSION_INVALID"})";

// A store in its own temporary folder with everything a pass needs. `dir` stands before `store`
// because the queue path is built from it, and because members are destroyed in reverse order, so
// the folder outlives the store.
struct Pass {
  TempDir dir;
  UsageTelemetryStore store{dir / "telemetry" / "usage-queue.json"};
  std::shared_ptr<ScriptedAccountSession> session = std::make_shared<ScriptedAccountSession>();
  UsageUploadOptions options;

  // Without a pause the tests that send several batches run at once; the test of the pause sets
  // its own.
  Pass() { options.pause = std::chrono::milliseconds(0); }
  // Writes the queue with the store's lock held and lets go of it on return, before a test starts
  // a pass.
  void seed(const std::vector<QueuedUsageBatch>& queue) {
    std::lock_guard lock(store.mutex);
    write_usage_queue(store, queue);
  }
  std::vector<QueuedUsageBatch> queue() {
    std::lock_guard lock(store.mutex);
    return read_usage_queue(store);
  }
  // Runs the pass on the calling thread, so the queue and the server's records can be checked as
  // soon as it returns. The session is kept between runs, so its call counters add up.
  void run(const std::string& origin) { telemetry_upload_worker(store, AccountServer{origin, session}, options); }
};

// Keeps the queue's order, so comparing ids checks both which batches are left and which one goes
// first.
std::vector<std::string> ids(const std::vector<QueuedUsageBatch>& q) {
  std::vector<std::string> out;
  for (const auto& b : q) out.push_back(b.batch_id);
  return out;
}

// Gives ids "b1" to "bn", oldest first, all of one day. Batch i counts i photos: batches(3) holds
// counts of 1, 2 and 3, so no two bodies are alike.
std::vector<QueuedUsageBatch> batches(int n) {
  std::vector<QueuedUsageBatch> q;
  for (int i = 1; i <= n; ++i) q.push_back(batch("b" + std::to_string(i), "2026-03-07", {{"photos_exported", 1u * i}}));
  return q;
}

}  // namespace

TEST(UsageUpload, SendsEachBatchAsItsCompactBodyWithTheSessionHeaders) {
  FakeAccountServer server({{200, R"({"ok":true})"}});
  Pass p;
  p.seed({batch("4b1c5b9e-7f0a-4c3e-9d2a-1e6f8a7b3c5d", "2026-03-07", {{"photos_exported", 3}})});
  p.run(server.origin());
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/v2/telemetry/usage");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok1");
  EXPECT_EQ(reqs[0].header("X-Device-Key-Hash"), "0F3A9C");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  // The batch id travels in the body, not in this header.
  EXPECT_FALSE(reqs[0].has_header("Idempotency-Key"));
  // The comparison is exact, so it fixes the order of the members and the lack of white space. The
  // queue's own `attempted` flag is not part of what is sent.
  EXPECT_EQ(reqs[0].body,
            R"({"batchId":"4b1c5b9e-7f0a-4c3e-9d2a-1e6f8a7b3c5d","dayYmd":"2026-03-07","product_id":"nubo-album",)"
            R"("deltas":{"photos_exported":3}})");
  EXPECT_TRUE(p.queue().empty());
  // A drained queue leaves a file with an empty array; the file is not removed.
  EXPECT_EQ(read_file(p.store.queue_path()), "[]");
  // The flag must be down again after a pass, since a pass that finds it set ends without sending.
  EXPECT_FALSE(p.store.busy.load());
}

// A 500 does not tell whether the counts were taken. The batch therefore has to go out again with
// the same id and the same counts, and nothing may be added to it in between.
TEST(UsageUpload, AFailedSendKeepsTheBatchFrozenAndSendsItAgainUnchanged) {
  FakeAccountServer server({{500, R"({"error":"BOOM"})"}, {200, "{}"}});
  Pass p;
  // The fields of UsageDeltas are albums, spreads, photos and videos in that order, so this
  // records three photos.
  EXPECT_TRUE(record_usage(p.store, UsageDeltas{0, 0, 3, 0}, "2026-03-07"));
  p.run(server.origin());
  ASSERT_EQ(server.requests().size(), 1u);
  auto q = p.queue();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(q[0].attempted);
  const std::string first_id = q[0].batch_id;

  // Later counts of the day open a second batch; the frozen one keeps its counts.
  EXPECT_TRUE(record_usage(p.store, UsageDeltas{0, 0, 4, 0}, "2026-03-07"));
  q = p.queue();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].deltas.at("photos_exported"), 3u);
  EXPECT_EQ(q[1].deltas.at("photos_exported"), 4u);

  p.run(server.origin());
  auto reqs = server.requests();
  // One failed send, its repeat and the second batch make three requests; the second pass empties
  // the queue because the 200 answer repeats.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].body, reqs[0].body);
  EXPECT_NE(reqs[1].body.find(first_id), std::string::npos);
  EXPECT_NE(reqs[2].body.find(R"("deltas":{"photos_exported":4})"), std::string::npos);
  EXPECT_TRUE(p.queue().empty());
}

TEST(UsageUpload, APassSendsAtMostFiveBatchesTwoSecondsApart) {
  FakeAccountServer server({{200, "{}"}});
  Pass p;
  // This pass really waits: five sends have four pauses between them, so it takes at least eight
  // seconds.
  p.options.pause = std::chrono::milliseconds(2000);
  p.seed(batches(7));
  p.run(server.origin());
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 5u);
  for (std::size_t i = 1; i < reqs.size(); ++i) {
    // The gap is taken between arrivals at the server and has only a lower limit, so a slow
    // machine cannot make the check fail.
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(reqs[i].arrival - reqs[i - 1].arrival);
    EXPECT_GE(gap.count(), 2000) << "between send " << i << " and " << i + 1;
  }
  // The oldest went first, one by one.
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    // The quotes belong to the search text, so that "b1" would not be found inside a longer id
    // such as "b10".
    EXPECT_NE(reqs[i].body.find("\"b" + std::to_string(i + 1) + "\""), std::string::npos) << reqs[i].body;
  }
  EXPECT_EQ(ids(p.queue()), (std::vector<std::string>{"b6", "b7"}));

  // The limit of five holds for one pass, not for the queue: a second pass sends the two that are
  // left, which makes seven requests in all.
  p.options.pause = std::chrono::milliseconds(0);
  p.run(server.origin());
  EXPECT_EQ(server.requests().size(), 7u);
  EXPECT_TRUE(p.queue().empty());
}

TEST(UsageUpload, AnswersDecideWhatHappensToTheBatch) {
  // `requests` is the number of sends expected, `left` the ids still queued afterwards.
  // `first_attempted` is looked at only when something is left.
  struct Case {
    std::string name;
    std::vector<FakeAccountServer::Answer> answers;
    std::size_t requests;
    std::vector<std::string> left;
    bool first_attempted;
  };
  // A 200 takes the batch; 400 and 413 drop it and the pass goes on. The other answers here keep
  // the batch and end the pass. In "server error" b1 is accepted and b2 meets the 503, so two
  // requests are made, b2 stays as attempted and b3 is never tried.
  const std::vector<Case> cases = {
      {"accepted", {{200, "{}"}}, 3, {}, false},
      {"refused for good", {{400, R"({"error":"BAD"})"}, {413, "{}"}, {200, "{}"}}, 3, {}, false},
      {"server error", {{200, "{}"}, {503, "<html>busy</html>"}}, 2, {"b2", "b3"}, true},
      {"other 2xx", {{204, ""}}, 1, {"b1", "b2", "b3"}, true},
      {"a redirect is not followed", {{302, ""}}, 1, {"b1", "b2", "b3"}, true},
      {"401 of another kind", {{401, R"({"error":"FORBIDDEN"})"}}, 1, {"b1", "b2", "b3"}, true},
  };
  for (const auto& c : cases) {
    FakeAccountServer server(c.answers);
    Pass p;
    p.seed(batches(3));
    p.run(server.origin());
    EXPECT_EQ(server.requests().size(), c.requests) << c.name;
    auto q = p.queue();
    EXPECT_EQ(ids(q), c.left) << c.name;
    if (!q.empty()) {
      EXPECT_EQ(q[0].attempted, c.first_attempted) << c.name;
      // A batch is marked only when its own turn comes, so the last one, which the pass did not
      // reach, must still be open for counts.
      EXPECT_FALSE(q.back().attempted) << c.name;
    }
    EXPECT_EQ(p.session->refresh_calls.load(), 0) << c.name;
  }
}

TEST(UsageUpload, AServerThatStallsMidAnswerHasNotTakenTheBatch) {
  // The head says 200, then the body stops coming: the time limit runs out
  // and the batch stays for the next pass, sent as it was.
  ScriptedHttpServer stalls({hostile_answers().front().reply});
  // The test relies on the stalling answer being first in the shared list; this stops it if the
  // list is put in another order.
  ASSERT_EQ(hostile_answers().front().kind, Hostile::StallsMidBody);
  Pass p;
  // The limit is one second, while the check below allows ten, which leaves room for a slow
  // machine but still catches a pass that hangs.
  p.options.request_seconds = 1;
  p.seed(batches(2));
  auto start = std::chrono::steady_clock::now();
  p.run(stalls.origin());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The stall ends the pass, so b2 is not tried.
  EXPECT_EQ(stalls.requests().size(), 1u);
  auto q = p.queue();
  EXPECT_EQ(ids(q), (std::vector<std::string>{"b1", "b2"}));
  ASSERT_FALSE(q.empty());
  EXPECT_TRUE(q[0].attempted);

  FakeAccountServer server({{200, "{}"}});
  p.run(server.origin());
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].body, stalls.requests()[0].body);
  EXPECT_TRUE(p.queue().empty());
}

TEST(UsageUpload, TooManyRequestsBlocksPassesForAtLeastAMinute) {
  // `wait` is the number of seconds the pass must block; 0 marks the case where the end time
  // saturates.
  struct Case {
    std::string body;
    std::uint64_t wait;
  };
  // A whole number above 60 is taken as it is, and 30 is raised to 60. A missing value, a string,
  // a negative number or a fraction gives 60 as well.
  const std::vector<Case> cases = {
      {R"({"error":"RATE","retryAfterSecs":30})", 60},  {R"({"retryAfterSecs":600})", 600},
      {R"({"error":"RATE"})", 60},                       {R"({"retryAfterSecs":"600"})", 60},
      {R"({"retryAfterSecs":-5})", 60},                  {R"({"retryAfterSecs":90.5})", 60},
      {R"({"retryAfterSecs":18446744073709551615})", 0},  // saturates
  };
  for (const auto& c : cases) {
    FakeAccountServer server({{429, c.body}, {200, "{}"}});
    Pass p;
    std::uint64_t now = 1'000'000;
    // The clock reads `now` by reference, so the test moves time by assigning to it.
    p.options.now_seconds = [&] { return now; };
    p.seed(batches(2));
    p.run(server.origin());
    ASSERT_EQ(server.requests().size(), 1u) << c.body;
    // Plain addition would wrap: 1,000,000 plus 18446744073709551615 gives 999,999, a time already
    // past. The sum must stop at the largest value instead, and no later time is left to try, so
    // the case ends here.
    if (c.wait == 0) {
      EXPECT_EQ(p.store.next_allowed_upload.load(), std::numeric_limits<std::uint64_t>::max());
      continue;
    }
    EXPECT_EQ(p.store.next_allowed_upload.load(), 1'000'000 + c.wait) << c.body;
    // A pass before the wait is over ends without sending.
    now = 1'000'000 + c.wait - 1;
    p.run(server.origin());
    EXPECT_EQ(server.requests().size(), 1u) << c.body;
    // The first allowed second is the limit itself, not the one after it. Both batches then go
    // out, which with the first 429 makes three requests.
    now = 1'000'000 + c.wait;
    p.run(server.origin());
    EXPECT_EQ(server.requests().size(), 3u) << c.body;
    EXPECT_TRUE(p.queue().empty());
  }

  // A retry-after header of 30 s on the 429 still waits 60 s.
  ScriptedHttpServer raw({ScriptedHttpServer::answer(429, "", {{"Retry-After", "30"}})});
  Pass p;
  p.options.now_seconds = [] { return std::uint64_t{500}; };
  p.seed(batches(1));
  p.run(raw.origin());
  EXPECT_EQ(p.store.next_allowed_upload.load(), 560u);
}

TEST(UsageUpload, WithoutATokenOnlyTheBatchThisPassMarkedReopens) {
  FakeAccountServer server({{200, "{}"}});
  Pass p;
  // The device hash is still there, so the pass gets past that check and stops only at the missing
  // token.
  p.session->tokens = {std::nullopt};
  EXPECT_TRUE(record_usage(p.store, UsageDeltas{0, 0, 3, 0}, "2026-03-07"));
  p.run(server.origin());
  auto q = p.queue();
  ASSERT_EQ(q.size(), 1u);
  // The pass marks the batch before it asks for a token. As nothing was sent, it takes its own
  // mark back.
  EXPECT_FALSE(q[0].attempted);
  // It keeps collecting the day's counts.
  EXPECT_TRUE(record_usage(p.store, UsageDeltas{0, 0, 2, 0}, "2026-03-07"));
  q = p.queue();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].deltas.at("photos_exported"), 5u);

  // A batch attempted by an earlier pass stays attempted.
  Pass earlier;
  earlier.session->tokens = {std::nullopt};
  earlier.seed({batch("old", "2026-03-06", {{"photos_exported", 1}}, true)});
  earlier.run(server.origin());
  // An earlier send may have reached the server, so this pass must not clear a mark it did not
  // set; otherwise new counts could go into a batch already taken.
  EXPECT_TRUE(earlier.queue().at(0).attempted);

  // A token that cannot be looked up leaves the batch attempted too.
  Pass failing;
  failing.session->token_lookup_fails = true;
  failing.seed(batches(1));
  failing.run(server.origin());
  EXPECT_TRUE(failing.queue().at(0).attempted);
  EXPECT_TRUE(server.requests().empty());
}

TEST(UsageUpload, SessionInvalidRefreshesAndSendsTheSameBodyOnce) {
  {
    FakeAccountServer server({{401, kInvalid}, {200, "{}"}});
    Pass p;
    // The session hands out tok1 first and tok2 after the refresh.
    p.session->tokens = {std::string("tok1"), std::string("tok2")};
    p.seed(batches(1));
    p.run(server.origin());
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok1");
    EXPECT_EQ(reqs[1].header("Authorization"), "Bearer tok2");
    EXPECT_EQ(reqs[1].body, reqs[0].body);
    EXPECT_TRUE(p.queue().empty());
  }
  {
    // A second 401 ends the pass; the batch waits, attempted.
    FakeAccountServer server({{401, kInvalid}});
    Pass p;
    p.session->tokens = {std::string("tok1"), std::string("tok2")};
    p.seed(batches(2));
    p.run(server.origin());
    // The single scripted 401 repeats, so the resend is refused too. Two requests and one refresh
    // show that the pass neither refreshes again nor goes on to b2.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(p.session->refresh_calls.load(), 1);
    EXPECT_TRUE(p.queue().at(0).attempted);
    EXPECT_EQ(p.queue().size(), 2u);
  }
  {
    // A failed refresh: the first answer stands.
    FakeAccountServer server({{401, kInvalid}, {200, "{}"}});
    Pass p;
    p.session->refresh_succeeds = false;
    p.seed(batches(1));
    p.run(server.origin());
    // A resend would have met the 200 and emptied the queue; one request and one batch left show
    // that there was none.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(p.queue().size(), 1u);
  }
}

TEST(UsageUpload, EndsBeforeSendingWhenItCannot) {
  FakeAccountServer server({{200, "{}"}});
  {
    // No device hash.
    Pass p;
    p.session->device.reset();
    p.seed(batches(1));
    std::string before = read_file(p.store.queue_path());
    p.run(server.origin());
    // The same bytes mean that the device hash is checked before the batch is marked as attempted.
    EXPECT_EQ(read_file(p.store.queue_path()), before);
  }
  {
    // Another pass is running.
    Pass p;
    p.seed(batches(1));
    p.store.busy = true;
    p.run(server.origin());
    EXPECT_FALSE(p.queue().at(0).attempted);
    // The flag belongs to the pass that set it, so one that is turned away must leave it up.
    EXPECT_TRUE(p.store.busy.load());
  }
  {
    // An empty queue reads no session at all.
    Pass p;
    p.run(server.origin());
    EXPECT_EQ(p.session->token_calls.load(), 0);
    // A pass over an empty queue does not create the file either.
    EXPECT_FALSE(std::filesystem::exists(p.store.queue_path()));
  }
  // The three cases above share this server, and none of them may have reached it.
  EXPECT_TRUE(server.requests().empty());
  {
    // No answer: the pass ends, the batch stays first and attempted.
    Pass p;
    p.seed(batches(2));
    p.run("http://127.0.0.1:" + std::to_string(closed_loopback_port()));
    auto q = p.queue();
    EXPECT_EQ(ids(q), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_TRUE(q[0].attempted);
    // The flag comes down after a failed connection too, or later passes would be shut out.
    EXPECT_FALSE(p.store.busy.load());
  }
}

TEST(UsageUpload, ABatchTooLargeToSendIsDropped) {
  FakeAccountServer server({{200, "{}"}});
  Pass p;
  std::map<std::string, std::uint64_t> many;
  // Each entry takes 14 to 16 bytes in compact form, about 4,700 bytes for the 300 counters.
  for (int i = 0; i < 300; ++i) many["counter_" + std::to_string(i)] = 1;
  p.seed({batch("big", "2026-03-07", many), batch("small", "2026-03-07", {{"videos_exported", 1}})});
  // Makes sure the batch really is over the limit, so the test cannot pass for another reason if
  // the limit is raised.
  ASSERT_GT(usage_upload_body(p.queue()[0]).size(), kUsageUploadMaxBodyBytes);
  p.run(server.origin());
  auto reqs = server.requests();
  // The large batch costs no request and does not end the pass; the small one behind it is still
  // sent.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].body.find("\"small\""), std::string::npos);
  EXPECT_TRUE(p.queue().empty());
}

TEST(UsageUpload, OnlyOnePassSendsAtATime) {
  // The server holds the first request until the second pass has ended.
  std::mutex m;
  // `m` guards `arrived` and `release`. `served` is atomic because the test reads it without the
  // lock.
  std::condition_variable cv;
  bool arrived = false, release = false;
  std::atomic<int> served{0};
  FakeHttpServer server([&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(m);
    ++served;
    arrived = true;
    cv.notify_all();
    // Waiting gives up the lock, so the test can see `arrived` and later set `release`. The
    // condition is checked before sleeping, so an early notification is not lost.
    cv.wait(lock, [&] { return release; });
    res.set_content("{}", "application/json");
  });
  Pass p;
  p.seed(batches(1));
  std::thread first([&] { p.run(server.origin()); });
  {
    std::unique_lock lock(m);
    // From here on the first pass is in the middle of its send and holds the busy flag, so the
    // second run is sure to overlap it.
    cv.wait(lock, [&] { return arrived; });
  }
  p.run(server.origin());  // the second trigger: ends at once
  EXPECT_EQ(served.load(), 1);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  first.join();
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_TRUE(p.queue().empty());
}

TEST(UsageUpload, SwitchedOffNothingIsSentOrWritten) {
  FakeAccountServer server({{200, "{}"}});
  // Returns a function that fills the data folder before the program starts, so the start-up pass
  // already finds the setting and two queued batches.
  auto seed = [](bool enabled) {
    return [enabled](const std::filesystem::path& data) {
      write_file(data / "telemetry" / "config.json", enabled ? R"({"enabled":true})" : R"({"enabled":false})");
      write_file(data / "telemetry" / "usage-queue.json", usage_queue_json(batches(2)));
    };
  };
  {
    // Switched on, the pass at start sends the queue.
    TelemetryApp t(server.origin(), true, true, seed(true));
    t.wait();
    EXPECT_EQ(server.requests().size(), 2u);
  }
  // A new program over its own folders, but with the same server: the two requests made above stay
  // in its count.
  TelemetryApp t(server.origin(), true, true, seed(false));
  t.wait();
  std::string before = read_file(t.queue_file());
  // The time is compared as well as the content, since writing the same bytes again would not show
  // in the content.
  auto mtime = std::filesystem::last_write_time(t.queue_file());
  // The start-up pass, a record and a pass started by hand: nothing moves.
  EXPECT_EQ(t.record({{"albumsExported", 1}}), false);
  start_usage_telemetry_worker(t.app->context);
  t.wait();
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(read_file(t.queue_file()), before);
  EXPECT_EQ(std::filesystem::last_write_time(t.queue_file()), mtime);
  // The switch is checked before the session is asked for a token.
  EXPECT_EQ(t.session->token_calls.load(), 0);

  // Switched on again, the queue goes out.
  EXPECT_EQ(t.ok("telemetry_set_enabled", {{"enabled", true}}), true);
  t.wait();
  // Turning the switch on starts a pass by itself: two requests from before and these two batches
  // make four.
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(read_file(t.queue_file()), "[]");
}
