// The account-server client against fake servers on 127.0.0.1: the request on
// the wire, every answer turned into a status and a JSON object, the retry
// hint of a 429, the session convention, and the session kept in the keyring.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "account_api/account_api.hpp"
#include "core/error.hpp"
#include "error_of.hpp"
#include "fake_http.hpp"
#include "hostile_answers.hpp"
#include "scripted_session.hpp"
#include "secure_store/secure_store.hpp"

using namespace nubo;
using nubo::testing::closed_loopback_port;
using nubo::testing::error_of;
using nubo::testing::FakeHttpServer;
using nubo::testing::Hostile;
using nubo::testing::hostile_answers;
using nubo::testing::kHostileMemoryBound;
using nubo::testing::measure_work;
using nubo::testing::MeasuredWork;
using nubo::testing::ScriptedAccountSession;
using nubo::testing::ScriptedHttpServer;
using nubo::testing::ScriptedReply;

namespace {

// In the order expected on the wire, since the last case below uses the list as it stands. Names
// are compared exactly, so a header spelled in another case would count as missing.
const std::vector<std::string> kAccountHeaders = {"Authorization", "X-Device-Key-Hash", "Content-Type",
                                                  "Idempotency-Key"};

// Names of the account headers in the order they arrived.
std::vector<std::string> account_header_order(const nubo::testing::RecordedRequest& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r.headers) {
    // Headers the HTTP library adds itself are skipped. Repeats are kept, so an account header
    // sent twice shows up as a mismatch.
    if (std::find(kAccountHeaders.begin(), kAccountHeaders.end(), k) != kAccountHeaders.end()) out.push_back(k);
  }
  return out;
}

}  // namespace

