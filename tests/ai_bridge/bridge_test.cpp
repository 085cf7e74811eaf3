// The AI bridge client against fake bridges on 127.0.0.1: the address rules,
// pairing with the token kept in a real keyring (checked with secret-tool),
// redirects and proxies, the answer cap, and the jobs with the body the bridge
// receives checked by jq and base64.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "ai_bridge/bridge_client.hpp"
#include "ai_bridge/bridge_jobs.hpp"
#include "app_fixture.hpp"
#include "core/error.hpp"
#include "core/tool_runner.hpp"
#include "shell_check.hpp"
#include "error_of.hpp"
#include "fake_http.hpp"
#include "hostile_answers.hpp"
#include "scoped_env.hpp"
#include "secure_store/secure_store.hpp"
#include "secret_tool.hpp"
#include "test_ca.hpp"
#include "vision/vision_text.hpp"

using namespace nubo;
using namespace nubo::testing;

namespace {

const std::string kToken = "tok_" + std::string(40, 'A') + "-z9";  // 47 characters of the token alphabet
// Spelled out apart from kAiBridgePairingItem, which make_app erases. Both must name the same
// keyring item, or the secret-tool checks look at a different record from the one the application
// uses.
const std::string kPairingItem = "mac-ai-bridge-pairing";

// A bridge: one pairing code, valid once; every other route wants its token.
class FakeBridge {
 public:
  // Serves TLS when a certificate is given and plain HTTP otherwise. The server is created in the
  // constructor body, so mutex_ and used_ already exist when the first request can arrive. The
  // handler keeps this pointer, so the object has to stay where it was built.
  explicit FakeBridge(const ServerCertificate* cert = nullptr) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    server_ = cert ? std::make_unique<FakeHttpServer>(handler, cert->cert_file, cert->key_file)
                   : std::make_unique<FakeHttpServer>(handler);
  }
  std::string origin(const std::string& scheme = "http") const { return server_->origin(scheme); }
  std::vector<RecordedRequest> requests() const { return server_->requests(); }

  // What /status answers instead of its document (a redirect, a failure).
  std::function<void(httplib::Response&)> status_override;

 private:
  // Routes in a fixed order: pairing first, because a client has no token yet, then the token
  // check, then the override for /status, then the ordinary routes. A request that reaches the
  // override has therefore already shown the right token.
  void answer(const httplib::Request& req, httplib::Response& res) {
    if (req.method == "POST" && req.path == "/pair") {
      auto body = parse_json_strict(req.body);
      // Checking the code and marking it used happen under one lock, so two pairing requests at
      // the same moment cannot both receive the token.
      std::lock_guard lock(mutex_);
      // A body that does not parse, or one without a code, becomes the empty string and so gets
      // the same 403 as a wrong code.
      std::string code = body && body->contains("code") ? (*body)["code"].get<std::string>() : "";
      if (code != "123456" || used_) {
        res.status = 403;
        res.set_content(R"({"ok":false,"error":"bad-code"})", "application/json");
        return;
      }
      // From here on even the right code gets 403. The replay step of the pairing test depends on
      // this, and so each test needs its own FakeBridge.
      used_ = true;
      res.set_content(R"({"ok":true,"token":")" + kToken + R"(","name":"Studio"})", "application/json");
      return;
    }
    if (req.get_header_value("Authorization") != "Bearer " + kToken) {
      res.status = 401;
      res.set_content(R"({"ok":false,"code":"unauthorized"})", "application/json");
      return;
    }
    if (req.path == "/status" && status_override) return status_override(res);
    if (req.method == "GET" && req.path == "/status") {
      res.set_content(R"({"ok":true,"version":"1.4.0","engines":{"codex":{"installed":true}},"order":["codex"]})",
                      "application/json");
    } else if (req.method == "POST" && req.path == "/v1/jobs") {
      // A success status other than 200, so the job test can see that the client hands the status
      // on as it came.
      res.status = 202;
      res.set_content(R"({"jobId":"job_1"})", "application/json");
    } else if (req.method == "GET" && req.path == "/v1/jobs/job_1") {
      // job_1 is the one id that can be polled. Any other id falls through to the 404 below, which
      // the poll with the 128-character id uses.
      res.set_content(R"({"status":"running","queued":true,"position":2})", "application/json");
    } else if (req.method == "DELETE" && req.path.rfind("/v1/jobs/", 0) == 0) {
      // Unlike polling, cancelling succeeds for any id under this prefix, because rfind with
      // position 0 tests only how the path begins.
      res.set_content(R"({"ok":true})", "application/json");
    } else {
      res.status = 404;
      res.set_content(R"({"ok":false,"code":"job-not-found"})", "application/json");
    }
  }

  std::unique_ptr<FakeHttpServer> server_;
  // Guards used_, which is read and written while requests are being answered.
  std::mutex mutex_;
  bool used_ = false;
};

// The application, with no pairing left in the keyring by an earlier case.
TestApp make_app() {
  // The keyring outlives a test case, so the record is erased before the application exists.
  // Otherwise a pairing left by one case would make the "not paired" checks of the next one fail.
  secure_store_erase(kAiBridgePairingItem);
  return TestApp(false);
}

Json pair_args(const std::string& base, const std::string& code) {
  return Json{{"request", Json{{"baseUrl", base}, {"code", code}}}};
}

