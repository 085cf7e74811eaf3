/*
 * Performs a single HTTP or HTTPS exchange per call on a new libcurl handle and reports the
 * outcome, failures included, in an `HttpResult`. `http_send` sets the options and runs the
 * transfer; libcurl then feeds header lines and body chunks to callbacks that share one `Transfer`
 * on its stack. A callback stops the transfer by its return value and leaves a flag behind,
 * because libcurl's own code doesn't tell why. Afterwards `classify` joins code and flags into an
 * error kind, and whether a final head arrived decides if status and headers are kept.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace nubo::net {

namespace {

// Counts over the whole transfer: interim answers and redirect hops add to the same total.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

// ASCII header names compare without case; the casts matter because `tolower` is undefined for
// negative `char` values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Header lines arrive with their line ending, so the blank line that closes a head trims to
// nothing.
std::string_view trim_http_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// What the callbacks see of one transfer.
struct Transfer {
  // Both pointers are borrowed from `http_send` and must stay valid until `curl_easy_perform`
  // returns.
  const HttpRequest* request = nullptr;
  HttpResult* result = nullptr;
  int head_status = 0;         // status of the head being read
  bool head_complete = false;  // a complete final head has arrived
  std::size_t header_bytes = 0;
  // Set by either the header or the body cap; libcurl reports both, and a stopped sink, as the
  // same write error.
  bool too_large = false;
  bool sink_stopped = false;
  bool body_reserved = false;
};

// The body's declared length when it is a plain decimal number.
std::optional<std::uint64_t> content_length(const HttpResult& result) {
  std::optional<std::string> value = result.header("content-length");
  // Nineteen digits always fit in 64 bits, so the sum below can't overflow; longer values count as
  // undeclared.
  if (!value || value->empty() || value->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// Called by libcurl for each header line. Returning anything other than the line's length aborts
// the transfer, hence the 0 once the cap is passed.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  t->header_bytes += n;
  if (t->header_bytes > kMaxHeaderBytes) {
    t->too_large = true;
    return 0;
  }
  std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new head: an interim 1xx, a redirect hop or the final answer.
    t->head_complete = false;
    // Headers of an earlier head are dropped, so the result ends up with those of the last one
    // only.
    t->result->status = 0;
    t->result->headers.clear();
    auto space = line.find(' ');
    int status = 0;
    if (space != std::string_view::npos) {
      // Reads up to three digits after the first space: "HTTP/1.1 404 Not Found" gives 404.
      // Without digits the status stays 0 and the head never counts as final.
      for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
        char c = line[i];
        if (c < '0' || c > '9') break;
        status = status * 10 + (c - '0');
      }
    }
    t->head_status = status;
    return n;
  }
  std::string_view trimmed = trim_http_space(line);
  if (trimmed.empty()) {
    // Interim 1xx heads end with a blank line too, but another head follows them.
    if (t->head_status >= 200) {
      // A redirect that libcurl will follow isn't the answer. If following it then fails,
      // `head_complete` is still false and `http_send` discards the hop's headers. A 3xx without a
      // Location, such as 304, is final.
      bool hop = t->request->redirects == RedirectPolicy::FollowHttps && t->head_status >= 300 &&
                 t->head_status < 400 && t->result->header("location").has_value();
      if (!hop) {
        t->head_complete = true;
        t->result->status = t->head_status;
      }
    }
    return n;
  }
  // Lines without a colon are ignored; repeated headers are kept as separate entries in arrival
  // order.
  auto colon = trimmed.find(':');
  if (colon != std::string_view::npos) {
    t->result->headers.emplace_back(std::string(trimmed.substr(0, colon)),
                                    std::string(trim_http_space(trimmed.substr(colon + 1))));
  }
  return n;
}

// Takes one body chunk, either into the sink or into `body`. The byte count grows in both cases,
// so the cap also binds sinks.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // The chunk that would cross the cap is dropped whole: with a cap of 100 and 90 bytes received,
  // a chunk of 20 ends the transfer at 90.
  if (t->result->body_bytes + n > t->request->max_body_bytes) {
    t->too_large = true;
    return 0;
  }
  t->result->body_bytes += n;
  if (!t->body_reserved && !t->request->body_sink) {
    // Room for the declared length (never past the cap) at once: growing by
    // doubling would hold about twice a large body while it is read.
    t->body_reserved = true;
    if (auto declared = content_length(*t->result)) {
      // The declared length comes from the server, so the cap limits what is reserved on its word.
      t->result->body.reserve(static_cast<std::size_t>(std::min(*declared, t->request->max_body_bytes)));
    }
  }
  if (t->request->body_sink) {
    if (!t->request->body_sink(std::string_view(data, n))) {
      t->sink_stopped = true;
      return 0;
    }
  } else {
    t->result->body.append(data, n);
  }
  return n;
}

// A nonzero return makes libcurl stop with `CURLE_ABORTED_BY_CALLBACK`, which `classify` turns
// into `Cancelled`.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->request->cancelled && t->request->cancelled() ? 1 : 0;
}

// Maps libcurl's code to an error kind, using the flags where the code alone is ambiguous.
// `connected` matters only for an unsupported protocol.
HttpErrorKind classify(CURLcode code, const Transfer& t, bool connected) {
  switch (code) {
    case CURLE_OK:
      // Not yet a success: `http_send` still checks that a complete final head arrived.
      return HttpErrorKind::None;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
      return HttpErrorKind::Resolve;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return HttpErrorKind::Proxy;
    case CURLE_COULDNT_CONNECT:
      return HttpErrorKind::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return HttpErrorKind::Tls;
    case CURLE_SEND_ERROR:
      return HttpErrorKind::Send;
    case CURLE_WRITE_ERROR:
      // The flags tell which callback limit or refusal caused the write error.
      if (t.too_large) return HttpErrorKind::TooLarge;
      if (t.sink_stopped) return HttpErrorKind::Aborted;
      return HttpErrorKind::Other;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpErrorKind::Cancelled;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpErrorKind::Redirect;
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
      // The same network failure means different things to a caller: before the final head nothing
      // is known of the answer, after it the status and headers are valid and only the body is cut
      // short.
      return t.head_complete ? HttpErrorKind::RecvBody : HttpErrorKind::RecvBeforeHeaders;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // A refused scheme: in the URL, in a redirect, or a server that does not speak HTTP/1.0 or later.
      if (t.head_status >= 300 && t.head_status < 400) return HttpErrorKind::Redirect;
      return connected ? HttpErrorKind::RecvBeforeHeaders : HttpErrorKind::Other;
    default:
      return HttpErrorKind::Other;
  }
}

// A variable set to an empty string counts as unset.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// The host part of a URL as libcurl parses it; empty when it cannot.
std::string url_host(const std::string& url) {
  // Using libcurl's own parser means the loopback test sees the same host as the transfer.
  std::string host;
  CURLU* u = curl_url();
  if (!u) return host;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* h = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
      // The text belongs to libcurl, so it is copied before being released with `curl_free`.
      host = h;
      curl_free(h);
    }
  }
  curl_url_cleanup(u);
  return host;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string_view http_error_kind_name(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::None: return "none";
    case HttpErrorKind::Timeout: return "timeout";
    case HttpErrorKind::Resolve: return "resolve";
    case HttpErrorKind::Connect: return "connect";
    case HttpErrorKind::Tls: return "tls";
    case HttpErrorKind::Proxy: return "proxy";
    case HttpErrorKind::Send: return "send";
    case HttpErrorKind::RecvBeforeHeaders: return "recv_before_headers";
    case HttpErrorKind::RecvBody: return "recv_body";
    case HttpErrorKind::TooLarge: return "too_large";
    case HttpErrorKind::Redirect: return "redirect";
    case HttpErrorKind::Aborted: return "aborted";
    case HttpErrorKind::Cancelled: return "cancelled";
    case HttpErrorKind::Other: return "other";
  }
  return "other";
}

// Returns a copy of the first matching value, ignoring case in the name; later duplicates are
// reachable only through `headers`.
std::optional<std::string> HttpResult::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

// `call_once` lets several threads send their first request together while libcurl is initialised
// just once.
void http_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Recognises loopback by spelling alone, with no name lookup. IPv6 brackets, one trailing dot and
// letter case are ignored first, so "[::1]" and "LOCALHOST." both match.
bool is_loopback_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // ".localhost" has 10 characters, so the size test demands a label before it: "api.localhost"
  // matches.
  if (lower == "localhost" || (lower.size() > 10 && lower.compare(lower.size() - 10, 10, ".localhost") == 0)) return true;
  if (lower == "::1" || lower == "0:0:0:0:0:0:0:1") return true;
  // 127.0.0.0/8 in dotted-quad form.
  if (lower.rfind("127.", 0) != 0) return false;
  int parts = 0;
  std::size_t i = 0;
  while (i <= lower.size()) {
    std::size_t j = lower.find('.', i);
    if (j == std::string::npos) j = lower.size();
    std::string_view part(lower.data() + i, j - i);
    // Length and digits are tested before `stoi`, which therefore can't throw.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(part)) > 255) {
      return false;
    }
    ++parts;
    i = j + 1;
  }
  return parts == 4;
}

// Blocks until the answer is complete, a limit is hit or the transfer is stopped. Failures come
// back in `error` and `error_text`; after a failure in the body, the status, the headers and the
// part of the body received so far remain in the result.
HttpResult http_send(const HttpRequest& request) {
  http_global_init();
  HttpResult result;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    result.error = HttpErrorKind::Other;
    result.error_text = "Cannot start an HTTP request";
    return result;
  }
  CURL* c = easy.get();
  Transfer t;
  t.request = &request;
  t.result = &result;
  // libcurl writes its detailed message here during the transfer; an empty first byte afterwards
  // means that it gave none.
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Together with the next option this gives each call a connection of its own, closed at the end.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);

  // Limits: the whole call, and setting up the connection within it.
  long total_ms = static_cast<long>(std::max<std::int64_t>(1, request.total_timeout.count()));
  // Zero would mean no limit, or libcurl's default for connecting, so both times are at least 1
  // ms.
  long connect_ms = static_cast<long>(std::max<std::int64_t>(1, request.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, total_ms);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(connect_ms, total_ms));

  // Method and body.
  const std::string& m = request.method;
  if (m == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.body) {
    // The size is given explicitly, so a body may contain zero bytes. libcurl doesn't copy the
    // data; `request` has to keep it alive during the transfer.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    // Setting the post fields already implies POST; this replaces only the method word, as for a
    // PUT with a body.
    if (m != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (m == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    // An explicit empty body is needed, since libcurl would otherwise try to read the POST data
    // through its read callback, by default from standard input.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
  } else if (m == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  // Headers in the caller's order; "Expect: 100-continue" never (it would
  // hold a body back for a second).
  curl_slist* list = nullptr;
  bool has_expect = false;
  for (const auto& [k, v] : request.headers) {
    if (iequals(k, "expect")) has_expect = true;
    // To libcurl, "Name:" without a value means leaving out the header it would add itself, so an
    // empty value suppresses a header instead of sending it empty.
    std::string line = v.empty() ? k + ":" : k + ": " + v;
    list = curl_slist_append(list, line.c_str());
  }
  if (!has_expect) list = curl_slist_append(list, "Expect:");
  // Owns the list until the function returns, because libcurl keeps only the pointer.
  std::unique_ptr<curl_slist, ListDeleter> header_list(list);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());

  // Redirects.
  if (request.redirects == RedirectPolicy::FollowHttps) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    // A negative number would mean unlimited redirects to libcurl, so it becomes 0.
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, request.max_redirects)));
    // The first URL may be plain http, but each redirect must lead to https.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  }

  // TLS: always verified; SSL_CERT_FILE / SSL_CERT_DIR name the trust store.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  std::optional<std::string> ca_file = request.ca_file ? request.ca_file : env_text("SSL_CERT_FILE");
  std::optional<std::string> ca_dir = env_text("SSL_CERT_DIR");
  if (ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file->c_str());
  // A file named by the request also shuts out the environment's directory, so that SSL_CERT_DIR
  // adds nothing to the caller's choice.
  if (ca_dir && !request.ca_file) curl_easy_setopt(c, CURLOPT_CAPATH, ca_dir->c_str());

  // Proxies: the environment's, except for loopback hosts.
  if (request.proxy == ProxyPolicy::None || is_loopback_host(url_host(request.url))) {
    // An empty string turns proxies off, including those from the environment; leaving the option
    // unset lets libcurl read the proxy variables.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  }
  // Without this, a proxy's reply to CONNECT would reach `on_header` and could pass for the final
  // head.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (request.cancelled) {
    // libcurl calls the progress function only with NOPROGRESS switched off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  }

  CURLcode code = curl_easy_perform(c);
  char* peer = nullptr;
  // A known peer address shows that a connection was made, whatever happened afterwards.
  bool connected = curl_easy_getinfo(c, CURLINFO_PRIMARY_IP, &peer) == CURLE_OK && peer && *peer;
  result.error = classify(code, t, connected);
  if (result.error == HttpErrorKind::None && t.head_complete) {
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
    return result;
  }
  if (result.error == HttpErrorKind::None) {
    // libcurl takes a connection closed inside the head for the end of the answer.
    result.error = HttpErrorKind::RecvBeforeHeaders;
    result.error_text = "The connection closed before the answer's headers were complete";
  }
  if (!t.head_complete) {
    // Headers of a redirect hop or a half-read head must not pass for those of an answer.
    result.status = 0;
    result.headers.clear();
  }
  if (result.error == HttpErrorKind::TooLarge) {
    // Both caps share one error kind; the header count shows which was exceeded.
    result.error_text = t.header_bytes > kMaxHeaderBytes
                            ? fmt::format("Answer headers exceed {} bytes", kMaxHeaderBytes)
                            : fmt::format("Answer body exceeds {} bytes", request.max_body_bytes);
  } else if (result.error == HttpErrorKind::Aborted) {
    result.error_text = "The transfer was stopped";
  } else if (result.error == HttpErrorKind::Cancelled) {
    result.error_text = "The transfer was cancelled";
  } else if (result.error_text.empty()) {
    // libcurl's detailed message is preferred, with the general text for the code as a fallback.
    // The empty test above preserves the message already set for a connection closed early.
    result.error_text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    while (!result.error_text.empty() && (result.error_text.back() == '\n' || result.error_text.back() == '\r')) {
      result.error_text.pop_back();
    }
  }
  return result;
}

}  // namespace nubo::net
