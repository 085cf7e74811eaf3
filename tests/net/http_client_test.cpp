// The HTTP client against fake peers on 127.0.0.1: what goes on the wire, how
// each kind of failure is classified, the body cap, redirects, proxies and TLS.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/tool_runner.hpp"
#include "fake_http.hpp"
#include "net/http_client.hpp"
#include "temp_dir.hpp"

using namespace nubo;
using namespace nubo::net;
using nubo::testing::closed_loopback_port;
using nubo::testing::FakeHttpServer;
using nubo::testing::ScriptedHttpServer;
using nubo::testing::ScriptedReply;
using nubo::testing::TempDir;

namespace {

// Builds a plain request with a five-second limit, so that a peer that hangs fails the test
// instead of blocking the run. Tests that need other limits overwrite the field.
HttpRequest request(const std::string& method, const std::string& url) {
  HttpRequest r;
  r.method = method;
  r.url = url;
  r.total_timeout = std::chrono::seconds(5);
  return r;
}

// Sets an environment variable for one scope, restoring the old value.
class ScopedEnv {
 public:
  // The old value is copied into a string before the variable changes, since the pointer from
  // getenv may not survive setenv. A null value means that the variable is removed for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // An empty old_ means the variable did not exist, which differs from an empty value, so it is
  // unset again. Guards are destroyed in reverse order, so nested guards on the same name unwind
  // correctly.
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(HttpClient, SendsMethodsHeadersAndBodiesAsGiven) {
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::string wire_method;
    bool has_length;
    std::string wire_body;
  };
  // A POST without a body still announces its length, because a server may otherwise refuse it or
  // wait for one. GET and DELETE without a body send no Content-Length at all.
  const std::vector<Case> cases = {
      {"GET", std::nullopt, "GET", false, ""},
      {"POST", std::string(R"({"a":1})"), "POST", true, R"({"a":1})"},
      {"POST", std::nullopt, "POST", true, ""},
      {"PUT", std::string("x"), "PUT", true, "x"},
      {"DELETE", std::nullopt, "DELETE", false, ""},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer server({ScriptedHttpServer::answer(200, "ok")});
    HttpRequest r = request(c.method, server.origin() + "/p?q=1");
    r.headers = {{"Authorization", "Bearer t"}, {"X-One", "1"}, {"Content-Type", "application/json"}};
    r.body = c.body;
    HttpResult res = http_send(r);
    ASSERT_TRUE(res.ok()) << c.method << ": " << res.error_text;
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    const auto got = server.requests()[0];
    EXPECT_EQ(got.method, c.wire_method);
    EXPECT_EQ(got.target, "/p?q=1");
    EXPECT_EQ(got.body, c.wire_body);
    EXPECT_EQ(got.has_header("Content-Length"), c.has_length) << c.method;
    // An Expect header would make the client pause for an interim answer before sending the body,
    // and a Cookie header would mean state carried over from elsewhere.
    EXPECT_FALSE(got.has_header("Expect"));
    EXPECT_FALSE(got.has_header("Cookie"));
    // The caller's headers keep their order.
    std::vector<std::string> names;
    // Headers that the client adds itself are filtered out, so only the relative order of the
    // caller's three is compared.
    for (const auto& [k, v] : got.headers) {
      if (k == "Authorization" || k == "X-One" || k == "Content-Type") names.push_back(k);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Authorization", "X-One", "Content-Type"}));
  }
}

TEST(HttpClient, ClassifiesFailuresByWhatHappenedOnTheWire) {
  // The head promises 100 bytes while the replies built from it deliver 10, so the client can tell
  // a broken body from a complete one.
  const std::string head100 = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  struct Case {
    std::string name;
    ScriptedReply reply;
    HttpErrorKind kind;
    int status;  // 0: no answer head
  };
  // The flag in a reply says whether the peer keeps the connection open after its bytes (true) or
  // closes it (false). The kind depends on how far the answer got: a close before the full head is
  // RecvBeforeHeaders, a close after it is RecvBody, and an open but silent connection is Timeout
  // in both phases.
  const std::vector<Case> cases = {
      {"silent server", {"", true}, HttpErrorKind::Timeout, 0},
      {"closed without a byte", {"", false}, HttpErrorKind::RecvBeforeHeaders, 0},
      {"closed inside the head", {"HTTP/1.1 200 OK\r\nContent-Le", false}, HttpErrorKind::RecvBeforeHeaders, 0},
      {"closed mid-body", {head100 + "0123456789", false}, HttpErrorKind::RecvBody, 200},
      {"stalled mid-body", {head100 + "0123456789", true}, HttpErrorKind::Timeout, 200},
      {"not HTTP", {"hello\r\n\r\n", false}, HttpErrorKind::RecvBeforeHeaders, 0},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer server({c.reply});
    HttpRequest r = request("GET", server.origin() + "/");
    // The two stalling cases run until this limit, so it is kept short.
    r.total_timeout = std::chrono::milliseconds(1000);
    HttpResult res = http_send(r);
    // Comparing names instead of enum values makes a failure readable in the test log.
    EXPECT_EQ(http_error_kind_name(res.error), http_error_kind_name(c.kind)) << c.name << ": " << res.error_text;
    EXPECT_EQ(res.status, c.status) << c.name;
    // answered() follows the arrival of a head and not success: a transfer that breaks in mid-body
    // still counts as answered, with status 200.
    EXPECT_EQ(res.answered(), c.status != 0) << c.name;
    EXPECT_FALSE(res.error_text.empty()) << c.name;
  }

  HttpResult refused = http_send(request("GET", "http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/"));
  EXPECT_EQ(refused.error, HttpErrorKind::Connect) << refused.error_text;
  EXPECT_FALSE(refused.answered());

  // A scheme other than HTTP must be rejected, and the empty body shows that no local file was
  // read.
  HttpResult bad_scheme = http_send(request("GET", "file:///etc/passwd"));
  EXPECT_EQ(bad_scheme.error, HttpErrorKind::Other);
  EXPECT_TRUE(bad_scheme.body.empty());
}

TEST(HttpClient, CapsTheBodyAtTheLimitAndStreamsToASink) {
  ScriptedHttpServer server({ScriptedHttpServer::answer(200, "0123456789A")});
  HttpRequest r = request("GET", server.origin() + "/");
  // The body has 11 bytes, one more than allowed. The status is still reported because the head
  // had arrived before the cap was hit.
  r.max_body_bytes = 10;
  HttpResult res = http_send(r);
  EXPECT_EQ(res.error, HttpErrorKind::TooLarge);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.error_text, "Answer body exceeds 10 bytes");
  EXPECT_LE(res.body.size(), 10u);