// A PNG made by ImageMagick (a real image, made at test time).
std::string real_png(const TempDir& dir) {
  // Writes in.png into the caller's directory and leaves it there. Callers go on to run base64 and
  // cmp on that same file, so the name is part of what they rely on.
  shell("convert -size 24x16 gradient:red-blue '" + (dir / "in.png").string() + "'");
  return read_file(dir / "in.png");
}

}  // namespace

TEST(BridgeAddress, NormalisesWhatTheUserTypedOrNamesTheFault) {
  const std::string plain = "Bridge address must be a plain host such as ai-bridge.nubo-album.app";
  const std::string port = "Bridge address has an invalid port";
  const std::string host = "Bridge address has an invalid host name";
  const std::string http = "Bridge address must use https:// (plain http only on 127.0.0.1)";
  const std::string scheme = "Bridge address must start with https://";
  struct Case {
    std::string typed;
    std::string result;  // the address, or the message
  };
  const std::vector<Case> cases = {
      {"", "https://ai-bridge.nubo-album.app"},
      {" \t\xE2\x80\x83 ", "https://ai-bridge.nubo-album.app"},
      {"///", "https://ai-bridge.nubo-album.app"},
      {"HTTPS://Bridge.Example.COM/", "https://bridge.example.com"},
      {"  studio.example.com  ", "https://studio.example.com"},
      {"studio.example.com:8443", "https://studio.example.com:8443"},
      {"h.example:0123", "https://h.example:0123"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"127.0.0.1:8080", "https://127.0.0.1:8080"},
      {"10.0.0.5", "https://10.0.0.5"},
      {"http://10.0.0.5", http},
      {"http://studio.example.com", http},
      {"localhost", host},
      {"ftp://localhost", host},
      {"ftp://x.y", scheme},
      {"ws://studio.example.com", scheme},
      {"studio.example.com/path", plain},
      {"studio.example.com?x=1", plain},
      {"studio.example.com#top", plain},
      {"user@studio.example.com", plain},
      {"studio.example.com\\x", plain},
      {"studio .example.com", plain},
      {"studio.example.com:", port},
      {"https://", port},
      {"studio.example.com:0", port},
      {"studio.example.com:65536", port},
      {"studio.example.com:123456", port},
      {"studio.example.com:80a", port},
      {std::string(64, 'a') + ".example.com", host},
      {std::string(63, 'a') + ".example.com", "https://" + std::string(63, 'a') + ".example.com"},
      {std::string(250, 'a').replace(60, 1, ".").replace(120, 1, ".").replace(180, 1, ".") + ".com", host},
      {"a..example.com", host},
      {"-a.example.com", host},
      {"a-.example.com", host},
      {"studio.example.com.", host},
      {".studio.example.com", host},
      {"stu_dio.example.com", host},
      {"ĉ.example.com", host},
  };
  for (const auto& c : cases) {
    std::string got;
    // The address and the error message land in the same variable, so one comparison covers both
    // outcomes: a refused address that should pass shows its message in the failure, and the
    // reverse.
    try {
      got = validate_bridge_base_url(c.typed);
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), ErrorCode::InvalidArgument) << c.typed;
      got = e.message();
    }
    EXPECT_EQ(got, c.result) << c.typed;
  }
  // A host of exactly 253 characters passes.
  std::string h253 = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                     std::string(61, 'd');
  // 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253. The assertion keeps the limit test honest if someone
  // edits the labels.
  ASSERT_EQ(h253.size(), 253u);
  EXPECT_EQ(validate_bridge_base_url(h253), "https://" + h253);
  // The extra letter makes the last label 62 long, still within 63, so the total of 254 is the
  // only thing that can be refused.
  EXPECT_EQ(error_of([&] { validate_bridge_base_url(h253 + "d"); }).message(), host);
}

