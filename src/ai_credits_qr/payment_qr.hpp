// The payment QR image of an AI credit top-up order, fetched for the front
// end from the one payment QR service and handed back as a data URL: https
// only, that service's host and port only, no user info, no redirect
// followed, four raster types, at most 512 KiB.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nubo {

// The payment QR service's https origin built into the program.
std::string_view build_payment_qr_origin();

// Where QR images may come from; registered at set-up (the build's origin, or
// a test's fake, which may be on 127.0.0.1).
struct PaymentQrService {
  std::string origin;
};

inline constexpr std::uint64_t kQrImageMaxBytes = 524'288;

// The trimmed address parsed as a browser would, answered in its normalised
// form when its scheme is https and its host and port are the allowed
// origin's, without user name or password. Throws invalid_argument
// "Invalid QR URL: <quoted>" or "QR URL host is not allowed: <quoted>", the
// address shown as it was received.
std::string check_qr_url(std::string_view text, std::string_view allowed_origin);

// GET of the normalised address: "data:<type>;base64,<bytes>". Throws
// unreachable "Cannot fetch QR image: <why>"; invalid_argument "QR image
// redirects are not allowed"; external_tool "QR image server returned HTTP
// <status>"; decode_failed "Unsupported QR image content-type: <quoted>" and
// "QR image body is empty"; io "Cannot read QR image body: <why>";
// file_too_large "QR image exceeds 512 KiB".
std::string fetch_qr_data_url(const std::string& url);

}  // namespace nubo
