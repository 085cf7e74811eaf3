// Payment QR images: the address parser against node's WHATWG `URL`, the
// origin rule, and fetches from a fake QR service over https on 127.0.0.1 (a
// test CA in SSL_CERT_FILE) serving a real qrencode PNG that zbarimg reads
// back from the data URL.
#include <gtest/gtest.h>

#include <map>

#include "ai_credits_qr/payment_qr.hpp"
#include "ai_credits_qr/whatwg_url.hpp"
#include "app_fixture.hpp"
#include "core/error.hpp"
#include "core/tool_runner.hpp"
#include "shell_check.hpp"
#include "error_of.hpp"
#include "fake_http.hpp"
#include "scoped_env.hpp"
#include "test_ca.hpp"

using namespace nubo;
using namespace nubo::testing;

// Node serves as the reference here, so the table holds inputs alone and no expected addresses; a
// new case needs one more line in the list and nothing else. The test needs node on the machine.
TEST(WhatwgUrl, ParsesAsNodesUrlDoes) {
  const std::vector<std::string> inputs = {
      "  HTTPS://QR.Example.COM:443?x=1 ",
      "https:\\\\qr.example.com\\a\\b",
      "https:qr.example.com/x",
      "https:///qr.example.com//x",
      "https://qr.ex%41mple.com/",
      "https://qr.example.com:99999/",
      "https://qr.example.com:/x",
      "https://qr.example.com:0443/",
      "https://qr.example.com.",
      "https://user:pa ss@qr.example.com/p q?a b#c d",
      "https://u:@qr.example.com/",
      "https://:p@qr.example.com/",
      "https://a@b@qr.example.com/",
      "https://@qr.example.com/",
      "https://0x7f.1/",
      "https://127.1/",
      "https://2130706433/",
      "https://0300.0250.1/",
      "https://1.2.3.4.5/",
      "https://256.0.0.1/",
      "https://1.2.3.4.example/",
      "https://example.0x/",
      "https://[::1]:8443/",
      "https://[0:0:0:0:0:0:0:1]/",
      "https://[1:2::3]/",
      "https://[1:0:0:2:0:0:0:3]/",
      "https://[::ffff:192.168.0.1]/",
      "https://[::1/",
      "https://[1:2:3:4:5:6:7:8:9]/",
      "https://[::1.2.3]/",
      "https://bücher.example/",
      "https://xn--bcher-kva.example/",
      "https://xn--/",
      "https://\xEF\xBC\xB1r.example.com/",
      "https://a\xE2\x80\x8D" "b.com/",
      "https://a..b/",
      "https://qr.example.com/a/./b/../c/%2e%2E/d/.",
      "https://qr.example.com/^`{}|\"<>",
      "https://qr.example.com/\xE1\xBA\xA3nh",
      "https://qr.example.com?q='\"<>`#frag `x` <y>",
      "https://qr.example.com/a\tb\nc\rd",
      "https://ho st/",
      "https://h%00/",
      "https://h%25/",
      "https://exa<mple.com",
      "https://",
      "https:///",
      "https://a:b:c/",
      "http://qr.example.com/",
      "ftp://qr.example.com:21/x",
      "ws://a:80/b",
      "file:///etc/passwd",
      "file://localhost/C|/x",
      "mailto:someone@example.com",
      "foo://host:99/p?q#f",
      "foo://ho^st/",
      "qr.example.com/x",
      "//qr.example.com",
      "1https://a/",
      "",
  };
  TempDir dir;
  // The inputs travel as a JSON file on node's standard input, so quotes, tabs, backslashes and
  // line breaks in them never pass through the shell's own quoting.
  write_file(dir / "inputs.json", json_dump(Json(inputs)));
  // Node answers with one array in input order: the href for an address it accepts, and null where
  // the URL constructor throws.
  std::string node_out = shell(
      "node -e 'const a = JSON.parse(require(\"fs\").readFileSync(0, \"utf8\")); "
      "console.log(JSON.stringify(a.map((s) => { try { return new URL(s).href; } catch { return null; } })));' < " +
      quoted((dir / "inputs.json").string()));
  Json expected = Json::parse(node_out);
  // This must stop the test, since the loop below indexes the expected array by the position of
  // the input.
  ASSERT_EQ(expected.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::optional<WhatwgUrl> url = parse_whatwg_url(inputs[i]);
    // A refused address becomes null, as on node's side, so one comparison covers both the verdict
    // and the spelling of the address.
    Json ours = url ? Json(url->href()) : Json(nullptr);
    EXPECT_EQ(json_dump(ours), json_dump(expected[i])) << inputs[i];
  }
}

