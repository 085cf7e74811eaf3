// Gemini requests against a fake Gemini API over https on 127.0.0.1 (a test
// CA in SSL_CERT_FILE), with the key in a real keyring written by secret-tool:
// the request checks, what reaches the fake, every answer handed back, and
// the key found nowhere but in the fake's request.
#include <gtest/gtest.h>

#include "ai_gemini/gemini.hpp"
#include "app_fixture.hpp"
#include "core/error.hpp"
#include "core/tool_runner.hpp"
#include "error_of.hpp"
#include "fake_http.hpp"
#include "hostile_answers.hpp"
#include "scoped_env.hpp"
#include "secret_tool.hpp"
#include "secure_store/secure_store.hpp"
#include "test_ca.hpp"

using namespace nubo;
using namespace nubo::testing;

namespace {

// The leak search further down looks for this text from its ninth character on, so a copy that
// lost its beginning would be found too.
const std::string kKey = "AIzaSyTest-0123456789_abcdefghijklmnop";

Json generate_args(const std::string& model, Json body, std::optional<std::uint64_t> timeout_ms = std::nullopt) {
  Json request = {{"model", model}, {"body", std::move(body)}};
  // Without a limit the field is left out altogether, not sent as null, so such a call exercises
  // the default.
  if (timeout_ms) request["timeoutMs"] = *timeout_ms;
  return Json{{"request", request}};
}

// The text holds letters outside ASCII, so comparing the received body with this document also
// covers their encoding.
const Json kDocument = Json::parse(R"({"contents":[{"role":"user","parts":[{"text":"Viết lời chúc"}]}],)"
                                   R"("generationConfig":{"temperature":0.4}})");

// A fake Gemini API over https and the application that reaches it.
struct GeminiFixture {
  // Members are built in the order they are declared, and that order matters: the certificate
  // needs the CA, the server needs the certificate, and the application needs the server's port.
  // Moving one above what it uses would read an unbuilt member.
  TestCa ca;
  ServerCertificate cert = ca.issue("gemini");
  ScopedEnv trust{"SSL_CERT_FILE", ca.ca_file()};
  // A test replaces this function to change the next answer; until then the fake returns a short
  // successful document.
  std::function<void(const httplib::Request&, httplib::Response&)> answer = [](const httplib::Request&,
                                                                               httplib::Response& res) {
    res.set_content(R"({"candidates":[{"content":{"parts":[{"text":"Trăm năm hạnh phúc"}]}}]})", "application/json");
  };
  // The handler keeps a pointer to the fixture and looks up the answer at each request, so the
  // fixture must stay at its address while the server runs.
  FakeHttpServer server{[this](const httplib::Request& req, httplib::Response& res) { answer(req, res); },
                        cert.cert_file, cert.key_file};
  TestApp app{false, [this](SetupOptions& o) { o.gemini_origin = server.origin("https"); }};

  // The keyring outlives a single test, so a key left by an earlier one is removed; otherwise the
  // test for a missing key could find one.
  GeminiFixture() { secure_store_erase(kGeminiApiKeyItem); }
};

}  // namespace