  ScriptedHttpServer exact({ScriptedHttpServer::answer(200, "0123456789")});
  // The request is reused with its cap of 10, so a body of exactly 10 bytes must pass: the limit
  // is inclusive.
  r.url = exact.origin() + "/";
  res = http_send(r);
  EXPECT_TRUE(res.ok()) << res.error_text;
  EXPECT_EQ(res.body, "0123456789");

  // A sink takes the bytes; answering false stops the transfer.
  std::string big(300'000, 'z');
  ScriptedHttpServer streaming({ScriptedHttpServer::answer(200, big)});
  std::string seen;
  HttpRequest s = request("GET", streaming.origin() + "/");
  s.max_body_bytes = big.size();
  // The chunks are appended because the body may arrive in pieces of any size; only their
  // concatenation is defined.
  s.body_sink = [&](std::string_view chunk) {
    seen.append(chunk);
    return true;
  };
  res = http_send(s);
  EXPECT_TRUE(res.ok()) << res.error_text;
  EXPECT_EQ(seen, big);
  // With a sink the result holds no copy of the body, and body_bytes is what tells how much came
  // through.
  EXPECT_TRUE(res.body.empty());
  EXPECT_EQ(res.body_bytes, big.size());

  ScriptedHttpServer stopped({ScriptedHttpServer::answer(200, big)});
  s.url = stopped.origin() + "/";
  // A sink that refuses data ends in Aborted, which is kept apart from Cancelled, the outcome of
  // the caller's own check below.
  s.body_sink = [](std::string_view) { return false; };
  EXPECT_EQ(http_send(s).error, HttpErrorKind::Aborted);

  // The caller's cancel check stops a transfer that would otherwise wait.
  ScriptedHttpServer silent({ScriptedReply{"", true}});
  HttpRequest c = request("GET", silent.origin() + "/");
  // The timeout is far longer than the test should take, so the result can come only from the
  // cancel check.
  c.total_timeout = std::chrono::seconds(30);
  c.cancelled = [] { return true; };
  EXPECT_EQ(http_send(c).error, HttpErrorKind::Cancelled);
}

TEST(HttpClient, AnswersRedirectsUnlessAllowedAndThenOnlyToHttps) {
  ScriptedHttpServer target({ScriptedHttpServer::answer(200, "moved here")});
  ScriptedHttpServer server({ScriptedHttpServer::answer(302, "", {{"Location", target.origin() + "/new"}})});
  // By default a redirect is an ordinary answer: the call is ok, the 302 and its Location go to
  // the caller, and the target sees no connection. The lookup in lower case shows that header
  // names are matched without regard to case.
  HttpResult res = http_send(request("GET", server.origin() + "/old"));
  EXPECT_TRUE(res.ok());
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.header("location"), target.origin() + "/new");
  EXPECT_EQ(target.connections(), 0u);