// Each case gets its own server with one scripted answer; what was sent is then compared with the
// recorded request.
TEST(AccountPostJson, SendsTheRequestAsTheMethodTextSays) {
  struct Case {
    std::string method;
    std::optional<std::string> key;
    std::optional<std::string> body;
    std::string wire_method;
    std::string wire_body;
    std::vector<std::string> headers;
  };
  // Only the exact text "GET" is sent as GET, and then the key and the body are left out although
  // given. "get" and "PUT" go out as POST. A POST without a body sends {}, and a given body passes
  // byte for byte, with its outer spaces.
  const std::vector<Case> cases = {
      {"GET", std::string("k1"), std::string(R"({"x":1})"), "GET", "", {"Authorization", "X-Device-Key-Hash"}},
      {"get", std::nullopt, std::nullopt, "POST", "{}", {"Authorization", "X-Device-Key-Hash", "Content-Type"}},
      {"PUT", std::nullopt, std::string(R"({"a":[1]})"), "POST", R"({"a":[1]})",
       {"Authorization", "X-Device-Key-Hash", "Content-Type"}},
      {"POST", std::string("idem-42"), std::string(" {\"b\": 2} "), "POST", " {\"b\": 2} ", kAccountHeaders},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer server({ScriptedHttpServer::answer(200, R"({"ok":true})")});
    AccountAnswer a = account_post_json(server.origin(), c.method, "/v2/portal/ai-credits", "tok1", "0f3a9c", c.key,
                                        c.body, 5);
    EXPECT_EQ(a.status, 200);
    // Comparing the dumped text checks the keys, the values and that nothing was added.
    EXPECT_EQ(json_dump(a.body), R"({"ok":true})");
    // ASSERT rather than EXPECT, because the next line reads element 0.
    ASSERT_EQ(server.requests().size(), 1u);
    const auto r = server.requests()[0];
    EXPECT_EQ(r.method, c.wire_method) << c.method;
    EXPECT_EQ(r.target, "/v2/portal/ai-credits");
    EXPECT_EQ(r.body, c.wire_body) << c.method;
    // Comparing the whole list also proves absence: the GET case was given "k1" but must show no
    // Idempotency-Key and no Content-Type.
    EXPECT_EQ(account_header_order(r), c.headers) << c.method;
    EXPECT_EQ(r.header("Authorization"), "Bearer tok1");
    // The hash was passed in lower case and is upper-cased on the wire.
    EXPECT_EQ(r.header("X-Device-Key-Hash"), "0F3A9C");
    if (r.has_header("Content-Type")) {
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
    // The GET case has a key too, so the method is tested as well; the header is required only
    // where a POST was sent.
    if (c.key && c.wire_method == "POST") {
      EXPECT_EQ(r.header("Idempotency-Key"), *c.key);
    }
  }

  // Only a to z are upper-cased; other bytes of the hash pass unchanged.
  ScriptedHttpServer server({ScriptedHttpServer::answer(200, "{}")});
  // Of the seven bytes in the hash, a, b and z change, while the dash, the two bytes of the UTF-8
  // letter and the digit must arrive as they were.
  account_post_json(server.origin(), "GET", "/p", "t", "ab-\xC3\xA9z9", std::nullopt, std::nullopt, 5);
  EXPECT_EQ(server.requests().at(0).header("X-Device-Key-Hash"), "AB-\xC3\xA9Z9");
}

// The status is passed on as received in each case; the body is kept only if it is a JSON object,
// and otherwise replaced by one made from the status.
TEST(AccountPostJson, EveryAnswerBecomesAStatusAndAJsonObject) {
  // The body the client makes up; double braces are literal ones in fmt. synth(503) gives
  // {"error":"HTTP_503","status":503}.
  auto synth = [](int s) { return fmt::format(R"({{"error":"HTTP_{}","status":{}}})", s, s); };
  // 600 levels, more than the 512 that the client's nesting message names further down.
  std::string nested(600, '[');
  nested += std::string(600, ']');
  // The text around the x's takes 8 bytes, six before and two after, so this body is exactly as
  // long as the limit.
  std::string exactly_limit = R"({"a":")" + std::string(kAccountAnswerMaxBytes - 8, 'x') + R"("})";
  ASSERT_EQ(exactly_limit.size(), kAccountAnswerMaxBytes);
  // One x more, and so one byte over the limit.
  std::string over_limit = R"({"a":")" + std::string(kAccountAnswerMaxBytes - 7, 'x') + R"("})";
  // `name` only labels failures; `status` and `body` are what the caller must get.
  struct Case {
    std::string name;
    ScriptedReply reply;
    int status;
    std::string body;
  };
  // Retry-After counts for a 429 only; the 503 with the same header gets no hint. It must be a
  // whole number that fits 64 unsigned bits, with a leading plus and padding allowed: " \t+45 "
  // gives 45, 18446744073709551615 is kept, and one more is dropped like "-5", "1.5" or a date. A
  // hint already in the server's object wins over the header (10 stays, not 120), and an object
  // without one gets it added. "cut short" promises 50 bytes and sends 5.
  const std::vector<Case> cases = {
      {"object", ScriptedHttpServer::answer(402, R"({"error":"INSUFFICIENT_AI_CREDITS","n":1})"), 402,
       R"({"error":"INSUFFICIENT_AI_CREDITS","n":1})"},
      {"204 without body", ScriptedHttpServer::answer(204, ""), 204, synth(204)},
      {"array", ScriptedHttpServer::answer(200, "[1,2]"), 200, synth(200)},
      {"HTML", ScriptedHttpServer::answer(503, "<html><body>Bad gateway</body></html>"), 503, synth(503)},
      {"string", ScriptedHttpServer::answer(500, R"("oops")"), 500, synth(500)},
      {"duplicate key", ScriptedHttpServer::answer(200, R"({"a":1,"a":2})"), 200, synth(200)},
      {"nested too deep", ScriptedHttpServer::answer(200, nested), 200, synth(200)},
      {"trailing bytes", ScriptedHttpServer::answer(200, R"({"a":1} x)"), 200, synth(200)},
      {"over 10 MiB", ScriptedHttpServer::answer(200, over_limit), 200, synth(200)},
      {"cut short", ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"a\":", false}, 200, synth(200)},
      {"429, retry-after 120", ScriptedHttpServer::answer(429, "", {{"Retry-After", "120"}}), 429,
       R"({"error":"HTTP_429","status":429,"retryAfterSecs":120})"},
      {"429, retry-after +45 padded", ScriptedHttpServer::answer(429, "", {{"retry-after", " \t+45 "}}), 429,
       R"({"error":"HTTP_429","status":429,"retryAfterSecs":45})"},
      {"429, retry-after -5", ScriptedHttpServer::answer(429, "", {{"Retry-After", "-5"}}), 429, synth(429)},
      {"429, retry-after 1.5", ScriptedHttpServer::answer(429, "", {{"Retry-After", "1.5"}}), 429, synth(429)},
      {"429, retry-after abc", ScriptedHttpServer::answer(429, "", {{"Retry-After", "abc"}}), 429, synth(429)},
      {"429, retry-after +", ScriptedHttpServer::answer(429, "", {{"Retry-After", "+"}}), 429, synth(429)},
      {"429, retry-after date",
       ScriptedHttpServer::answer(429, "", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}), 429, synth(429)},
      {"429, retry-after past 64 bits", ScriptedHttpServer::answer(429, "", {{"Retry-After", "18446744073709551616"}}),
       429, synth(429)},
      {"429, retry-after 2^64-1", ScriptedHttpServer::answer(429, "", {{"Retry-After", "18446744073709551615"}}), 429,
       R"({"error":"HTTP_429","status":429,"retryAfterSecs":18446744073709551615})"},
      {"429 whose object has its own hint", ScriptedHttpServer::answer(429, R"({"error":"RATE","retryAfterSecs":10})",
                                                                        {{"Retry-After", "120"}}),
       429, R"({"error":"RATE","retryAfterSecs":10})"},
      {"429 object without hint", ScriptedHttpServer::answer(429, R"({"error":"RATE"})", {{"Retry-After", "7"}}), 429,
       R"({"error":"RATE","retryAfterSecs":7})"},
      {"503 with retry-after", ScriptedHttpServer::answer(503, "", {{"Retry-After", "120"}}), 503, synth(503)},
  };
  for (const auto& c : cases) {
    // A new server for each case, so that no answer can be taken by the wrong request.
    ScriptedHttpServer server({c.reply});
    AccountAnswer a = account_post_json(server.origin(), "POST", "/v2/telemetry/usage", "t", "d", std::nullopt,
                                        std::nullopt, 5);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(json_dump(a.body), c.body) << c.name;
  }

  // A body of exactly 10 MiB is still read.
  ScriptedHttpServer big({ScriptedHttpServer::answer(200, exactly_limit)});
  // 20 seconds instead of 5, as ten mebibytes have to pass through the loopback connection.
  AccountAnswer a = account_post_json(big.origin(), "GET", "/", "t", "d", std::nullopt, std::nullopt, 20);
  // The length of the string shows that the body was read whole and not replaced.
  EXPECT_EQ(a.body["a"].get<std::string>().size(), kAccountAnswerMaxBytes - 8);
}

