// The program's one HTTP(S) client: every network routine (account server,
// Gemini, AI bridge, payment QR images, updates) sends its requests here.
//
// One libcurl easy handle per request: nothing (connections, cookies, TLS
// sessions) is shared between two calls, and calls from different threads run
// independently. Each call blocks its thread until the answer is read, the
// whole-call limit ends or the caller cancels.
//
// What every request gets, whatever the caller asks:
// - a limit for the whole exchange (`total_timeout`) and one for setting up the
//   connection, name resolution and TLS included (`connect_timeout`, 10 s unless
//   the caller lowers it);
// - a cap on the answer body (`max_body_bytes`): one byte more ends the call
//   with HttpErrorKind::TooLarge, the bytes past the cap never held in memory;
// - http and https only; redirects are not followed unless the caller allows
//   them (then https targets only); a 3xx otherwise comes back as an answer;
// - TLS always verified (peer and host name). The trust store is the system's,
//   or the file in SSL_CERT_FILE and the folder in SSL_CERT_DIR when those are
//   set (the usual OpenSSL convention; libcurl itself ignores them). There is
//   no switch that turns verification off;
// - the proxy variables of the environment (http_proxy, https_proxy,
//   HTTPS_PROXY, all_proxy, no_proxy) are honoured as libcurl reads them,
//   except that a loopback host (localhost, 127.0.0.0/8, ::1) is never proxied:
//   a bearer token for a local service must not pass through a proxy;
// - failures are classified by libcurl's error code, never by the words of its
//   message (a time-out is HttpErrorKind::Timeout however libcurl words it).
//
// Request headers are never logged. `http_global_init` runs once when the
// application is set up, before its threads start; every call also makes sure
// it ran.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nubo::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{10'000};

enum class RedirectPolicy {
  Refuse,       // a 3xx is answered as it is (its Location header tells where)
  FollowHttps,  // follow up to max_redirects hops, to https URLs only
};

enum class ProxyPolicy {
  Environment,  // the proxy variables, loopback hosts excepted
  None,         // always connect directly
};

struct HttpRequest {
  std::string method = "GET";  // "GET", "POST", "PUT", "DELETE", "HEAD", ...
  std::string url;             // http:// or https://
  // Sent in this order after the Host line. A header given with an empty value
  // removes one that libcurl would add itself ("Accept", "Expect", ...).
  // Give "Content-Type" when sending a body: libcurl would otherwise add a form type.
  HttpHeaders headers;
  // The request body; none sends no body (a POST without one sends Content-Length: 0).
  std::optional<std::string> body;

  std::chrono::milliseconds total_timeout{30'000};
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  std::uint64_t max_body_bytes = 10 * 1024 * 1024;

  RedirectPolicy redirects = RedirectPolicy::Refuse;
  int max_redirects = 5;
  ProxyPolicy proxy = ProxyPolicy::Environment;
  // A trust file used in place of SSL_CERT_FILE and the system's store (tests,
  // pinned services). Verification stays on either way.
  std::optional<std::string> ca_file;
  std::string user_agent = "NuboAlbum/" NUBO_VERSION;

  // Streaming: when set, each chunk of the answer body goes here instead of
  // into HttpResult::body (the cap still counts every byte). Answer false to
  // stop the transfer (HttpErrorKind::Aborted).
  std::function<bool(std::string_view chunk)> body_sink;
  // Polled while the transfer runs (at least once a second); true stops it
  // with HttpErrorKind::Cancelled.
  std::function<bool()> cancelled;
};

enum class HttpErrorKind {
  None,
  Timeout,            // the whole-call or connect limit ran out
  Resolve,            // the host name could not be resolved
  Connect,            // the connection was refused or could not be made
  Tls,                // handshake or certificate verification failed
  Proxy,              // the proxy could not be resolved, reached or refused the tunnel
  Send,               // sending the request failed
  RecvBeforeHeaders,  // the connection failed before a complete answer head arrived
  RecvBody,           // the connection failed while the body was read
  TooLarge,           // the body passed max_body_bytes
  Redirect,           // too many redirects, or one to a refused scheme
  Aborted,            // the body sink asked to stop
  Cancelled,          // the caller's cancel check answered true
  Other,              // anything else libcurl reports (bad URL, out of memory, ...)
};

// "timeout", "resolve", ... (for logs and tests).
std::string_view http_error_kind_name(HttpErrorKind kind);

struct HttpResult {
  // 0 until a complete answer head (status line and headers) has arrived.
  int status = 0;
  // The final answer's headers in arrival order, names as the server sent them.
  HttpHeaders headers;
  // The body as far as it was read (empty when a body sink took it).
  std::string body;
  std::uint64_t body_bytes = 0;

  HttpErrorKind error = HttpErrorKind::None;
  std::string error_text;  // libcurl's description of the failure

  bool ok() const { return error == HttpErrorKind::None; }
  // True when an answer head arrived, even if reading its body failed later.
  bool answered() const { return status != 0; }
  // The first header with this name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

void http_global_init();

// Sends one request and waits for its outcome. Never throws for network
// failures: they come back in HttpResult::error.
HttpResult http_send(const HttpRequest& request);

// True for localhost, any 127.x.x.x address and ::1 (with or without brackets).
bool is_loopback_host(std::string_view host);

}  // namespace nubo::net