TEST(GeminiRequestCheck, ModelNamesBodiesAndTimeLimits) {
  const std::string origin = "https://gemini.test";
  // The prefix has 7 characters and 73 are added, which makes 80, the longest name accepted; the
  // row with one more letter is refused.
  const std::string name80 = "gemini-" + std::string(73, 'a');
  struct Case {
    std::string model;
    std::string url_or_message;
  };
  // Blanks around a name are dropped before the check, but the message quotes the name as given.
  // The name becomes part of the request path, in front of :generateContent, so a slash or a colon
  // inside it could change which address is called.
  const std::vector<Case> cases = {
      {" gemini-2.5-flash\t", "https://gemini.test/v1beta/models/gemini-2.5-flash:generateContent"},
      {"gemini-", "https://gemini.test/v1beta/models/gemini-:generateContent"},
      {name80, "https://gemini.test/v1beta/models/" + name80 + ":generateContent"},
      {"gemini", "Unsupported Gemini model name: \"gemini\""},
      {name80 + "a", "Unsupported Gemini model name: \"" + name80 + "a\""},
      {"Gemini-2.5-flash", "Unsupported Gemini model name: \"Gemini-2.5-flash\""},
      {"gemini-2_5", "Unsupported Gemini model name: \"gemini-2_5\""},
      {"gemini-2..5", "Unsupported Gemini model name: \"gemini-2..5\""},
      {"gemini-2.5/../x", "Unsupported Gemini model name: \"gemini-2.5/../x\""},
      {"gemini-x:y", "Unsupported Gemini model name: \"gemini-x:y\""},
      {" gemini-2.5 pro", "Unsupported Gemini model name: \" gemini-2.5 pro\""},
      {"gemini-\"q\"\n", "Unsupported Gemini model name: \"gemini-\\\"q\\\"\\n\""},
  };
  for (const auto& c : cases) {
    // This holds the address on success and the message on refusal, so a row fails if the outcome
    // is of the wrong kind.
    std::string got;
    try {
      got = check_gemini_request(GeminiGenerateRequest{c.model, Json::object(), std::nullopt}, origin).url;
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
      got = e.message();
    }
    EXPECT_EQ(got, c.url_or_message) << c.model;
  }

  // A list, a text, null and a number are all valid JSON, yet only an object is accepted as a
  // body.
  for (Json body : {Json::array({1}), Json("text"), Json(nullptr), Json(3)}) {
    CommandError e = error_of([&] { check_gemini_request(GeminiGenerateRequest{"gemini-x", body, {}}, origin); });
    EXPECT_EQ(e.message(), "Gemini request body must be a JSON object") << json_dump(body);
  }
  // {"t":"…"} is 8 bytes around the text: a body of exactly 32 MiB passes, one byte more does not.
  Json exact = {{"t", std::string(kGeminiBodyMaxBytes - 8, 'x')}};
  // The size is measured on the serialised text, the same text that is to be sent, and not on the
  // values inside it.
  EXPECT_EQ(check_gemini_request(GeminiGenerateRequest{"gemini-x", exact, {}}, origin).body_text.size(),
            kGeminiBodyMaxBytes);
  exact["t"] = std::string(kGeminiBodyMaxBytes - 7, 'x');
  CommandError e = error_of([&] { check_gemini_request(GeminiGenerateRequest{"gemini-x", exact, {}}, origin); });
  EXPECT_EQ(e.code(), ErrorCode::FileTooLarge);
  EXPECT_EQ(e.message(), "Gemini request body exceeds 32 MB");

  struct Limit {
    std::optional<std::uint64_t> given;
    std::int64_t ms;
  };
  // Limits are held between 5 and 180 seconds: 1 ms becomes 5000, 600000 becomes 180000, and 90000
  // is kept. No limit at all means 60000. The value 180001 checks the upper edge.
  for (Limit l : {Limit{1, 5'000}, Limit{600'000, 180'000}, Limit{std::nullopt, 60'000}, Limit{5'000, 5'000},
                  Limit{90'000, 90'000}, Limit{180'001, 180'000}}) {
    auto checked = check_gemini_request(GeminiGenerateRequest{"gemini-x", Json::object(), l.given}, origin);
    EXPECT_EQ(checked.time_limit.count(), l.ms);
  }
}