// A server that accepts but never sends an HTTP answer and a port where nobody listens must look
// the same to the caller: one error code, with the cause only in the message.
TEST(AccountPostJson, NoAnswerIsUnreachable) {
  ScriptedHttpServer silent({ScriptedReply{"", true}});
  ScriptedHttpServer hangs_up({ScriptedReply{"", false}});
  // The last origin uses a port on which nothing listens, so there the connection itself fails.
  for (std::string origin : {silent.origin(), hangs_up.origin(),
                             "http://127.0.0.1:" + std::to_string(closed_loopback_port())}) {
    CommandError e = error_of([&] {
      // The limit of 1 second keeps the case with the silent server short.
      account_post_json(origin, "POST", "/v2/telemetry/usage", "t", "d", std::nullopt, std::nullopt, 1);
    });
    EXPECT_EQ(e.code(), ErrorCode::Unreachable) << origin;
    // rfind with position 0 matches at the start only, so this is a prefix test.
    EXPECT_EQ(e.message().rfind("AI server unreachable: ", 0), 0u) << e.message();
    // Something must follow the prefix, so the cause is named.
    EXPECT_GT(e.message().size(), std::string("AI server unreachable: ").size());
  }
}

// Whatever the server does, the call has to end in one of two ways: an Unreachable error, or
// status 200 with the body replaced. Time and memory are measured around the call alone.
TEST(AccountPostJson, HostileAnswersAreUnreachableOrAReplacedBodyInBoundedTimeAndMemory) {
  // One text serves for all the answers that get through, as their status is 200.
  const std::string synth = R"({"error":"HTTP_200","status":200})";
  for (const auto& h : hostile_answers()) {
    SCOPED_TRACE(h.name);
    ScriptedHttpServer server({h.reply});
    std::optional<AccountAnswer> answer;
    // A placeholder that no check below accepts, so a call that ends without an answer and without
    // a CommandError is noticed.
    CommandError error(ErrorCode::Internal, "no error");
    MeasuredWork m = measure_work([&] {
      try {
        // The limit of 2 seconds is what the time checks below refer to.
        answer = account_post_json(server.origin(), "GET", "/v2/portal/ai-credits", "t", "d", std::nullopt,
                                   std::nullopt, 2);
      } catch (const CommandError& e) {
        error = e;
      }
    });
    if (h.kind == Hostile::StallsMidBody) {
      // The head came, the body never finished: the limit ran out, so no answer.
      ASSERT_FALSE(answer) << json_dump(answer->body);
      EXPECT_EQ(error.code(), ErrorCode::Unreachable);
      EXPECT_EQ(error.message().rfind("AI server unreachable: ", 0), 0u) << error.message();
      // Shows that the client waited for the rest of the body until its limit ran out instead of
      // giving up early. 1.5 leaves slack below the 2 seconds.
      EXPECT_GE(m.seconds, 1.5);
    } else {
      ASSERT_TRUE(answer) << error.message();
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(json_dump(answer->body), synth);
    }
    // Well above the limit of 2 seconds, so that a slow machine passes while a call that hangs
    // does not.
    EXPECT_LT(m.seconds, 10.0);
    // The growth is optional and is compared only where it could be measured.
    if (m.peak_growth) {
      EXPECT_LT(*m.peak_growth, kHostileMemoryBound);
    }
    // Without an answer there is no reason to look at; only the stalled body comes this way.
    if (!answer) continue;
    const std::string& why = answer->body_replaced_because;
    // The reason must fit the kind of answer, or a body could be turned down for the wrong cause.
    // 10485760 is 10 * 1024 * 1024, the same limit as in the test above.
    switch (h.kind) {
      case Hostile::HundredMegabytes: EXPECT_EQ(why, "the body is larger than 10485760 bytes"); break;
      case Hostile::NotJson: EXPECT_EQ(why.rfind("the body is not JSON: ", 0), 0u) << why; break;
      case Hostile::Nested10000: EXPECT_NE(why.find("nesting deeper than 512 levels"), std::string::npos) << why; break;
      case Hostile::StallsMidBody: break;
    }
  }
  // The server's own object is never marked as replaced, even one that looks synthesized.
  ScriptedHttpServer own({ScriptedHttpServer::answer(200, synth)});
  // This body equals the made-up one to the last byte, so only body_replaced_because can tell the
  // two apart.
  AccountAnswer a = account_post_json(own.origin(), "GET", "/", "t", "d", std::nullopt, std::nullopt, 5);
  EXPECT_EQ(a.body_replaced_because, "");
  ScriptedHttpServer empty({ScriptedHttpServer::answer(204, "")});
  // Replaced as well, but with its own reason: nothing was sent that could have been parsed.
  EXPECT_EQ(account_post_json(empty.origin(), "GET", "/", "t", "d", std::nullopt, std::nullopt, 5).body_replaced_because,
            "the answer has no body");
}