// Several rows carry more than one fault, and the expected message shows which check runs first.
// Reordering the checks in build_bridge_job_body changes what the user reads and fails here.
TEST(BridgeJobBody, ChecksInOrderAndNamesTheFirstFault) {
  TempDir dir;
  const std::string png = real_png(dir);
  const std::string png64 = shell("base64 -w0 '" + (dir / "in.png").string() + "'");
  const std::string gif64 = shell("convert -size 4x4 xc:red gif:- | base64 -w0");
  // An empty second argument means "use the real PNG", so this helper cannot express an image
  // whose Base64 is empty.
  auto image = [&](std::string mime, std::string b64 = "") { return BridgeJobImage{std::move(mime), b64.empty() ? png64 : b64}; };
  // The prompt comes last because most rows keep the default; a row that changes it must also
  // write out the size and the images. For the sizes, {} means absent, which is different from 0.
  auto job = [&](std::string kind, std::string engine, std::optional<std::uint32_t> w, std::optional<std::uint32_t> h,
                 std::vector<BridgeJobImage> images = {}, std::string prompt = "Ivory roses") {
    return BridgeJobRequest{std::move(kind), std::move(engine), std::move(prompt), std::move(images), w, h};
  };
  // Exactly 100 KiB, 100 * 1024 = 102,400 bytes, the longest prompt accepted.
  const std::string p100k(102'400, 'p');
  struct Case {
    std::string name;
    BridgeJobRequest request;
    // Rows that are accepted must say InvalidArgument here, because that is the value the loop
    // starts from when nothing is thrown.
    ErrorCode code;
    std::string message;  // empty: accepted
  };
  // The padded prompt of 102,400 bytes passes, so the limit applies after trimming. Claude with an
  // image job is refused before the missing size is noticed, and width is named before height. A
  // layout job with width 0 fails because a width is present at all, whatever its value. The
  // declared type is compared with the type found in the bytes, case included. The long Base64
  // text has 22,369,628 characters, one group of four over the limit.
  const std::vector<Case> cases = {
      {"spaces only", job("layout", "auto", {}, {}, {}, " \t\xE3\x80\x80 "), ErrorCode::InvalidArgument, "The prompt is empty"},
      {"NUL", job("layout", "auto", {}, {}, {}, std::string("a\0b", 3)), ErrorCode::InvalidArgument,
       "The prompt contains a NUL character"},
      {"102,400 bytes padded", job("layout", "auto", {}, {}, {}, "  " + p100k + "\n"), ErrorCode::InvalidArgument, ""},
      {"102,401 bytes", job("layout", "auto", {}, {}, {}, p100k + "p"), ErrorCode::FileTooLarge,
       "The prompt is longer than 100 KB"},
      {"claude image, no size", job("image", "claude", {}, {}), ErrorCode::InvalidArgument,
       "Claude cannot draw images; choose auto, codex or gemini"},
      {"no width, no height", job("image", "auto", {}, {}), ErrorCode::InvalidArgument,
       "An image job needs width between 1 and 8192 pixels"},
      {"width 0", job("image", "codex", 0, 10), ErrorCode::InvalidArgument,
       "An image job needs width between 1 and 8192 pixels"},
      {"width 8193", job("image", "codex", 8193, 10), ErrorCode::InvalidArgument,
       "An image job needs width between 1 and 8192 pixels"},
      {"height 0", job("image", "codex", 10, 0), ErrorCode::InvalidArgument,
       "An image job needs height between 1 and 8192 pixels"},
      {"8192 square", job("image", "gemini", 8192, 8192), ErrorCode::InvalidArgument, ""},
      {"layout with width 0", job("layout", "auto", 0, {}), ErrorCode::InvalidArgument,
       "Only image jobs take a width and height"},
      {"layout with height", job("layout", "auto", {}, 5), ErrorCode::InvalidArgument,
       "Only image jobs take a width and height"},
      {"layout, 4 images", job("layout", "claude", {}, {}, std::vector<BridgeJobImage>(4, image("image/png"))),
       ErrorCode::InvalidArgument, ""},
      {"layout, 5 images", job("layout", "claude", {}, {}, std::vector<BridgeJobImage>(5, image("image/png"))),
       ErrorCode::FileTooLarge, "At most 4 images can be sent in one job"},
      {"image, 3 images", job("image", "codex", 64, 64, std::vector<BridgeJobImage>(3, image("image/png"))),
       ErrorCode::FileTooLarge, "At most 2 images can be sent in one job"},
      {"PNG sent as JPEG", job("layout", "auto", {}, {}, {image("image/jpeg")}), ErrorCode::InvalidArgument,
       "Image 1 is image/png but was sent as image/jpeg"},
      {"type in capitals", job("layout", "auto", {}, {}, {image("IMAGE/PNG")}), ErrorCode::InvalidArgument,
       "Image 1 is image/png but was sent as IMAGE/PNG"},
      {"GIF", job("layout", "auto", {}, {}, {image("image/gif", gif64)}), ErrorCode::DecodeFailed,
       "Image 1 is not a PNG, JPEG or WebP image"},
      {"second bad", job("layout", "auto", {}, {}, {image("image/png"), image("image/png", "ab$c")}),
       ErrorCode::InvalidArgument, "Image 2 is not base64: invalid character '$' at offset 2"},
      {"unpadded", job("layout", "auto", {}, {}, {image("image/png", "YWJjZA")}), ErrorCode::InvalidArgument,
       "Image 1 is not base64: the length is not a multiple of 4 (padding is required)"},
      {"Base64 over 22,369,624", job("layout", "auto", {}, {}, {image("image/png", std::string(22'369'628, 'A'))}),
       ErrorCode::FileTooLarge, "Image 1 is larger than 16 MB"},
  };
  // The message decides whether a row was accepted: it stays empty unless build_bridge_job_body
  // throws.
  for (const auto& c : cases) {
    std::string got;
    ErrorCode code = ErrorCode::InvalidArgument;
    try {
      build_bridge_job_body(c.request);
    } catch (const CommandError& e) {
      code = e.code();
      got = e.message();
    }
    EXPECT_EQ(got, c.message) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
}

// Covers the one size that the limit on the text cannot catch. 16,777,216 and 16,777,217 bytes
// both need 5,592,406 groups of three, so both encode to 22,369,624 characters, and only the
// decoded length tells them apart.
TEST(BridgeJobBody, ADecodedPictureOver16MiBIsRefused) {
  // 16 MiB and one byte that begin as a PNG: its Base64 is exactly at the text limit.
  std::string bytes(kBridgeImageMaxBytes + 1, '\0');
  // The eight-byte PNG signature. The rest stays zero, which is enough because the type check
  // accepts the picture by how it begins; without it the picture would be refused for its format
  // and not for its size.
  bytes.replace(0, 8, "\x89PNG\r\n\x1a\n");
  std::string b64 = vision::base64_encode(bytes);
  // If this fails, the refusal below could come from the text limit and would no longer test the
  // decoded size.
  ASSERT_EQ(b64.size(), kBridgeImageBase64MaxChars);
  CommandError e = error_of([&] {
    build_bridge_job_body(BridgeJobRequest{"layout", "auto", "x", {BridgeJobImage{"image/png", b64}}, {}, {}});
  });
  EXPECT_EQ(e.code(), ErrorCode::FileTooLarge);
  EXPECT_EQ(e.message(), "Image 1 is larger than 16 MB");
  // One byte less is a picture of 16 MiB exactly, accepted.
  bytes.pop_back();
  // The popped byte leaves the length of the Base64 text unchanged, so this passes only if the
  // decoded limit is inclusive.
  EXPECT_NO_THROW(build_bridge_job_body(
      BridgeJobRequest{"layout", "auto", "x", {BridgeJobImage{"image/png", vision::base64_encode(bytes)}}, {}, {}}));
}

TEST(BridgePairing, TheAddressIsCheckedBeforeTheCodeAndNothingIsSentForEither) {
  ScriptedHttpServer bridge({ScriptedHttpServer::answer(200, "{}")});
  // A blank inside the code is refused, although blanks around it are trimmed elsewhere. The fifth
  // entry starts with a full-width digit one, which is not an ASCII digit; its literal is split
  // because "\x91" followed directly by 2 would be read as one longer hex escape.
  for (std::string code : {"12 3456", "12345", "1234567", "12345a", "\xEF\xBC\x91" "23456", ""}) {
    CommandError e = error_of([&] { pair_with_bridge(bridge.origin(), code); });
    EXPECT_EQ(e.message(), "The pairing code must be 6 digits") << code;
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
  }
  // Both arguments are wrong here, and the address is the one reported.
  EXPECT_EQ(error_of([&] { pair_with_bridge("localhost", "12"); }).message(), "Bridge address has an invalid host name");
  // The address used in the loop is a valid loopback origin with a listener behind it, so zero
  // connections shows that the code was checked before any network use.
  EXPECT_EQ(bridge.connections(), 0u);
}

// Sends each hostile answer through the plain transport and then through pairing, measuring time
// and memory for both. The transport hands over what it received, while pairing has to understand
// the answer and so refuses it.
TEST(BridgeTransport, HostileAnswersEndWithinTheLimitAndBoundedMemory) {
  // ORIGIN is a placeholder, replaced in the loop because each server gets its own address.
  const std::string not_a_bridge = R"({"code":"external_tool","message":"ORIGIN is not a Nubo AI Bridge"})";
  for (const auto& h : hostile_answers()) {
    SCOPED_TRACE(h.name);
    ScriptedHttpServer server({h.reply});
    const std::string origin = server.origin();
    std::string outcome;
    MeasuredWork m = measure_work([&] {
      try {
        BridgeHttpRequest r;
        r.base_url = origin;
        r.path = "/status";
        // A stalled answer meets a short limit; a large one gets room to arrive even on a busy machine.
        r.seconds = h.kind == Hostile::StallsMidBody ? 2 : 60;
        BridgeAnswer a = bridge_http_send(r);
        // Success and failure are both written as text, so one comparison further down covers
        // either outcome.
        outcome = fmt::format("{} with {} bytes", a.status, a.body.size());
      } catch (const CommandError& e) {
        outcome = json_dump(e.to_json());
      }
    });
    EXPECT_LT(m.seconds, 60.0);
    // The measurement of memory is optional; where there is none, the bound is not checked and the
    // rest of the case still runs.
    if (m.peak_growth) {
      EXPECT_LT(*m.peak_growth, kHostileMemoryBound);
    }
    if (h.kind == Hostile::StallsMidBody) {
      // The head came and then nothing: the limit ran out, as if nothing had come.
      EXPECT_EQ(outcome, R"({"code":"unreachable","message":"Nubo AI Bridge at )" + origin + R"( did not answer within 2 s"})");
      // Shows that the client really waited for about its 2 s limit and did not give up at once
      // with the same message. The half second leaves room for coarse timers.
      EXPECT_GE(m.seconds, 1.5);
      continue;  // pairing has the same transport and a 15 s limit
    }
    // Status and job answers go to the page unread (up to 128 MiB); pairing reads its answer and refuses these.
    std::uint64_t size = h.kind == Hostile::HundredMegabytes ? kHostileBodyBytes
                         : h.kind == Hostile::NotJson        ? 41
                                                             : 60001;
    // The large answer is below the cap of 128 MiB, so it has to arrive whole. The exact byte
    // counts would expose an answer that was cut short.
    EXPECT_EQ(outcome, fmt::format("200 with {} bytes", size));
    std::string pairing;
    MeasuredWork paired = measure_work([&] {
      pairing = json_dump(error_of([&] { pair_with_bridge(origin, "123456"); }).to_json());
    });
    std::string expected = not_a_bridge;
    expected.replace(expected.find("ORIGIN"), 6, origin);
    EXPECT_EQ(pairing, expected);
    if (paired.peak_growth) {
      EXPECT_LT(*paired.peak_growth, kHostileMemoryBound);
    }
  }
}

// The accepted ids include the longest, 128 characters, and the refused ones start at 129.
TEST(BridgeJobIds, FollowTheBridgesRule) {
  for (std::string ok : {std::string("a"), std::string(128, 'Z'), std::string("job_1-X")}) {
    EXPECT_NO_THROW(check_bridge_job_id(ok)) << ok;
  }
  // The id becomes part of the request path, so a slash or a dot could change which route is
  // asked. "é" is a letter but not an ASCII one.
  for (std::string bad : {std::string(""), std::string(129, 'a'), std::string("a/b"), std::string("a.b"),
                          std::string(" a"), std::string("é")}) {
    CommandError e = error_of([&] { check_bridge_job_id(bad); });
    EXPECT_EQ(e.message(), "jobId must match ^[A-Za-z0-9_-]{1,128}$") << bad;
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
  }
}

TEST(BridgeTransport, AnswersUpTo128MiBAndMapsEachFailure) {
  constexpr std::uint64_t kCap = kBridgeAnswerMaxBytes;
  // The bodies are streamed by the fake, never held by it.
  auto streaming = [](std::uint64_t size) {
    return [size](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(size, "application/octet-stream",
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 static const std::string chunk(1 << 20, 'b');
                                 sink.write(chunk.data(), std::min<std::size_t>(length, chunk.size()));
                                 (void)offset;
                                 return true;
                               });
    };
  };
  // Calls the transport directly without a token, which these servers do not ask for. The default
  // of 10 s suits small answers; the two large ones pass 60.
  auto send = [](const std::string& base, unsigned seconds = 10) {
    BridgeHttpRequest r;
    r.base_url = base;
    r.path = "/status";
    r.seconds = seconds;
    return bridge_http_send(r);
  };
  {
    // The cap is inclusive: exactly 128 MiB, 134,217,728 bytes, is still an answer, and the next
    // block shows that one byte more is an error.
    FakeHttpServer exact(streaming(kCap));
    BridgeAnswer a = send(exact.origin(), 60);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body.size(), kCap);
  }
  {
    FakeHttpServer over(streaming(kCap + 1));
    CommandError e = error_of([&] { send(over.origin(), 60); });
    EXPECT_EQ(e.code(), ErrorCode::FileTooLarge);
    EXPECT_EQ(e.message(), "The answer of Nubo AI Bridge exceeded 128 MB");
  }
  // Accepts the connection and sends nothing, so the time limit has to end the call. That gives
  // Unreachable, while the refused connection below gives ExternalTool.
  ScriptedHttpServer silent({ScriptedReply{"", true}});
  CommandError e = error_of([&] { send(silent.origin(), 1); });
  EXPECT_EQ(e.code(), ErrorCode::Unreachable);
  EXPECT_EQ(e.message(), "Nubo AI Bridge at " + silent.origin() + " did not answer within 1 s");

  std::string closed = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
  e = error_of([&] { send(closed); });
  EXPECT_EQ(e.code(), ErrorCode::ExternalTool);
  // Only the beginning is compared, because what follows the colon is the reason and may differ
  // between systems.
  EXPECT_EQ(e.message().rfind("Cannot reach Nubo AI Bridge at " + closed + ": ", 0), 0u) << e.message();

  // Promises 50 bytes, sends the 6 bytes of {"ok": and closes. The client must report an error and
  // must not pass the fragment on as an answer.
  ScriptedHttpServer cut({ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"ok\":", false}});
  e = error_of([&] { send(cut.origin()); });
  EXPECT_EQ(e.code(), ErrorCode::Io);
  EXPECT_EQ(e.message().rfind("Cannot read the answer of Nubo AI Bridge: ", 0), 0u) << e.message();

  // Every status outside 3xx is an answer; invalid UTF-8 is replaced.
  ScriptedHttpServer failing({ScriptedHttpServer::answer(500, "oops \xFF!")});
  BridgeAnswer a = send(failing.origin());
  // The byte FF cannot occur in UTF-8 and would make the JSON invalid, so it turns into U+FFFD,
  // written EF BF BD.
  EXPECT_EQ(json_dump(a.to_json()), "{\"status\":500,\"body\":\"oops \xEF\xBF\xBD!\"}");
}

