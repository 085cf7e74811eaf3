// AI credits and hosted runs against a fake account server over https on
// 127.0.0.1, with the account session in a real keyring item written by
// secret-tool: the argument rules, the request on the wire, the one resend
// after SESSION_INVALID (with the item re-read), and the answer mapping.
#include <gtest/gtest.h>

#include <mutex>

#include "ai_credits/credits.hpp"
#include "app_fixture.hpp"
#include "core/error.hpp"
#include "core/tool_runner.hpp"
#include "error_of.hpp"
#include "fake_http.hpp"
#include "hostile_answers.hpp"
#include "scoped_env.hpp"
#include "secret_tool.hpp"
#include "scripted_session.hpp"
#include "secure_store/secure_store.hpp"
#include "test_ca.hpp"

using namespace nubo;
using namespace nubo::testing;

namespace {

const std::string kSession = R"({"sessionToken":"tok1","deviceKeyHash":"0f3a9c-\u00e9b"})";

// A fake account server over https; `answer` decides each reply.
struct AccountFixture {
  // Member order matters here. The certificate is issued by the CA, the trust variable has to be
  // set before the app opens connections, and the app needs the origin of a server that is already
  // listening. Destruction runs the other way, so the app goes before its server and the mutex and
  // answer outlive the handler that uses them.
  TestCa ca;
  ServerCertificate cert = ca.issue("account");
  ScopedEnv trust{"SSL_CERT_FILE", ca.ca_file()};
  std::mutex mutex;
  std::function<void(const httplib::Request&, httplib::Response&)> answer = [](const httplib::Request&,
                                                                               httplib::Response& res) {
    res.set_content(R"({"balanceTenths":1230,"ledger":[],"orders":[]})", "application/json");
  };
  FakeHttpServer server{[this](const httplib::Request& req, httplib::Response& res) {
                          // Holding the lock while answering lets an answer keep plain state, such
                          // as a request counter, without its own locking.
                          std::lock_guard lock(mutex);
                          answer(req, res);
                        },
                        cert.cert_file, cert.key_file};
  TestApp app{false, [this](SetupOptions& o) { o.account_origin = server.origin("https"); }};

  // The keyring outlives a single test, so an item left by an earlier one would make this fixture
  // start signed in. Tests that need a session store it after building the fixture.
  AccountFixture() { secure_store_erase(kAccountSessionItem); }
};

}  // namespace

TEST(CreditArguments, PacksAndOrderCodes) {
  struct Case {
    std::string given;
    std::string result;  // the trimmed value, or the message
  };
  // Bytes E3 80 80 are U+3000, so trimming covers Unicode white space and not just ASCII. A
  // refusal quotes the text as given, outer spaces included, with quotes, backslashes and control
  // characters escaped. The last literal needs its explicit length of 9: four letters, a quote, a
  // backslash, a tab, the digit and the 0x01 byte.
  const std::vector<Case> packs = {
      {" pack_100 ", "pack_100"},
      {"pack_1000", "pack_1000"},
      {"\xE3\x80\x80pack_500\n", "pack_500"},
      {"PACK_100", "Invalid AI credit pack: \"PACK_100\""},
      {"pack_200", "Invalid AI credit pack: \"pack_200\""},
      {"", "Invalid AI credit pack: \"\""},
      {" pack_1 ", "Invalid AI credit pack: \" pack_1 \""},
      {std::string("PACK\"\\\t1\x01", 9), "Invalid AI credit pack: \"PACK\\\"\\\\\\t1\\u{1}\""},
  };
  for (const auto& c : packs) {
    // Both outcomes end up in one string, so a bad value that gets accepted shows up as a mismatch
    // with the expected message.
    std::string got;
    try {
      got = check_credit_pack(c.given);
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
      got = e.message();
    }
    EXPECT_EQ(got, c.result) << c.given;
  }
  // The prefix has 6 characters and 34 more make 40, the longest code accepted; one more digit is
  // refused. At the short end, four characters after the prefix pass and three do not.
  const std::string c40 = "NUBOAI" + std::string(34, '7');
  const std::vector<Case> codes = {
      {"NUBOAI12ab", "NUBOAI12ab"},
      {"  NUBOAI2026XYZ\t", "NUBOAI2026XYZ"},
      {c40, c40},
      {c40 + "8", "Invalid AI topup order code: \"" + c40 + "8\""},
      {"NUBOAI123", "Invalid AI topup order code: \"NUBOAI123\""},
      {"NUBOAI-1234", "Invalid AI topup order code: \"NUBOAI-1234\""},
      {"nuboai1234", "Invalid AI topup order code: \"nuboai1234\""},
      {"NUBOAI12/..", "Invalid AI topup order code: \"NUBOAI12/..\""},
      {"NUBOAI12\xC3\xA9" "4", "Invalid AI topup order code: \"NUBOAI12\xC3\xA9" "4\""},
  };
  // The accented letter in the last case is refused although it is a letter, so only ASCII letters
  // and digits count after the prefix. Its literal is split because a hex escape would otherwise
  // swallow the digit 4.
  for (const auto& c : codes) {
    std::string got;
    try {
      got = check_topup_order_code(c.given);
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
      got = e.message();
    }
    EXPECT_EQ(got, c.result) << c.given;
  }
}