TEST(QrUrl, OnlyTheServicesHttpsOriginWithoutUserInfo) {
  const std::string service = "https://qr.example.test";
  struct Case {
    std::string given;
    std::string result;  // the normalised address, or the message
  };
  const std::vector<Case> cases = {
      {"  https://qr.example.test/image/970422-123.png?amount=100000 ",
       "https://qr.example.test/image/970422-123.png?amount=100000"},
      {"HTTPS://QR.Example.TEST:443", "https://qr.example.test/"},
      {"https://qr.example.test/a b#f", "https://qr.example.test/a%20b#f"},
      {"https://qr.ex%61mple.test/x", "https://qr.example.test/x"},
      {"http://qr.example.test/x", "QR URL host is not allowed: \"http://qr.example.test/x\""},
      {"https://pay.qr.example.test/x", "QR URL host is not allowed: \"https://pay.qr.example.test/x\""},
      {"https://qr.example.test.evil.test/", "QR URL host is not allowed: \"https://qr.example.test.evil.test/\""},
      {"https://qr.example.test:8443/x", "QR URL host is not allowed: \"https://qr.example.test:8443/x\""},
      {"https://qr.example.test./x", "QR URL host is not allowed: \"https://qr.example.test./x\""},
      {"https://user@qr.example.test/x", "QR URL host is not allowed: \"https://user@qr.example.test/x\""},
      {"https://:pw@qr.example.test/x", "QR URL host is not allowed: \"https://:pw@qr.example.test/x\""},
      {"https://127.0.0.1/x", "QR URL host is not allowed: \"https://127.0.0.1/x\""},
      {"https://10.0.0.8/x", "QR URL host is not allowed: \"https://10.0.0.8/x\""},
      {"data:image/png;base64,AAAA", "QR URL host is not allowed: \"data:image/png;base64,AAAA\""},
      {" qr.example.test/x ", "Invalid QR URL: \" qr.example.test/x \""},
      {"https://qr.example.test:99999/", "Invalid QR URL: \"https://qr.example.test:99999/\""},
      {"https://[::1/", "Invalid QR URL: \"https://[::1/\""},
      {"\t", "Invalid QR URL: \"\\t\""},
  };
  for (const auto& c : cases) {
    // Either the returned address or the error message ends up here, so a row that expects a
    // refusal also fails when the call wrongly succeeds, because an address never equals the
    // message.
    std::string got;
    try {
      got = check_qr_url(c.given, service);
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
      got = e.message();
    }
    EXPECT_EQ(got, c.result) << c.given;
  }
  // A test's service on 127.0.0.1: its port is part of the origin.
  EXPECT_EQ(check_qr_url("https://127.0.0.1:8443/q.png", "https://127.0.0.1:8443"), "https://127.0.0.1:8443/q.png");
  // Each of the next three addresses differs from the service in one part: another port, no port
  // (which means 443 for https), and a host name in place of the numeric address.
  EXPECT_EQ(error_of([] { check_qr_url("https://127.0.0.1:8444/q.png", "https://127.0.0.1:8443"); }).code(),
            ErrorCode::InvalidArgument);
  EXPECT_EQ(error_of([] { check_qr_url("https://127.0.0.1/q.png", "https://127.0.0.1:8443"); }).code(),
            ErrorCode::InvalidArgument);
  EXPECT_EQ(error_of([] { check_qr_url("https://localhost:8443/q.png", "https://127.0.0.1:8443"); }).code(),
            ErrorCode::InvalidArgument);
}