// A new token is fetched and the request sent again only for status 401 together with the error
// SESSION_INVALID, and at most once.
TEST(AccountSessionConvention, RefreshesOnceAfterSessionInvalid) {
  struct Case {
    std::string name;
    std::vector<std::pair<int, std::string>> answers;  // by request, the last repeats
    // One element for each token lookup: the first for the request, the second for the resend.
    // nullopt means that there is no token.
    std::deque<std::optional<std::string>> tokens;
    bool refresh_succeeds;
    std::vector<std::string> bearers;  // the Authorization of each request sent
    int status;
    int refreshes;
  };
  const std::string invalid = R"({"error":"SESSION_INVALID"})";
  // In the last four cases a 200 waits behind the first answer and must never be reached: an
  // unwanted resend would turn the expected 401 or 403 into 200. In the second case the lone 401
  // repeats, so the resend fails too, and the count of 1 shows that no second refresh follows. The
  // last two cases change one half of the condition each, the error text or the status.
  const std::vector<Case> cases = {
      {"resent with the new token", {{401, invalid}, {200, R"({"ok":1})"}}, {"tok1", "tok2"}, true,
       {"Bearer tok1", "Bearer tok2"}, 200, 1},
      {"a second 401 is the outcome", {{401, invalid}}, {"tok1", "tok2"}, true, {"Bearer tok1", "Bearer tok2"}, 401, 1},
      {"refresh fails", {{401, invalid}, {200, "{}"}}, {"tok1", "tok2"}, false, {"Bearer tok1"}, 401, 1},
      {"no token after refresh", {{401, invalid}, {200, "{}"}}, {"tok1", std::nullopt}, true, {"Bearer tok1"}, 401, 1},
      {"other 401 error", {{401, R"({"error":"SESSION_EXPIRED"})"}, {200, "{}"}}, {"tok1", "tok2"}, true,
       {"Bearer tok1"}, 401, 0},
      {"SESSION_INVALID on a 403", {{403, invalid}, {200, "{}"}}, {"tok1", "tok2"}, true, {"Bearer tok1"}, 403, 0},
  };
  for (const auto& c : cases) {
    std::vector<ScriptedReply> script;
    // One reply for each request, in order.
    for (const auto& [status, body] : c.answers) script.push_back(ScriptedHttpServer::answer(status, body));
    ScriptedHttpServer server(script);
    auto session = std::make_shared<ScriptedAccountSession>();
    session->tokens = c.tokens;
    session->refresh_succeeds = c.refresh_succeeds;
    AccountServer account{server.origin(), session};
    AccountRequest req;
    req.method = "POST";
    req.path = "/v2/ai/album/run";
    req.idempotency_key = "k-1";
    req.body = R"({"action":"text_suggest"})";
    req.seconds = 5;
    // The device hash is looked up once here and passed in, so a refresh does not change it.
    AccountAnswer a = account_call_with_session(account, session->device_hash(), req);
    EXPECT_EQ(a.status, c.status) << c.name;
    // Tells "refresh failed" (1 call) from "refresh not tried" (0 calls), which both end with a
    // single request.
    EXPECT_EQ(session->refresh_calls.load(), c.refreshes) << c.name;
    std::vector<std::string> bearers;
    for (const auto& r : server.requests()) {
      // Gathered for all requests, so the comparison after the loop checks their number as well as
      // the token each one carried.
      bearers.push_back(r.header("Authorization"));
      // The resend is the same request.
      EXPECT_EQ(r.body, *req.body) << c.name;
      EXPECT_EQ(r.header("Idempotency-Key"), "k-1") << c.name;
    }
    EXPECT_EQ(bearers, c.bearers) << c.name;
  }
}