TEST(CreditAnswers, EveryStatusButTwoHundredIsAnAccountServerError) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string message;  // empty: the body comes back
  };
  // A 200 is returned untouched even when its body has an error field, while 201 already fails.
  // With 401, 403 and 404 a recognised error stands alone and another gets the status in front, so
  // GONE becomes HTTP_404:GONE; with 409 the same GONE stays bare. An empty or non-text error
  // falls back to the status, as in HTTP_500.
  const std::vector<Case> cases = {
      {200, R"({"order":{"orderCode":"NUBOAI1234"}})", ""},
      {200, R"({"error":"HTTP_200","status":200})", ""},
      {404, R"({"error":"AI_ORDER_NOT_FOUND"})", "AI_ORDER_NOT_FOUND"},
      {404, R"({"error":"GONE"})", "HTTP_404:GONE"},
      {404, R"({"error":"HTTP_404","status":404})", "HTTP_404"},
      {404, R"({"error":"NOT_FOUND"})", "NOT_FOUND"},
      {401, R"({"error":"SESSION_INVALID"})", "SESSION_INVALID"},
      {401, R"({"error":"EXPIRED"})", "HTTP_401:EXPIRED"},
      {403, R"({"error":"NOT_SIGNED_IN"})", "NOT_SIGNED_IN"},
      {403, R"({"error":"BANNED"})", "HTTP_403:BANNED"},
      {402, R"({"error":"INSUFFICIENT_AI_CREDITS","requiredTenths":40})", "INSUFFICIENT_AI_CREDITS"},
      {409, R"({"error":"GONE"})", "GONE"},
      {500, R"({"error":""})", "HTTP_500"},
      {500, R"({"error":7})", "HTTP_500"},
      {502, R"({"error":"HTTP_502","status":502})", "HTTP_502"},
      {201, R"({"ok":true})", "HTTP_201"},
  };
  for (const auto& c : cases) {
    Json body = Json::parse(c.body);
    try {
      Json got = map_credits_answer(c.status, body);
      // Reaching this line means nothing was thrown, which is right only for the cases with an
      // empty message.
      EXPECT_EQ(c.message, "") << c.body;
      EXPECT_EQ(json_dump(got), json_dump(body));
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), ErrorCode::AccountServer);
      EXPECT_EQ(e.message(), c.message) << c.status << " " << c.body;
    }
  }
}