TEST(QrFetch, AQrencodePngComesBackWholeAsADataUrl) {
  TempDir dir;
  // This text is compared with what zbarimg reads at the end of the round trip, so the picture is
  // shown to be readable as well as unchanged.
  const std::string payload = "00020101021238570010A000000727012700069704220113NUBOAI2026XYZ5303704540610000053037045802VN";
  shell("qrencode -o " + quoted((dir / "qr.png").string()) + " -s 4 " + quoted(payload));
  const std::string png = read_file(dir / "qr.png");

  TestCa ca;
  ServerCertificate cert = ca.issue("qr");
  // The variable has to be set before the first fetch, because the fake service's certificate is
  // signed by a CA that exists only for this test.
  ScopedEnv trust("SSL_CERT_FILE", ca.ca_file());
  std::multimap<std::string, std::string> query;  // the first request's, as the server decoded it
  // The server's handler calls through this variable, so assigning a new function changes the next
  // answer without restarting the server. It is declared before the server, and is therefore
  // destroyed after it. Each new assignment is made between two fetches, when no request is being
  // answered.
  std::function<void(const httplib::Request&, httplib::Response&)> answer = [&](const httplib::Request& req,
                                                                                  httplib::Response& res) {
    query = std::multimap<std::string, std::string>(req.params.begin(), req.params.end());
    // The type is sent in capitals and with a parameter, yet the data URL must begin with plain
    // image/png.
    res.set_content(png, "IMAGE/PNG; name=qr");
  };
  FakeHttpServer qr([&](const httplib::Request& req, httplib::Response& res) { answer(req, res); }, cert.cert_file,
                    cert.key_file);
  const std::string origin = qr.origin("https");
  // The application can be built only after the server, whose port is part of the allowed origin.
  TestApp t(false, [&](SetupOptions& o) { o.payment_qr_origin = origin; });
  auto fetch = [&](const std::string& url) { return t.call("ai_credits_fetch_qr", Json{{"url", url}}); };

  Reply r = fetch("  " + origin + "/image/NUBOAI2026XYZ.png?amount=100000&addInfo=NUBOAI2026XYZ  ");
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  std::string data_url = Json::parse(r.body).get<std::string>();
  // The rest relies on this prefix, which is 22 characters long; the substr(22) below cuts exactly
  // that much to leave bare base64.
  ASSERT_EQ(data_url.rfind("data:image/png;base64,", 0), 0u) << data_url.substr(0, 40);
  EXPECT_EQ(qr.requests().back().target, "/image/NUBOAI2026XYZ.png");
  // A multimap is ordered by key, so addInfo stands before amount here although the address has
  // them the other way round. The recorded target carries no query, which is why the query is
  // checked apart from it.
  EXPECT_EQ(query, (std::multimap<std::string, std::string>{{"addInfo", "NUBOAI2026XYZ"}, {"amount", "100000"}}));
  write_file(dir / "data.txt", data_url.substr(22));
  // cmp prints nothing for equal files, so the word is echoed only when it exits with success.
  EXPECT_EQ(shell("base64 -d " + quoted((dir / "data.txt").string()) + " | cmp - " + quoted((dir / "qr.png").string()) +
                  " && echo same"),
            "same\n");
  shell("base64 -d " + quoted((dir / "data.txt").string()) + " > " + quoted((dir / "back.png").string()));
  // With --raw zbarimg leaves out the symbol type in front of the text, and it ends the text with
  // a line break.
  EXPECT_EQ(shell("zbarimg --quiet --raw " + quoted((dir / "back.png").string())), payload + "\n");

  // What the service answers, and what the command makes of it.
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::optional<std::string> type;
    std::string result;  // the data URL, or the error
  };
  // A body of exactly the permitted size; the next row adds one character to cross the limit.
  const std::string max(kQrImageMaxBytes, 'q');
  // Some rows also fix the order of the checks. The 204 answer has an empty body but is reported
  // by its status, and the 404 answer is refused although its type and body would pass. The 512
  // KiB row leaves its result empty, as it is checked by length in the loop.
  const std::vector<Case> cases = {
      {"abc", 200, "abc", "image/png", "\"data:image/png;base64,YWJj\""},
      {"gif", 200, "GIF89a", "image/gif", "\"data:image/gif;base64,R0lGODlh\""},
      {"webp with blanks", 200, "RIFF", " image/webp ;q=1", "\"data:image/webp;base64,UklGRg==\""},
      {"exactly 512 KiB", 200, max, "image/jpeg", ""},
      {"one byte more", 200, max + "q", "image/jpeg",
       R"({"code":"file_too_large","message":"QR image exceeds 512 KiB"})"},
      {"empty", 200, "", "image/png", R"({"code":"decode_failed","message":"QR image body is empty"})"},
      {"svg", 200, "<svg/>", "image/svg+xml",
       R"({"code":"decode_failed","message":"Unsupported QR image content-type: \"image/svg+xml\""})"},
      {"204", 204, "", "image/png", R"({"code":"external_tool","message":"QR image server returned HTTP 204"})"},
      {"404", 404, "abc", "image/png", R"({"code":"external_tool","message":"QR image server returned HTTP 404"})"},
      {"302 to the same host", 302, "", "image/png",
       R"({"code":"invalid_argument","message":"QR image redirects are not allowed"})"},
  };
  for (const auto& c : cases) {
    std::size_t before = qr.request_count();
    answer = [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      // The target is on the allowed origin, so the refusal comes from the redirect itself and not
      // from the host rule.
      if (c.status == 302) res.set_header("Location", origin + "/other.png");
      if (c.type) res.set_header("Content-Type", *c.type);
      if (!c.body.empty()) res.body = c.body;
    };
    Reply got = fetch(origin + "/q.png");
    if (c.name == "exactly 512 KiB") {
      ASSERT_EQ(got.kind, Reply::Kind::Json) << got.body.substr(0, 200);
      std::string url = Json::parse(got.body).get<std::string>();
      // Three q bytes encode to cXFx, so this also confirms that the body starts where the prefix
      // ends.
      EXPECT_EQ(url.rfind("data:image/jpeg;base64,cXFx", 0), 0u);
      // The prefix for jpeg has 23 characters, and base64 turns each started group of 3 bytes into
      // 4 characters. For 524288 bytes that is 174763 groups, 699052 characters, and 699075 with
      // the prefix.
      EXPECT_EQ(url.size(), 23 + (kQrImageMaxBytes + 2) / 3 * 4);
    } else {
      EXPECT_EQ(got.body, c.result) << c.name;
    }
    EXPECT_EQ(qr.request_count(), before + 1) << c.name << ": one request, the redirect not followed";
  }

  // Addresses that are not the service's are refused before anything is sent.
  std::size_t sent = qr.request_count();
  const std::string port = std::to_string(qr.port());
  // One part is wrong in each address: the scheme, the host name, the numeric host, the added user
  // name, the port.
  for (std::string url : {"http://127.0.0.1:" + port + "/q.png", "https://localhost:" + port + "/q.png",
                          "https://127.0.0.2:" + port + "/q.png", "https://pay@127.0.0.1:" + port + "/q.png",
                          "https://127.0.0.1:" + std::to_string(qr.port() + 1) + "/q.png"}) {
    Reply refused = fetch(url);
    EXPECT_EQ(refused.body, R"({"code":"invalid_argument","message":"QR URL host is not allowed: \")" + url + R"(\""})");
  }
  EXPECT_EQ(qr.request_count(), sent);

  // Without the test CA the service is not trusted: nothing is fetched.
  ScopedEnv no_trust("SSL_CERT_FILE", nullptr);
  Json error = t.error_json("ai_credits_fetch_qr", Json{{"url", origin + "/q.png"}});
  EXPECT_EQ(error["code"], "unreachable");
  EXPECT_EQ(error["message"].get<std::string>().rfind("Cannot fetch QR image: ", 0), 0u) << error;
  // The handshake fails before any HTTP request is sent, so the server's count stays where it was.
  EXPECT_EQ(qr.request_count(), sent);
}