// Both ways of having no token must stop the call before it reaches the network.
TEST(AccountSessionConvention, NothingIsSentWithoutAToken) {
  ScriptedHttpServer server({ScriptedHttpServer::answer(200, "{}")});
  auto session = std::make_shared<ScriptedAccountSession>();
  // The lookup works but finds nobody signed in.
  session->tokens = {std::nullopt};
  AccountServer account{server.origin(), session};
  AccountRequest req;
  req.path = "/v2/portal/ai-credits";
  CommandError e = error_of([&] { account_call_with_session(account, "d", req); });
  EXPECT_EQ(e.code(), ErrorCode::NotSignedIn);
  EXPECT_EQ(e.message(), "NOT_SIGNED_IN");

  // A failed lookup is passed on as it is.
  session->token_lookup_fails = true;
  // Same session and server as before; the error must now be the lookup's own, not NOT_SIGNED_IN,
  // so that a keyring failure is not taken for a sign-out.
  e = error_of([&] { account_call_with_session(account, "d", req); });
  EXPECT_EQ(e.code(), ErrorCode::Keychain);
  // Counts connections and not requests, over both calls: not even an empty connection may be
  // opened.
  EXPECT_EQ(server.connections(), 0u);
}

TEST(AccountOrigin, AcceptsHttpsOriginsAndTheLoopbackFakeOnly) {
  for (std::string o : {std::string("https://account.nubo-album.app"), std::string("https://a.example:8443"),
                        std::string("http://127.0.0.1:5000"), std::string(build_account_origin())}) {
    EXPECT_TRUE(is_account_origin(o)) << o;
  }
  // An origin is scheme, host and port alone, so a path, a query, a user name or even a lone final
  // slash is refused. On loopback the port must be there and not be 0, and the name localhost does
  // not stand in for the address. 99999 is past the highest port, 65535.
  for (std::string o : {"http://account.example", "https://a.example/", "https://a.example/v2", "http://127.0.0.1",
                        "http://127.0.0.1:0", "http://localhost:5000", "https://user@a.example", "https://a.example:99999",
                        "ftp://a.example", "", "https://", "https://a.example?x", "http://127.0.0.1:80/x"}) {
    EXPECT_FALSE(is_account_origin(o)) << o;
  }
}