TEST(KeyringGemini, TheKeyReachesTheFakeOnly) {
  GeminiFixture f;
  // The blanks around the stored key must be gone when it reaches the request header, which is
  // compared with the bare key below.
  secret_tool_store("gemini-api-key", "  " + kKey + "\t");

  // The real program's setup in another process, its folders and streams kept for the search.
  TempDir run;
  // The script has two commands, one per line. The second asks whether a key is stored, and its
  // answer may say only true or false, never the key.
  write_file(run / "script.jsonl",
             json_dump(Json{{"command", "ai_gemini_generate"}, {"args", generate_args(" gemini-2.5-flash ", kDocument)}}) +
                 "\n" + json_dump(Json{{"command", "secure_store_has"}, {"args", Json{{"key", "geminiApiKey"}}}}) + "\n");
  // The cache and data folders are placed inside the run folder, next to the two output files, so
  // that one recursive search covers what the program wrote there and printed.
  std::string script = "cd '" + run.path().string() + "' && XDG_CACHE_HOME=\"$PWD/cache\" XDG_DATA_HOME=\"$PWD/data\" NUBO_GEMINI_ORIGIN='" +
                       f.server.origin("https") + "' '" + NUBO_BIN_DIR + "/nubo-cmd' --script script.jsonl >out.txt 2>err.txt";
  ToolOutput out = run_tool_with_timeout(ToolCommand{"bash", {"-c", script}}, 120, "nubo-cmd");
  ASSERT_TRUE(out.status.success()) << read_file(run / "out.txt") << read_file(run / "err.txt");
  // The answer's body is handed back as text inside a JSON result, which is why its own quotes
  // appear escaped.
  EXPECT_EQ(read_file(run / "out.txt"),
            "result: {\"status\":200,\"body\":\"{\\\"candidates\\\":[{\\\"content\\\":{\\\"parts\\\":[{\\\"text\\\":"
            "\\\"Trăm năm hạnh phúc\\\"}]}}]}\"}\nresult: true\n");

  // Exactly one request also shows that the question about the stored key did not contact the
  // service. The check stops the test because the first request is read next.
  ASSERT_EQ(f.server.request_count(), 1u);
  RecordedRequest r = f.server.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1beta/models/gemini-2.5-flash:generateContent");
  EXPECT_EQ(r.header("x-goog-api-key"), kKey);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, json_dump(kDocument));

  // Nowhere in what the program printed or wrote.
  ToolOutput grep = run_tool_with_timeout(
      ToolCommand{"grep", {"-r", "-l", "-a", kKey.substr(8), run.path().string(), f.app.home.path().string()}}, 30, "grep");
  // grep exits with 1 when it found nothing, with 0 on a match and with 2 on an error, so a search
  // that could not run does not count as a pass. The -a option makes it search binary files as
  // text.
  EXPECT_EQ(grep.status.code, 1) << grep.stdout_bytes;
  // An empty folder would also give no match, so the result means something only if the program
  // did write here.
  EXPECT_TRUE(fs::exists(run / "cache")) << "the search must cover the program's folders";
}