// Follows one keyring record through a wrong code, the right one, a replay and four impostors.
// After the right code the record must stay byte for byte the same, which is why it is compared
// again after each later attempt.
TEST(KeyringBridge, PairingKeepsOnlyARightCodesTokenAndNeverShowsIt) {
  TestCa ca;
  ServerCertificate cert = ca.issue("bridge");
  // Makes the test CA the trusted one while this test runs. Without it the https connections would
  // fail on the certificate before any pairing answer was read.
  ScopedEnv trust("SSL_CERT_FILE", ca.ca_file());
  FakeBridge bridge(&cert);
  TestApp t = make_app();
  const std::string base = bridge.origin("https");

  // A wrong code: refused, nothing stored.
  EXPECT_EQ(json_dump(t.ok("ai_bridge_pair", pair_args(base + "/", "654321"))),
            R"({"paired":false,"status":403,"baseUrl":")" + base + R"("})");
  // An empty result stands for no record in the keyring. The wrong code itself is not an error:
  // the command succeeds and reports paired as false with the status.
  EXPECT_EQ(secret_tool_lookup(kPairingItem), "");
  EXPECT_EQ(t.ok("ai_bridge_pairing", Json::object()), nullptr);

  // The right code, typed with blanks: the record holds exactly the address and the token.
  Reply paired = t.call("ai_bridge_pair", pair_args("  " + base + "//", " 123456\t"));
  EXPECT_EQ(paired.body, R"({"paired":true,"status":200,"baseUrl":")" + base + R"("})");
  // The blanks around the code were removed before sending, so the bridge sees only the six
  // digits.
  EXPECT_EQ(bridge.requests().back().body, R"({"code":"123456"})");
  const std::string record = R"({"baseUrl":")" + base + R"(","token":")" + kToken + R"("})";
  EXPECT_EQ(secret_tool_lookup(kPairingItem), record);
  // keys_unsorted lists the keys in the order they are stored, which jq's keys would hide by
  // sorting them.
  EXPECT_EQ(shell("printf '%s' '" + secret_tool_lookup(kPairingItem) + "' | jq -c 'keys_unsorted'"),
            "[\"baseUrl\",\"token\"]\n");
  Reply pairing = t.call("ai_bridge_pairing", Json::object());
  EXPECT_EQ(pairing.body, R"({"baseUrl":")" + base + R"("})");

  // The code replayed: refused, the pairing kept.
  Reply replay = t.call("ai_bridge_pair", pair_args(base, "123456"));
  EXPECT_EQ(replay.body, R"({"paired":false,"status":403,"baseUrl":")" + base + R"("})");
  EXPECT_EQ(secret_tool_lookup(kPairingItem), record);

  // Other servers that answer 200 without a bridge's token: refused, nothing changes, no token sent.
  struct Impostor {
    std::string body;
    int status;
  };
  // The first token has 42 allowed characters and is too short; the second has 43 but ends in "+",
  // outside the alphabet. The third body is not JSON. The last carries a well-formed token with
  // status 201, and only 200 counts as paired.
  for (const Impostor& imp : std::vector<Impostor>{{R"({"token":")" + std::string(42, 'x') + R"("})", 200},
                                                   {R"({"token":")" + std::string(42, 'x') + R"(+"})", 200},
                                                   {"<html>pair</html>", 200},
                                                   {R"({"token":")" + kToken + R"("})", 201}}) {
    // The impostor uses the bridge's certificate, so TLS succeeds and only its answer can get it
    // refused. The handler refers to imp, which lives as long as this turn of the loop, as does
    // the server.
    FakeHttpServer other([&](const httplib::Request&, httplib::Response& res) {
      res.status = imp.status;
      res.set_content(imp.body, "application/json");
    }, cert.cert_file, cert.key_file);
    Reply r = t.call("ai_bridge_pair", pair_args(other.origin("https"), "123456"));
    if (imp.status == 200) {
      EXPECT_EQ(r.body, R"({"code":"external_tool","message":")" + other.origin("https") +
                            R"( is not a Nubo AI Bridge"})") << imp.body;
    } else {
      EXPECT_EQ(r.body, R"({"paired":false,"status":201,"baseUrl":")" + other.origin("https") + R"("})");
    }
    EXPECT_EQ(secret_tool_lookup(kPairingItem), record) << imp.body;
    // The stored token belongs to the paired address. A pairing attempt at another address must
    // not carry it along.
    for (const auto& req : other.requests()) EXPECT_FALSE(req.has_header("Authorization"));
  }

  // The pairing still reaches the bridge, with its token; no answer carries the token.
  Reply status = t.call("ai_bridge_status", Json::object());
  ASSERT_EQ(status.kind, Reply::Kind::Json) << status.body;
  EXPECT_EQ(t.ok("ai_bridge_status", Json::object())["status"], 200);
  // Looks through the raw replies, errors included, since a token could leak through a message as
  // well as through a field.
  for (const Reply& r : {paired, pairing, replay, status}) EXPECT_EQ(r.body.find(kToken), std::string::npos);
  EXPECT_EQ(bridge.requests().back().header("Authorization"), "Bearer " + kToken);
}

