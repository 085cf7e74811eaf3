// The pure parts of the nubo://localhost scheme: the asset path (confined to
// the ten scope folders), byte ranges, and turning a command request into a Call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/dispatcher.hpp"
#include "desktop/picked_images.hpp"

namespace nubo {

inline constexpr std::string_view kIpcPrefix = "/ipc/";
inline constexpr std::string_view kAssetPrefix = "/asset/";

struct AssetRefusal {
  int status;  // 400, 403 or 404
  std::string reason;
};

// The file an asset request names: percent-decoded, no NUL, absolute, no ".."
// component, resolved with realpath, inside one of `scope` (canonical folders,
// compared component by component) or one of the `picked` pictures, and a
// regular file.
std::variant<std::filesystem::path, AssetRefusal> resolve_asset_path(std::string_view encoded,
                                                                     const std::vector<std::filesystem::path>& scope,
                                                                     const PickedImages* picked = nullptr);

// The shared steps of both file paths of the scheme. First the request's
// path part: query and fragment cut, percent-decoded (400 when malformed),
// no NUL (400), no ".." component (403).
std::variant<std::string, AssetRefusal> decode_request_file_path(std::string_view encoded);
// Then the file: `path` resolved with realpath (404 when missing) lying
// strictly inside one of the canonical `roots` (403) and a regular file (404).
std::variant<std::filesystem::path, AssetRefusal> resolve_file_inside(const std::string& path,
                                                                      const std::vector<std::filesystem::path>& roots);

// "bytes=a-b", "bytes=a-", "bytes=-n" for a file of `size` bytes.
struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};
enum class RangeResult { None, Satisfiable, Unsatisfiable };
RangeResult parse_range_header(std::string_view header, std::uint64_t size, ByteRange* out);

// Accept only the page's own origin: an Origin header, when present, must be
// nubo://localhost; a Referer, when present, must lie under it.
bool is_same_origin_caller(const std::optional<std::string>& origin, const std::optional<std::string>& referer);

// Builds the call of a POST /ipc/<command>: the percent-decoded name; a raw
// call when the content type is application/octet-stream, else the JSON
// argument object (an empty body means {}). A body that is not a JSON object
// answers the rejection text in `rejection`.
std::optional<Call> build_ipc_call(std::string_view encoded_name, const std::map<std::string, std::string>& headers,
                                   std::string body, std::string* rejection);

// Percent-decoding of a URL path part; nullopt on a malformed escape.
std::optional<std::string> percent_decode_path(std::string_view text);

}  // namespace nubo