TEST(KeyringGemini, EveryStatusIsAnAnswerAndBodiesComeBackAsText) {
  GeminiFixture f;
  secret_tool_store("gemini-api-key", kKey);
  struct Case {
    int status;
    std::string body;
    std::string expected_body;
  };
  const std::string error_doc = R"({"error":{"code":400,"message":"API key not valid","status":"INVALID_ARGUMENT"}})";
  // Status codes are passed on and not turned into errors. In the 200 row C3 opens a two-byte
  // character but 28 cannot continue it, so C3 becomes the replacement character EF BF BD and the
  // bracket stays; FF is replaced as well. The 302 row must come back as it is, without a visit to
  // its Location.
  const std::vector<Case> cases = {
      {400, error_doc, error_doc},
      {429, R"({"error":{"status":"RESOURCE_EXHAUSTED"}})", R"({"error":{"status":"RESOURCE_EXHAUSTED"}})"},
      {503, "<html>busy</html>", "<html>busy</html>"},
      {200, "ok \xC3\x28 \xFF end", "ok \xEF\xBF\xBD( \xEF\xBF\xBD end"},
      {302, "moved", "moved"},
  };
  for (const auto& c : cases) {
    f.answer = [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      if (c.status == 302) res.set_header("Location", "https://elsewhere.example.test/steal");
      res.set_content(c.body, "application/json");
    };
    // The limit given here is above the maximum, and the call must still succeed, since such a
    // value is lowered and not refused.
    Json got = f.app.ok("ai_gemini_generate", generate_args("gemini-2.5-pro", kDocument, 600'000));
    EXPECT_EQ(got["status"], c.status);
    EXPECT_EQ(got["body"].get<std::string>(), c.expected_body) << c.status;
  }

  // An answer of exactly 32 MiB is read; one byte more is refused.
  for (std::uint64_t size : {kGeminiBodyMaxBytes, kGeminiBodyMaxBytes + 1}) {
    f.answer = [size](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(size, 'g'), "application/json");
    };
    Reply r = f.app.call("ai_gemini_generate", generate_args("gemini-2.5-pro", kDocument));
    if (size == kGeminiBodyMaxBytes) {
      ASSERT_EQ(r.kind, Reply::Kind::Json);
      // The letter g needs no escaping in JSON, so the reply is the body plus the 24 characters of
      // the empty envelope.
      EXPECT_EQ(r.body.size(), kGeminiBodyMaxBytes + std::string(R"({"status":200,"body":""})").size());
    } else {
      EXPECT_EQ(r.body, R"({"code":"file_too_large","message":"Gemini API response exceeded 32 MB"})");
    }
  }
}

TEST(KeyringGemini, WithoutAUsableKeyNothingIsSent) {
  GeminiFixture f;
  const std::string no_key = R"({"code":"not_signed_in","message":"No Gemini API key is saved"})";
  EXPECT_EQ(f.app.error("ai_gemini_generate", generate_args("gemini-2.5-flash", kDocument)), no_key);
  // A key made only of blanks is treated as no key, with the same message as an empty keyring.
  secret_tool_store("gemini-api-key", " \t ");
  EXPECT_EQ(f.app.error("ai_gemini_generate", generate_args("gemini-2.5-flash", kDocument)), no_key);
  // A key that would split the request header, written by another program.
  secret_tool_store("gemini-api-key", kKey + "\r\nX-Injected: 1");
  // The line break stands inside the key, where removing outer blanks does not reach it, so the
  // whole key is refused with a code of its own.
  EXPECT_EQ(f.app.error("ai_gemini_generate", generate_args("gemini-2.5-flash", kDocument)),
            R"({"code":"keychain","message":"The saved Gemini API key contains control characters"})");
  // A bad request is refused before the key is looked at.
  secret_tool_store("gemini-api-key", kKey);
  EXPECT_EQ(f.app.error("ai_gemini_generate", generate_args("gemini-2.5-flash", Json::array())),
            R"({"code":"invalid_argument","message":"Gemini request body must be a JSON object"})");
  // A missing body, and below it a negative limit for an unsigned field, are rejected while the
  // arguments are read, which is a different kind of reply from an error raised by the command.
  EXPECT_EQ(f.app.call("ai_gemini_generate", Json{{"request", Json{{"model", "gemini-x"}}}}).kind, Reply::Kind::Rejected);
  EXPECT_EQ(f.app.call("ai_gemini_generate", Json{{"request", Json{{"model", "gemini-x"}, {"body", Json::object()},
                                                                    {"timeoutMs", -1}}}})
                .kind,
            Reply::Kind::Rejected);
  // One count at the end covers all the calls above, as the server was never restarted.
  EXPECT_EQ(f.server.request_count(), 0u);
}

TEST(KeyringGemini, TransportFailuresByKind) {
  // This test does without the fixture, so it clears the stored key itself before writing its own.
  secure_store_erase(kGeminiApiKeyItem);
  secret_tool_store("gemini-api-key", kKey);
  // A server that never answers: the 1 ms limit is raised to 5 s, then the time-out is told apart.
  ScriptedHttpServer silent({ScriptedReply{"", true}});
  CommandError e = error_of([&] {
    // The function is called directly with the server's origin, so the error is caught as an
    // exception and its code can be compared without JSON.
    gemini_generate(GeminiGenerateRequest{"gemini-x", Json::object(), 1}, silent.origin());
  });
  EXPECT_EQ(e.code(), ErrorCode::Unreachable);
  EXPECT_EQ(e.message(), "Gemini request timed out");

  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
  e = error_of([&] { gemini_generate(GeminiGenerateRequest{"gemini-x", Json::object(), {}}, closed); });
  // A refused connection has a different code from a time-out, so a caller can tell the two apart
  // without reading the message.
  EXPECT_EQ(e.code(), ErrorCode::ExternalTool);
  EXPECT_EQ(e.message().rfind("Cannot reach Gemini API: ", 0), 0u) << e.message();

  // https to a server the trust store does not vouch for.
  TestCa other;
  ServerCertificate cert = other.issue("untrusted");
  FakeHttpServer untrusted([](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); },
                           cert.cert_file, cert.key_file);
  // With the variable cleared, the certificate of the CA made above has nothing to vouch for it.
  ScopedEnv no_trust("SSL_CERT_FILE", nullptr);
  e = error_of([&] { gemini_generate(GeminiGenerateRequest{"gemini-x", Json::object(), {}}, untrusted.origin("https")); });
  EXPECT_EQ(e.code(), ErrorCode::ExternalTool);
  // The handshake has to fail before the request goes out, because the request would carry the key
  // in a header.
  EXPECT_EQ(untrusted.request_count(), 0u);

  // The head announces 90 bytes, but the connection delivers only 14, after a successful status.
  ScriptedHttpServer cut({ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n{\"candidates\":", false}});
  e = error_of([&] { gemini_generate(GeminiGenerateRequest{"gemini-x", Json::object(), {}}, cut.origin()); });
  EXPECT_EQ(e.code(), ErrorCode::Io);
  EXPECT_EQ(e.message().rfind("Cannot read Gemini API response: ", 0), 0u) << e.message();
}