// A record that cannot be used reads as "not paired" but is left in the keyring, so reading the
// pairing has no side effect on what another program stored.
TEST(KeyringBridge, UnusableRecordsCountAsNotPairedAndStay) {
  TestApp t = make_app();
  const std::string not_paired = R"({"code":"not_signed_in","message":"This computer is not paired with Nubo AI Bridge"})";
  EXPECT_EQ(t.error("ai_bridge_status", Json::object()), not_paired);
  // Each record departs from the usable form in one way: an extra key, capitals in the host, a
  // trailing slash, an empty address, a short token, a token that is a number, text after the
  // object, a repeated key, and no JSON at all. Addresses that would be normalised when typed are
  // refused here, so a stored address has to be in its final form already.
  const std::vector<std::string> records = {
      R"({"baseUrl":"https://studio.example.com","token":")" + kToken + R"(","extra":1})",
      R"({"baseUrl":"https://Studio.example.com","token":")" + kToken + R"("})",
      R"({"baseUrl":"https://studio.example.com/","token":")" + kToken + R"("})",
      R"({"baseUrl":"","token":")" + kToken + R"("})",
      R"({"baseUrl":"https://studio.example.com","token":")" + std::string(42, 'x') + R"("})",
      R"({"baseUrl":"https://studio.example.com","token":7})",
      R"({"baseUrl":"https://studio.example.com","token":")" + kToken + R"("} x)",
      R"({"baseUrl":"https://studio.example.com","baseUrl":"https://studio.example.com","token":")" + kToken + R"("})",
      "not json",
  };
  for (const std::string& record : records) {
    secret_tool_store(kPairingItem, record);
    EXPECT_EQ(t.ok("ai_bridge_pairing", Json::object()), nullptr) << record;
    // The error must be exactly the one for a missing record, so a damaged record gives no hint of
    // its own.
    EXPECT_EQ(t.error("ai_bridge_job_poll", Json{{"jobId", "job_1"}}), not_paired) << record;
    EXPECT_EQ(secret_tool_lookup(kPairingItem), record);
  }
  // A usable record written by another program is the pairing.
  secret_tool_store(kPairingItem, R"({"token":")" + kToken + R"(","baseUrl":"https://studio.example.com"})");
  // The keys are in the opposite order from what the application writes, and the record still
  // counts.
  EXPECT_EQ(json_dump(t.ok("ai_bridge_pairing", Json::object())), R"({"baseUrl":"https://studio.example.com"})");
  EXPECT_EQ(t.ok("ai_bridge_unpair", Json::object()), true);
  // The result tells whether there was something to remove, so a second call gives false and is
  // not an error.
  EXPECT_EQ(t.ok("ai_bridge_unpair", Json::object()), false);
  EXPECT_EQ(secret_tool_lookup(kPairingItem), "");
}

TEST(KeyringBridge, LoopbackIsNeverProxiedAndRedirectsGoNowhere) {
  // Proxies that would take anything, and a listener that a redirect points to.
  ScriptedHttpServer proxy({ScriptedHttpServer::answer(200, R"({"token":")" + kToken + R"("})")});
  // Would answer with 200, so a followed redirect would look like a working status call. The
  // connection count at the end settles it.
  ScriptedHttpServer elsewhere({ScriptedHttpServer::answer(200, R"({"ok":true})")});
  ScopedEnv http_proxy("http_proxy", proxy.origin());
  ScopedEnv https_proxy("https_proxy", proxy.origin());
  ScopedEnv https_proxy_upper("HTTPS_PROXY", proxy.origin());
  ScopedEnv all_proxy("ALL_PROXY", proxy.origin());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);

  FakeBridge bridge;
  TestApp t = make_app();
  // The proxy would hand out the same well-formed token, so success here does not yet show that
  // the bridge was asked; the proxy's connection count does.
  EXPECT_EQ(t.ok("ai_bridge_pair", pair_args(bridge.origin(), "123456"))["paired"], true);
  EXPECT_EQ(json_dump(t.ok("ai_bridge_pairing", Json::object())), R"({"baseUrl":")" + bridge.origin() + R"("})");

  bridge.status_override = [&](httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", elsewhere.origin() + "/status");
  };
  EXPECT_EQ(t.error("ai_bridge_status", Json::object()),
            R"({"code":"external_tool","message":")" + bridge.origin() +
                R"( answered with a redirect (HTTP 302); redirects are refused"})");
  bridge.status_override = [&](httplib::Response& res) {
    res.status = 307;
    // A host outside loopback, for which the proxy settings would apply. Following this redirect
    // would show up as a connection to the proxy.
    res.set_header("Location", "https://studio.example.com/status");
  };
  EXPECT_EQ(t.call("ai_bridge_status", Json::object()).kind, Reply::Kind::Error);
  EXPECT_EQ(proxy.connections(), 0u);
  EXPECT_EQ(elsewhere.connections(), 0u);

  // A failure status is an answer like any other.
  bridge.status_override = [](httplib::Response& res) {
    res.status = 500;
    res.set_content("bridge broke", "text/plain");
  };
  EXPECT_EQ(json_dump(t.ok("ai_bridge_status", Json::object())), R"({"status":500,"body":"bridge broke"})");
}