TEST(CreditAnswers, HostileServersGiveErrorsNeverAWallet) {
  // A scripted session replaces the keyring, so this test calls the account functions directly
  // without building an app.
  auto session = std::make_shared<ScriptedAccountSession>();
  for (const auto& h : hostile_answers()) {
    SCOPED_TRACE(h.name);
    ScriptedHttpServer server({h.reply});
    AccountServer account{server.origin(), session};
    AccountRequest status = credits_status_request();
    // Shortens the wait for the answer that stalls in mid-body; the 10 s bound below leaves room
    // above these 2 s.
    status.seconds = 2;
    std::string outcome;
    MeasuredWork m = measure_work([&] {
      try {
        // The prefix keeps a returned wallet from ever equalling an expected error text, and shows
        // in the failure output what was accepted.
        outcome = "wallet " + json_dump(credits_answer_result(credits_account_call(account, status)));
      } catch (const CommandError& e) {
        outcome = json_dump(e.to_json());
      }
    });
    if (h.kind == Hostile::StallsMidBody) {
      // rfind with position 0 is a prefix test: it yields 0 only if the text starts that way. The
      // rest of the message is the transport's own wording and is left unchecked.
      EXPECT_EQ(outcome.rfind(R"({"code":"unreachable","message":"AI server unreachable: )", 0), 0u) << outcome;
    } else {
      // An unusable body under status 200 is still an error, named after the status.
      // map_credits_answer hands a 200 back whatever its error field says, so it cannot be relied
      // on alone for this refusal.
      EXPECT_EQ(outcome, R"({"code":"account_server","message":"HTTP_200"})");
    }
    EXPECT_LT(m.seconds, 10.0);
    // The memory figure is optional, so the bound is checked only where a measurement exists.
    if (m.peak_growth) {
      EXPECT_LT(*m.peak_growth, kHostileMemoryBound);
    }
    // A hosted run hands the status back, but never as a run that went through.
    if (h.kind != Hostile::StallsMidBody) {
      // The request built here sets no shorter time limit as the wallet call does, which is why
      // the stalling answer is left out.
      Json run = run_hosted_action(account, HostedRunRequest{"svg_decor", "k1", Json::object()});
      EXPECT_EQ(json_dump(run), R"({"status":200,"ok":false,"body":{"error":"HTTP_200","status":200}})");
    }
  }
}

TEST(HostedRunRequest, ChecksAndTheSortedBody) {
  // The tilde is the last printable ASCII character, so this key sits at the upper edge of both
  // the length and the character range.
  const std::string key128(128, '~');
  struct Case {
    std::string action;
    std::string key;
    Json input;
    std::string message;  // empty: accepted
  };
  const std::string bad_key = "Idempotency-Key must be 1\u2013128 printable ASCII chars without whitespace";
  // Actions are compared exactly: a capital letter or a trailing space is refused, unlike pack
  // ids, which are trimmed first. Keys of 1 to 128 characters pass, and a space, a tab or a
  // non-ASCII letter fails. The input has to be an object, so an array, a text and null are each
  // refused.
  const std::vector<Case> cases = {
      {"text_suggest", "k-1", Json::object(), ""},
      {"layout_from_ref", key128, Json::object(), ""},
      {"Text_Suggest", "k", Json::object(), "Unsupported AI action: \"Text_Suggest\""},
      {"text_suggest ", "k", Json::object(), "Unsupported AI action: \"text_suggest \""},
      {"svg_decor", key128 + "~", Json::object(), bad_key},
      {"svg_decor", "", Json::object(), bad_key},
      {"svg_decor", "a b", Json::object(), bad_key},
      {"svg_decor", "a\tb", Json::object(), bad_key},
      {"svg_decor", "cl\xC3\xA9", Json::object(), bad_key},
      {"svg_decor", "k", Json::array(), "AI input must be a JSON object"},
      {"svg_decor", "k", Json("x"), "AI input must be a JSON object"},
      {"svg_decor", "k", Json(nullptr), "AI input must be a JSON object"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      prepare_proxy_request(HostedRunRequest{c.action, c.key, c.input});
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
      got = e.message();
    }
    EXPECT_EQ(got, c.message) << c.action << " / " << c.key;
  }

  // Keys sorted at every level, compact: {"action":"…","input":{"t":"…"}} is 39 bytes around the text.
  Json input = Json::parse(R"({"spread":{"photoCount":3,"aspect":1.5},"brief":"Ảnh cưới","images":[{"mimeType":"image/png","base64":"QQ=="}]})");
  // Sorting reaches the object inside the images array too, and the Vietnamese text stays as UTF-8
  // instead of becoming escapes.
  EXPECT_EQ(prepare_proxy_request(HostedRunRequest{"text_rewrite", "k", input}),
            R"({"action":"text_rewrite","input":{"brief":"Ảnh cưới","images":[{"base64":"QQ==","mimeType":"image/png"}],"spread":{"aspect":1.5,"photoCount":3}}})");
  // The limit counts the whole serialized body. With svg_decor the wrapping takes 39 bytes, so
  // this text makes the body exactly the maximum, which is still accepted.
  Json big = {{"t", std::string(kHostedRunBodyMaxBytes - 39, 'x')}};
  EXPECT_EQ(prepare_proxy_request(HostedRunRequest{"svg_decor", "k", big}).size(), kHostedRunBodyMaxBytes);
  // One more byte of text puts the body one past the limit.
  big["t"] = std::string(kHostedRunBodyMaxBytes - 38, 'x');
  CommandError e = error_of([&] { prepare_proxy_request(HostedRunRequest{"svg_decor", "k", big}); });
  EXPECT_EQ(e.code(), ErrorCode::FileTooLarge);
  EXPECT_EQ(e.message(), "AI request exceeds 3 MiB limit");
}

TEST(KeyringCredits, WithoutASessionNothingIsSent) {
  AccountFixture f;
  const std::string not_signed_in = R"({"code":"not_signed_in","message":"NOT_SIGNED_IN"})";
  // The fixture has just erased the item, so this is the case of no item at all; the null token
  // below must give the same error.
  EXPECT_EQ(f.app.error("ai_credits_status", Json::object()), not_signed_in);
  EXPECT_EQ(f.app.error("ai_credits_topup", Json{{"packId", "pack_100"}}), not_signed_in);
  EXPECT_EQ(f.app.error("ai_credits_topup_status", Json{{"orderCode", "NUBOAI1234"}}), not_signed_in);
  EXPECT_EQ(f.app.error("ai_proxy_run", Json{{"request", Json{{"action", "svg_decor"}, {"idempotencyKey", "k"},
                                                               {"input", Json::object()}}}}),
            not_signed_in);
  // Signed out: the item is there without a token.
  secret_tool_store("account-session", R"({"sessionToken":null,"deviceKeyHash":"0f3a9c"})");
  EXPECT_EQ(f.app.error("ai_credits_status", Json::object()), not_signed_in);
  // Bad arguments fail before the session is looked at.
  EXPECT_EQ(f.app.error("ai_credits_topup", Json{{"packId", "PACK_100"}}),
            R"({"code":"invalid_argument","message":"Invalid AI credit pack: \"PACK_100\""})");
  // Checked last so that it covers every call above: neither a missing session nor a bad argument
  // may reach the network.
  EXPECT_EQ(f.server.request_count(), 0u);
}