TEST(KeyringGemini, HostileAnswersEndWithinTheLimitAndBoundedMemory) {
  secure_store_erase(kGeminiApiKeyItem);
  secret_tool_store("gemini-api-key", kKey);
  for (const auto& h : hostile_answers()) {
    SCOPED_TRACE(h.name);
    // Each hostile answer gets its own server, so nothing left over from one can affect the next.
    ScriptedHttpServer server({h.reply});
    std::string outcome;
    // The shortest limit there is: 1 ms is raised to 5 s.
    MeasuredWork m = measure_work([&] {
      try {
        GeminiAnswer a = gemini_generate(GeminiGenerateRequest{"gemini-x", Json::object(), 1}, server.origin());
        // Long bodies are reduced to their size, which keeps failure messages readable and lets
        // the switch compare short strings.
        outcome = a.body.size() > 200 ? "a body of " + std::to_string(a.body.size()) + " bytes" : a.body;
      } catch (const CommandError& e) {
        outcome = json_dump(e.to_json());
      }
    });
    switch (h.kind) {
      case Hostile::StallsMidBody:
        // Once the head is in, a stall is still the request's time-out, not a read failure.
        EXPECT_EQ(outcome, R"({"code":"unreachable","message":"Gemini request timed out"})");
        // The bound is a little under the 5 second limit, to allow for timer differences, and
        // shows that the call waited for the limit instead of failing early.
        EXPECT_GE(m.seconds, 4.5);
        break;
      case Hostile::HundredMegabytes:
        // Reading has to stop once the 32 MB limit is passed; the memory bound below would catch a
        // version that collected everything first.
        EXPECT_EQ(outcome, R"({"code":"file_too_large","message":"Gemini API response exceeded 32 MB"})");
        break;
      // Any body is handed to the page as text, which reads it (and refuses these) itself.
      case Hostile::NotJson: EXPECT_EQ(outcome, "<html><body>502 Bad Gateway</body></html>"); break;
      case Hostile::Nested10000: EXPECT_EQ(outcome, "a body of 60001 bytes"); break;
    }
    EXPECT_LT(m.seconds, 15.0);
    // Memory growth is optional in the measurement, so the bound is checked only where a figure
    // was obtained.
    if (m.peak_growth) {
      EXPECT_LT(*m.peak_growth, kHostileMemoryBound);
    }
  }
}
