/*
 * Turns a bridge job request into the JSON text of the job, and checks job ids that will be placed
 * in a request path. build_bridge_job_body checks the prompt, then the size and picture count that
 * the job kind permits, and decodes the pictures last, while it fills the document. A fault
 * throws, so a half-built document is dropped with the call. No state is kept between calls.
 */
#include "ai_bridge/bridge_jobs.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "generated_images/generated_images.hpp"
#include "vision/vision_text.hpp"

namespace nubo {

namespace {

// The picture's Base64 without white space, once it is known to be a PNG,
// JPEG or WebP image of its declared type. n counts the pictures from 1.
std::string checked_image_base64(const BridgeJobImage& image, std::size_t n) {
  std::string text = remove_unicode_whitespace(image.base64);
  // Checked before decoding, so an oversized text costs no decoding work. The limit is the Base64
  // length of the largest picture: 16,777,216 bytes make 5,592,406 groups of four characters,
  // which is 22,369,624.
  if (text.size() > kBridgeImageBase64MaxChars) {
    fail(ErrorCode::FileTooLarge, fmt::format("Image {} is larger than 16 MB", n));
  }
  std::optional<std::string> bytes = vision::base64_decode_strict(text);
  if (!bytes) fail_invalid(fmt::format("Image {} is not base64: {}", n, vision::base64_strict_fault(text)));
  // Still needed after the length check: a text of the full 22,369,624 characters without padding
  // decodes to 16,777,218 bytes, two over the limit.
  if (bytes->size() > kBridgeImageMaxBytes) {
    fail(ErrorCode::FileTooLarge, fmt::format("Image {} is larger than 16 MB", n));
  }
  std::optional<std::string_view> kind = sniff_image_kind(*bytes);
  if (!kind) fail(ErrorCode::DecodeFailed, fmt::format("Image {} is not a PNG, JPEG or WebP image", n));
  std::string_view type = image_kind_media_type(*kind);
  // The type found in the bytes must equal the declared one exactly, so a PNG sent as image/jpeg
  // is refused.
  if (type != image.mime_type) fail_invalid(fmt::format("Image {} is {} but was sent as {}", n, type, image.mime_type));
  return text;
}

}  // namespace

std::string build_bridge_job_body(const BridgeJobRequest& request) {
  std::string prompt = trim_unicode(request.prompt);
  if (prompt.empty()) fail_invalid("The prompt is empty");
  if (prompt.find('\0') != std::string::npos) fail_invalid("The prompt contains a NUL character");
  // Counts UTF-8 bytes after trimming, not characters, so accented or CJK text reaches the limit
  // with fewer characters.
  if (prompt.size() > kBridgePromptMaxBytes) fail(ErrorCode::FileTooLarge, "The prompt is longer than 100 KB");

  bool image_job = request.kind == "image";
  std::size_t image_limit = 4;
  if (image_job) {
    if (request.engine == "claude") fail_invalid("Claude cannot draw images; choose auto, codex or gemini");
    // A missing side fails like 0 or 8193 does. The dereferences of width and height further down
    // rely on this.
    auto side_ok = [](const std::optional<std::uint32_t>& v) { return v && *v >= 1 && *v <= kBridgeImageMaxSide; };
    if (!side_ok(request.width)) fail_invalid("An image job needs width between 1 and 8192 pixels");
    if (!side_ok(request.height)) fail_invalid("An image job needs height between 1 and 8192 pixels");
    image_limit = 2;
  } else if (request.width || request.height) {
    // Tests whether a value was given, not what it is: a width of 0 is refused here too.
    fail_invalid("Only image jobs take a width and height");
  }
  if (request.images.size() > image_limit) {
    fail(ErrorCode::FileTooLarge, fmt::format("At most {} images can be sent in one job", image_limit));
  }

  // nlohmann::json keeps object keys sorted by their bytes.
  nlohmann::json job = nlohmann::json::object();
  job["engine"] = request.engine;
  job["kind"] = request.kind;
  job["prompt"] = prompt;
  if (image_job) {
    job["width"] = *request.width;
    job["height"] = *request.height;
  }
  if (!request.images.empty()) {
    nlohmann::json images = nlohmann::json::array();
    for (std::size_t i = 0; i < request.images.size(); ++i) {
      std::string text = checked_image_base64(request.images[i], i + 1);
      images.push_back({{"base64", std::move(text)}, {"mimeType", request.images[i].mime_type}});
    }
    job["images"] = std::move(images);
  }
  // No indentation, and non-ASCII text stays as UTF-8. With the replace handler an invalid byte
  // becomes U+FFFD, where the default handler would throw.
  return job.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void check_bridge_job_id(std::string_view job_id) {
  // ASCII ranges only, so a slash, dot, percent sign or question mark cannot get into the path
  // built from the id.
  bool ok = !job_id.empty() && job_id.size() <= 128 && std::all_of(job_id.begin(), job_id.end(), [](char c) {
              return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
            });
  if (!ok) fail_invalid("jobId must match ^[A-Za-z0-9_-]{1,128}$");
}

}  // namespace nubo