TEST(KeyringCredits, WalletCallsCarryTheSessionAndMapTheAnswers) {
  AccountFixture f;
  secret_tool_store("account-session", kSession);

  Json wallet = f.app.ok("ai_credits_status", Json::object());
  EXPECT_EQ(json_dump(wallet), R"({"balanceTenths":1230,"ledger":[],"orders":[]})");
  RecordedRequest r = f.server.requests().back();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/v2/portal/ai-credits");
  EXPECT_EQ(r.header("Authorization"), "Bearer tok1");
  // The device hash is upper-cased for ASCII letters only: b becomes B while the accented letter
  // keeps its lower-case bytes C3 A9.
  EXPECT_EQ(r.header("X-Device-Key-Hash"), "0F3A9C-\xC3\xA9" "B");
  // The key belongs to hosted runs; reading the wallet and starting a topup are sent without it.
  EXPECT_FALSE(r.has_header("Idempotency-Key"));

  f.app.ok("ai_credits_topup", Json{{"packId", " pack_100 "}});
  r = f.server.requests().back();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v2/portal/ai-credits/topup");
  // The spaces around the pack id are gone, so the trimmed value is what gets sent, not the
  // caller's text.
  EXPECT_EQ(r.body, R"({"packId":"pack_100"})");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_FALSE(r.has_header("Idempotency-Key"));

  f.app.ok("ai_credits_topup_status", Json{{"orderCode", " NUBOAI2026ABC "}});
  // The order code becomes part of the path. The argument check allows only ASCII letters and
  // digits after the prefix, so a slash or dots cannot change the target.
  EXPECT_EQ(f.server.requests().back().target, "/v2/portal/ai-credits/topup/NUBOAI2026ABC");

  // Failure answers, as the front end reads them.
  struct Case {
    int status;
    std::string body;
    std::string content_type;
    std::string error;
  };
  // The two answers that are not JSON carry no error name, so their messages hold the status
  // alone, whereas GONE arrives as JSON and is added after it.
  const std::vector<Case> cases = {
      {404, R"({"error":"GONE"})", "application/json", R"({"code":"account_server","message":"HTTP_404:GONE"})"},
      {404, R"({"error":"AI_ORDER_NOT_FOUND"})", "application/json",
       R"({"code":"account_server","message":"AI_ORDER_NOT_FOUND"})"},
      {404, "Not Found", "text/plain", R"({"code":"account_server","message":"HTTP_404"})"},
      {502, "<html>Bad gateway</html>", "text/html", R"({"code":"account_server","message":"HTTP_502"})"},
      {402, R"({"error":"INSUFFICIENT_AI_CREDITS"})", "application/json",
       R"({"code":"account_server","message":"INSUFFICIENT_AI_CREDITS"})"},
  };
  for (const auto& c : cases) {
    f.answer = [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, c.content_type);
    };
    EXPECT_EQ(f.app.error("ai_credits_topup_status", Json{{"orderCode", "NUBOAI2026ABC"}}), c.error) << c.body;
  }
}