  HttpRequest follow = request("GET", server.origin() + "/old");
  // The target has an http origin, so even a request that allows redirects must stop with an
  // error. It is then not reported as answered, although a 302 had been received.
  follow.redirects = RedirectPolicy::FollowHttps;
  res = http_send(follow);
  EXPECT_EQ(res.error, HttpErrorKind::Redirect) << res.error_text;
  EXPECT_FALSE(res.answered());
  EXPECT_EQ(target.connections(), 0u);
}

TEST(HttpClient, NeverSendsLoopbackRequestsThroughAProxy) {
  // The "proxy" answers whatever it is asked.
  ScriptedHttpServer proxy({ScriptedHttpServer::answer(200, "from the proxy")});
  FakeHttpServer local([](const httplib::Request&, httplib::Response& res) { res.set_content("local", "text/plain"); });
  ScopedEnv http_proxy("http_proxy", proxy.origin().c_str());
  ScopedEnv all_proxy("ALL_PROXY", proxy.origin().c_str());
  // Both spellings of the exemption list are cleared, so that a direct connection to loopback is
  // the client's own decision and not the result of the machine's settings.
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);

  for (std::string host : {"127.0.0.1", "localhost"}) {
    HttpResult res = http_send(request("GET", "http://" + host + ":" + std::to_string(local.port()) + "/x"));
    EXPECT_TRUE(res.ok()) << host << ": " << res.error_text;
    EXPECT_EQ(res.body, "local") << host;
  }
  EXPECT_EQ(proxy.connections(), 0u);