// ----- the session in the keyring (a private gnome-keyring per case) -----

TEST(KeyringAccountSession, ReadsTheSessionItemAfreshOnEveryCall) {
  // One object serves for the whole test while the item changes underneath, so a value kept from
  // an earlier call would be noticed.
  KeyringAccountSession session;
  // Nobody signed in.
  EXPECT_EQ(error_of([&] { session.device_hash(); }).code(), ErrorCode::NotSignedIn);
  // No session is an ordinary answer here, while device_hash() above throws for the same state.
  EXPECT_EQ(session.session_token(), std::nullopt);
  EXPECT_FALSE(session.refresh());

  secure_store_write(kAccountSessionItem, R"({"sessionToken":"tok-a","deviceKeyHash":"0f3a9c"})");
  EXPECT_EQ(session.device_hash(), "0f3a9c");
  EXPECT_EQ(session.session_token(), "tok-a");
  // With a token in the keyring refresh() reports success; no server takes part in this test.
  EXPECT_TRUE(session.refresh());

  // Another tool replaced the session: the next call sees it.
  secure_store_write(kAccountSessionItem, R"({"sessionToken":"tok-b","deviceKeyHash":"0f3a9c"})");
  EXPECT_EQ(session.session_token(), "tok-b");

  // Signed out but the device still known.
  secure_store_write(kAccountSessionItem, R"({"sessionToken":null,"deviceKeyHash":"0f3a9c"})");
  // A null token counts as none, yet the device hash beside it stays readable, unlike when the
  // item is missing.
  EXPECT_EQ(session.session_token(), std::nullopt);
  EXPECT_EQ(session.device_hash(), "0f3a9c");
  EXPECT_FALSE(session.refresh());

  // Broken in turn: not JSON, not an object, a token of the wrong type, a key given twice, and a
  // hash of the wrong type. The last fails although only the token is asked for, so the item is
  // checked as a whole.
  for (std::string bad : {"not json", "[]", R"({"sessionToken":5})", R"({"sessionToken":"a","sessionToken":"b"})",
                          R"({"deviceKeyHash":["x"]})"}) {
    secure_store_write(kAccountSessionItem, bad);
    CommandError e = error_of([&] { session.session_token(); });
    EXPECT_EQ(e.code(), ErrorCode::Internal) << bad;
    // The same text for each broken item, so nothing of the item's content gets into the message.
    EXPECT_EQ(e.message(), "The account session in the keyring is unreadable") << bad;
    // refresh() answers false for an unreadable item instead of throwing.
    EXPECT_FALSE(session.refresh()) << bad;
  }
}