TEST(KeyringCredits, SessionInvalidRereadsTheItemAndSendsOnceMore) {
  AccountFixture f;
  secret_tool_store("account-session", kSession);
  int runs = 0;
  // The first answer says the session is no longer valid; meanwhile a new
  // session lands in the keyring (as a sign-in tool would leave it).
  f.answer = [&](const httplib::Request&, httplib::Response& res) {
    if (++runs == 1) {
      // The new session is stored before the 401 goes out, so the client finds tok2 when it reads
      // the item again. Storing it after the reply would let the reread race with the write.
      secret_tool_store("account-session", R"({"sessionToken":"tok2","deviceKeyHash":"0f3a9c-\u00e9b"})");
      res.status = 401;
      res.set_content(R"({"error":"SESSION_INVALID"})", "application/json");
      return;
    }
    res.set_content(R"({"ok":true,"result":{"svgMarkup":"<svg/>"},"balanceTenths":1190,"costTenths":20})",
                    "application/json");
  };
  Json request = {{"request", Json{{"action", "svg_decor"},
                                   {"idempotencyKey", "run-7f3a"},
                                   {"input", Json{{"tint", "#c9a96e"}, {"brief", "hoa"}, {"aspect", 2}}}}}};
  // The caller sees a single successful result; the refused first attempt leaves no trace in it.
  EXPECT_EQ(json_dump(f.app.ok("ai_proxy_run", request)),
            R"({"status":200,"ok":true,"body":{"ok":true,"result":{"svgMarkup":"<svg/>"},"balanceTenths":1190,"costTenths":20}})");
  auto reqs = f.server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok1");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer tok2");
  // Both attempts must carry the same key and the same body, so the server can recognise the
  // second as the same run; only the token differs.
  for (const auto& r : reqs) {
    EXPECT_EQ(r.target, "/v2/ai/album/run");
    EXPECT_EQ(r.header("Idempotency-Key"), "run-7f3a");
    EXPECT_EQ(r.body, R"({"action":"svg_decor","input":{"aspect":2,"brief":"hoa","tint":"#c9a96e"}})");
  }

  // Answered SESSION_INVALID again: no third request, the second answer stands.
  f.answer = [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content(R"({"error":"SESSION_INVALID"})", "application/json");
  };
  EXPECT_EQ(f.app.error("ai_credits_status", Json::object()),
            R"({"code":"account_server","message":"SESSION_INVALID"})");
  // Two requests from the hosted run plus two from this status call; a third attempt would make it
  // five.
  EXPECT_EQ(f.server.request_count(), 4u);
  // 401 with another error, or SESSION_INVALID with another status: no resend.
  for (auto [status, error] : {std::pair{401, "EXPIRED"}, std::pair{403, "SESSION_INVALID"}}) {
    // The init-captures copy the loop's values, since C++17 lambdas cannot capture structured
    // bindings by name.
    f.answer = [status = status, error = std::string(error)](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(R"({"error":")" + error + R"("})", "application/json");
    };
    std::size_t before = f.server.request_count();
    f.app.error("ai_credits_status", Json::object());
    // Exactly one request was added: a resend needs both the 401 status and the SESSION_INVALID
    // error.
    EXPECT_EQ(f.server.request_count(), before + 1) << status << " " << error;
  }
}