// Starts jobs with untidy input and inspects the recorded request with outside tools, then polls
// and cancels, and at the end checks that each refused call leaves the bridge's request count
// unchanged.
TEST(KeyringBridge, JobsCarryTheTokenAndTheBodyArrivesSortedAndCleaned) {
  TempDir dir;
  const std::string png = real_png(dir);
  FakeBridge bridge;
  TestApp t = make_app();
  ASSERT_EQ(t.ok("ai_bridge_pair", pair_args(bridge.origin(), "123456"))["paired"], true);

  // Base64 wrapped at 76 columns, with a line feed after every line.
  std::string wrapped = shell("base64 -w76 '" + (dir / "in.png").string() + "'");
  // The first line feed must come before the end of the text. A picture small enough for one line
  // would leave the wrapped case untested.
  ASSERT_NE(wrapped.find('\n'), wrapped.size() - 1);
  // The keys are out of order and the prompt has blanks around it, so the sorted keys and the
  // trimmed prompt found in the body must be the application's work.
  Json request = {{"request", Json{{"prompt", "  Hoa hồng ngà, \"ấm áp\"\n"},
                                   {"kind", "image"},
                                   {"width", 1024},
                                   {"images", Json::array({Json{{"mimeType", "image/png"}, {"base64", wrapped}}})},
                                   {"engine", "codex"},
                                   {"height", 768}}}};
  EXPECT_EQ(json_dump(t.ok("ai_bridge_job_start", request)), R"({"status":202,"body":"{\"jobId\":\"job_1\"}"})");
  RecordedRequest start = bridge.requests().back();
  EXPECT_EQ(start.method, "POST");
  EXPECT_EQ(start.target, "/v1/jobs");
  EXPECT_EQ(start.header("Accept"), "application/json");
  EXPECT_EQ(start.header("Content-Type"), "application/json");
  EXPECT_EQ(start.header("Authorization"), "Bearer " + kToken);

  write_file(dir / "body.json", start.body);
  const std::string body_file = "'" + (dir / "body.json").string() + "'";
  // jq -S -c writes sorted, compact JSON. The comparison succeeds only if the body already has
  // that form byte for byte; tr removes the line feed that jq adds.
  EXPECT_EQ(shell("jq -S -c . " + body_file + " | tr -d '\\n' | cmp - " + body_file + " && echo same"), "same\n");
  EXPECT_EQ(shell("jq -c 'keys_unsorted' " + body_file), "[\"engine\",\"height\",\"images\",\"kind\",\"prompt\",\"width\"]\n");
  EXPECT_EQ(shell("jq -r .prompt " + body_file), "Hoa hồng ngà, \"ấm áp\"\n");
  EXPECT_EQ(shell("jq -r '.images[0].base64' " + body_file + " | tr -d '\\n' | wc -c"),
            shell("base64 -w0 '" + (dir / "in.png").string() + "' | wc -c"));
  // jq -j adds no line feed of its own, and cmp confirms that the decoded picture is the original
  // file, not merely one of equal length.
  EXPECT_EQ(shell("jq -j '.images[0].base64' " + body_file + " | base64 -d | cmp - '" + (dir / "in.png").string() +
                  "' && echo same"),
            "same\n");

  // A layout job without pictures: neither "images" nor a size.
  t.ok("ai_bridge_job_start", Json{{"request", Json{{"kind", "layout"}, {"engine", "auto"}, {"prompt", "Bố cục"}}}});
  EXPECT_EQ(bridge.requests().back().body, R"({"engine":"auto","kind":"layout","prompt":"Bố cục"})");

  // Poll and cancel: the id goes into the path unchanged; every answer comes back unread.
  EXPECT_EQ(json_dump(t.ok("ai_bridge_job_poll", Json{{"jobId", "job_1"}})),
            R"({"status":200,"body":"{\"status\":\"running\",\"queued\":true,\"position\":2}"})");
  const std::string long_id(128, 'Q');
  // A 404 from the bridge is a successful command whose status the page has to read; it does not
  // become an error.
  EXPECT_EQ(t.ok("ai_bridge_job_poll", Json{{"jobId", long_id}})["status"], 404);
  EXPECT_EQ(bridge.requests().back().target, "/v1/jobs/" + long_id);
  EXPECT_EQ(t.ok("ai_bridge_job_cancel", Json{{"jobId", "job_1"}})["status"], 200);
  RecordedRequest cancel = bridge.requests().back();
  EXPECT_EQ(cancel.method, "DELETE");
  // The request before the cancel is the poll with the long id, so this covers one GET and one
  // DELETE. Adding a request between them would shift the index.
  for (const RecordedRequest& r : {bridge.requests()[bridge.requests().size() - 2], cancel}) {
    EXPECT_FALSE(r.has_header("Content-Type")) << r.method;
    EXPECT_EQ(r.body, "") << r.method;
    EXPECT_EQ(r.header("Authorization"), "Bearer " + kToken);
  }

  // A refused job, a bad id and a closed record send nothing.
  std::size_t sent = bridge.requests().size();
  EXPECT_EQ(t.error("ai_bridge_job_poll", Json{{"jobId", "a/b"}}),
            R"({"code":"invalid_argument","message":"jobId must match ^[A-Za-z0-9_-]{1,128}$"})");
  Json bad_second = request;
  // The bytes are still a PNG under a JPEG label. The first image is good, so the number 2 in the
  // message shows that images are counted from 1.
  bad_second["request"]["images"].push_back(Json{{"mimeType", "image/jpeg"}, {"base64", wrapped}});
  EXPECT_EQ(t.error("ai_bridge_job_start", bad_second),
            R"({"code":"invalid_argument","message":"Image 2 is image/png but was sent as image/jpeg"})");
  Json unknown = request;
  unknown["request"]["quality"] = "high";
  // Rejected differs from the errors above: the arguments do not fit the command's shape, so the
  // reply is plain text and not a JSON object with a code. Unknown fields are refused and not
  // ignored, inside images too.
  EXPECT_EQ(t.call("ai_bridge_job_start", unknown).kind, Reply::Kind::Rejected);
  Json unknown_image = request;
  unknown_image["request"]["images"][0]["name"] = "x.png";
  EXPECT_EQ(t.call("ai_bridge_job_start", unknown_image).kind, Reply::Kind::Rejected);
  Json bad_engine = request;
  bad_engine["request"]["engine"] = "gpt";
  EXPECT_EQ(t.call("ai_bridge_job_start", bad_engine).body,
            "invalid args `request` for command `ai_bridge_job_start`: unknown variant `gpt`, expected one of "
            "`auto`, `claude`, `codex`, `gemini`");
  // An empty address would mean the default public bridge. The unknown field has the call rejected
  // as malformed before that address could matter.
  EXPECT_EQ(t.call("ai_bridge_pair", Json{{"request", Json{{"baseUrl", ""}, {"code", "1"}, {"x", 1}}}}).kind,
            Reply::Kind::Rejected);
  // Holds for all the refusals since sent was taken; a call added in between that does reach the
  // bridge would break it.
  EXPECT_EQ(bridge.requests().size(), sent);
}
