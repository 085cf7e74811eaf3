/*
 * Checks a payment QR address against the one allowed origin and fetches the image as a base64
 * data URL. check_qr_url comes first and returns the normalised address, which is what
 * fetch_qr_data_url has to be given, as the fetch itself does not look at the host. The fetch then
 * judges the answer in a fixed order: connection, redirect, status, type, size, body.
 */
#include "ai_credits_qr/payment_qr.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "ai_credits_qr/whatwg_url.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "net/http_client.hpp"
#include "user_library/library_store.hpp"
#include "vision/vision_text.hpp"

#ifndef NUBO_PAYMENT_QR_ORIGIN
#error "NUBO_PAYMENT_QR_ORIGIN must name the payment QR service's https origin"
#endif

namespace nubo {

std::string_view build_payment_qr_origin() { return NUBO_PAYMENT_QR_ORIGIN; }

namespace {

constexpr std::chrono::seconds kFetchLimit{15};
constexpr std::chrono::seconds kConnectLimit{10};
constexpr std::array<std::string_view, 4> kImageTypes = {"image/png", "image/jpeg", "image/webp", "image/gif"};

// The media type of a "content-type" value: the part before ";", trimmed,
// lower-cased; empty when the header is absent or holds other than visible
// ASCII and tabs.
std::string media_type(const std::optional<std::string>& header) {
  if (!header) return "";
  // The whole value is checked before it is cut at the semicolon, so a control character in a
  // parameter also gives an empty type, which the caller refuses.
  bool visible = std::all_of(header->begin(), header->end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 32 && c <= 126);
  });
  if (!visible) return "";
  std::string_view type(*header);
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  std::string out(type);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string check_qr_url(std::string_view text, std::string_view allowed_origin) {
  std::optional<WhatwgUrl> url = parse_whatwg_url(trim_unicode(text));
  if (!url) fail_invalid("Invalid QR URL: " + quote_library_text(text));
  std::optional<WhatwgUrl> allowed = parse_whatwg_url(allowed_origin);
  bool ok = allowed && url->scheme == "https" && allowed->scheme == "https" && url->host && allowed->host &&
            *url->host == *allowed->host && url->port == allowed->port && url->username.empty() &&
            url->password.empty();
  if (!ok) fail_invalid("QR URL host is not allowed: " + quote_library_text(text));
  // The address is rebuilt from the parsed parts, so the one fetched is the one that was checked,
  // not the caller's spelling of it.
  return url->href();
}

std::string fetch_qr_data_url(const std::string& url) {
  net::HttpRequest http;
  http.method = "GET";
  http.url = url;
  http.total_timeout = kFetchLimit;
  http.connect_timeout = kConnectLimit;
  http.max_body_bytes = kQrImageMaxBytes;  // one byte more ends the read
  http.redirects = net::RedirectPolicy::Refuse;

  net::HttpResult res = net::http_send(http);
  if (!res.answered()) fail(ErrorCode::Unreachable, "Cannot fetch QR image: " + res.error_text);
  // Redirects are not followed, as the target would not have passed check_qr_url. This test
  // precedes the general status test to give 3xx its own error.
  if (res.status >= 300 && res.status <= 399) fail_invalid("QR image redirects are not allowed");
  if (res.status != 200) fail(ErrorCode::ExternalTool, fmt::format("QR image server returned HTTP {}", res.status));
  std::string type = media_type(res.header("content-type"));
  if (std::find(kImageTypes.begin(), kImageTypes.end(), type) == kImageTypes.end()) {
    fail(ErrorCode::DecodeFailed, "Unsupported QR image content-type: " + quote_library_text(type));
  }
  // Size is tested before the general failure so that it keeps its own error code. Status and type
  // come earlier still: an oversized 404 page is reported as HTTP 404.
  if (res.error == net::HttpErrorKind::TooLarge) fail(ErrorCode::FileTooLarge, "QR image exceeds 512 KiB");
  if (!res.ok()) fail(ErrorCode::Io, "Cannot read QR image body: " + res.error_text);
  if (res.body.empty()) fail(ErrorCode::DecodeFailed, "QR image body is empty");
  return "data:" + type + ";base64," + vision::base64_encode(res.body);
}

}  // namespace nubo