  // Other hosts go through the environment's proxy (the name is never resolved here).
  HttpResult res = http_send(request("GET", "http://updates.example.test/latest.json"));
  EXPECT_TRUE(res.ok()) << res.error_text;
  EXPECT_EQ(res.body, "from the proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A request to an HTTP proxy carries the full URL as its target, which proves that the client
  // addressed the proxy as such.
  EXPECT_EQ(proxy.requests()[0].target, "http://updates.example.test/latest.json");

  // ProxyPolicy::None connects directly even for other hosts.
  HttpRequest direct = request("GET", "http://127.0.0.1:" + std::to_string(local.port()) + "/x");
  direct.proxy = ProxyPolicy::None;
  EXPECT_EQ(http_send(direct).body, "local");
  // The count is still the one from the request to the other host, so this request did not touch
  // the proxy.
  EXPECT_EQ(proxy.connections(), 1u);
}

TEST(HttpClient, LoopbackHostTable) {
  // Accepted are the whole 127.x.x.x range, localhost in any case, names below it, a trailing root
  // dot, and ::1 with or without brackets.
  for (std::string h : {"127.0.0.1", "127.1.2.3", "localhost", "LOCALHOST", "api.localhost", "::1", "[::1]", "localhost."}) {
    EXPECT_TRUE(is_loopback_host(h)) << h;
  }
  // These are near misses: too few or too many octets, an octet above 255, trailing characters,
  // and localhost as the first label of another domain. The empty name is not loopback either.
  for (std::string h : {"128.0.0.1", "127.0.0", "127.0.0.1.5", "127.0.0.256", "localhost.example", "10.0.0.1",
                        "example.com", "", "127.0.0.1x"}) {
    EXPECT_FALSE(is_loopback_host(h)) << h;
  }
}

TEST(HttpClient, VerifiesTlsAgainstTheTrustStoreNamedBySslCertFile) {
  TempDir d;
  // A test CA, a leaf for 127.0.0.1 and a leaf for another name, all signed by it.
  std::string script = R"(set -e
cd ")" + d.path().string() + R"("
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Nubo Test CA" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
for leaf in good:IP:127.0.0.1 wrong:DNS:other.example.test; do
  name=${leaf%%:*}; san=${leaf#*:}
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $name.key -out $name.csr -subj "/CN=$name" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > $name.ext
  openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $name.pem -days 2 -extfile $name.ext 2>/dev/null
done)";
  ToolOutput made = run_tool_with_timeout(ToolCommand{"bash", {"-c", script}}, 60, "openssl");
  ASSERT_TRUE(made.status.success()) << made.stderr_bytes;

  auto hello = [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); };
  FakeHttpServer good(hello, (d / "good.pem").string(), (d / "good.key").string());
  FakeHttpServer wrong(hello, (d / "wrong.pem").string(), (d / "wrong.key").string());
  // Settings of the machine are removed first, so the test CA is unknown until the test names it.
  ScopedEnv no_file("SSL_CERT_FILE", nullptr);
  ScopedEnv no_dir("SSL_CERT_DIR", nullptr);

  HttpResult res = http_send(request("GET", good.origin("https") + "/"));
  EXPECT_EQ(res.error, HttpErrorKind::Tls) << res.error_text;
  // The handshake fails before any HTTP is sent, so the server must not have seen a request.
  EXPECT_EQ(good.request_count(), 0u);

  {
    // The variable is set after a request has already failed, so the client has to pick up the new
    // value within the same process.
    ScopedEnv ca("SSL_CERT_FILE", (d / "ca.pem").c_str());
    res = http_send(request("GET", good.origin("https") + "/"));
    EXPECT_TRUE(res.ok()) << res.error_text;
    EXPECT_EQ(res.body, "secure");
    // Trusted issuer, wrong name: still refused.
    res = http_send(request("GET", wrong.origin("https") + "/"));
    EXPECT_EQ(res.error, HttpErrorKind::Tls) << res.error_text;
  }
  // The guard above has ended and SSL_CERT_FILE is unset again, so this request can succeed only
  // through its own ca_file.
  HttpRequest pinned = request("GET", good.origin("https") + "/");
  pinned.ca_file = (d / "ca.pem").string();
  EXPECT_TRUE(http_send(pinned).ok());
  // The certificate for the other name was refused during the handshake, so no request reached
  // that server.
  EXPECT_EQ(wrong.request_count(), 0u);
}