TEST(KeyringCredits, HostedRunsAnswerEveryStatus) {
  AccountFixture f;
  secret_tool_store("account-session", kSession);
  struct Case {
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string result;
  };
  // The outer ok is true only for status 200 together with a body whose ok is the boolean true, so
  // a missing ok, the text "true" and a 402 claiming ok all give false. The Retry-After header is
  // added to the body as retryAfterSecs, and a body that is not JSON is replaced by an object
  // holding the status.
  const std::vector<Case> cases = {
      {200, R"({"result":{}})", {}, R"({"status":200,"ok":false,"body":{"result":{}}})"},
      {200, R"({"ok":"true"})", {}, R"({"status":200,"ok":false,"body":{"ok":"true"}})"},
      {402, R"({"ok":true,"error":"INSUFFICIENT_AI_CREDITS","requiredTenths":40})", {},
       R"({"status":402,"ok":false,"body":{"ok":true,"error":"INSUFFICIENT_AI_CREDITS","requiredTenths":40}})"},
      {429, R"({"error":"RATE_LIMITED"})", {{"Retry-After", "30"}},
       R"({"status":429,"ok":false,"body":{"error":"RATE_LIMITED","retryAfterSecs":30}})"},
      {502, "upstream failed", {}, R"({"status":502,"ok":false,"body":{"error":"HTTP_502","status":502}})"},
  };
  for (const auto& c : cases) {
    f.answer = [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      for (const auto& [k, v] : c.headers) res.set_header(k, v);
      res.set_content(c.body, "application/json");
    };
    // Unlike the wallet commands, a hosted run reports a failure status as a result, so the helper
    // for successful calls is used even for 402, 429 and 502.
    Json got = f.app.ok("ai_proxy_run", Json{{"request", Json{{"action", "layout_from_ref"},
                                                               {"idempotencyKey", "k"},
                                                               {"input", Json::object()}}}});
    EXPECT_EQ(json_dump(got), c.result);
  }
  // An empty input is still sent as an object and not left out.
  EXPECT_EQ(f.server.requests().back().body, R"({"action":"layout_from_ref","input":{}})");
  // The transport failure of the account client.
  TestApp closed(false, [](SetupOptions& o) { o.account_origin = "http://127.0.0.1:" + std::to_string(closed_loopback_port()); });
  Json error = closed.error_json("ai_credits_status", Json::object());
  EXPECT_EQ(error["code"], "unreachable");
  EXPECT_EQ(error["message"].get<std::string>().rfind("AI server unreachable: ", 0), 0u);
}

TEST(KeyringCredits, TheWalletCommandsRefuseAnAnswerWithoutAUsableBody) {
  // This test does without AccountFixture, so it clears the item itself before storing the
  // session.
  secure_store_erase(kAccountSessionItem);
  secret_tool_store("account-session", kSession);
  for (const auto& h : hostile_answers()) {
    if (h.kind == Hostile::StallsMidBody) continue;  // its 20 s limit is the account client's, tested there
    SCOPED_TRACE(h.name);
    ScriptedHttpServer server({h.reply});
    // Each hostile answer gets its own server and its own app pointed at it, so nothing carries
    // over from one answer to the next except the stored session.
    TestApp app(false, [&](SetupOptions& o) { o.account_origin = server.origin(); });
    // A 200 alone must not count as success: without a usable body the command fails with the
    // status as its message, for the balance and the topup alike.
    EXPECT_EQ(app.error("ai_credits_status", Json::object()), R"({"code":"account_server","message":"HTTP_200"})");
    EXPECT_EQ(app.error("ai_credits_topup", Json{{"packId", "pack_100"}}),
              R"({"code":"account_server","message":"HTTP_200"})");
  }
}