TEST(QrFetch, TheTypeMustBeThereAndReadable) {
  // Raw answers: a server that sends no Content-Type at all, or one with a control byte.
  for (std::string head : {std::string(""), std::string("Content-Type: image/png\x01\r\n"),
                           std::string("Content-Type: image/p\xC3\xA9ng\r\n")}) {
    // The length matches the three bytes of the body, so the answer is complete and only its type
    // can be at fault. The function is called directly with a plain server's address, without the
    // command's origin rule in the way.
    ScriptedHttpServer server({ScriptedReply{"HTTP/1.1 200 OK\r\n" + head + "Content-Length: 3\r\n\r\nabc", false}});
    CommandError e = error_of([&] { fetch_qr_data_url(server.origin() + "/q.png"); });
    EXPECT_EQ(e.code(), ErrorCode::DecodeFailed);
    // A missing type and an unreadable one end alike, with an empty name in the message; the raw
    // bytes are not repeated in it.
    EXPECT_EQ(e.message(), "Unsupported QR image content-type: \"\"") << head;
  }
}

TEST(QrFetch, ABodyCutShortIsAReadFailure) {
  // The head promises 90 bytes and 3 arrive. The status and type are acceptable, so the failure
  // can come only from reading the body.
  ScriptedHttpServer cut({ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 90\r\n\r\nabc", false}});
  CommandError e = error_of([&] { fetch_qr_data_url(cut.origin() + "/q.png"); });
  // The code differs from that of a service that could not be reached and from that of an unusable
  // image, and the three bytes received are not returned as a picture.
  EXPECT_EQ(e.code(), ErrorCode::Io);
  EXPECT_EQ(e.message().rfind("Cannot read QR image body: ", 0), 0u) << e.message();
}
