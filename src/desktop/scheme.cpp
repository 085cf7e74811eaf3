/*
 * Handles the request side of the app's scheme without touching the web view: file paths, byte
 * ranges, the caller's origin and command calls. File requests go through decoding first and
 * resolution second, and a refusal from either step carries the HTTP status to answer. Command
 * requests become a Call, or a rejection text. The functions share no state, so they can be used
 * in any order.
 */
#include "desktop/scheme.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/json.hpp"
#include "core/path_safety.hpp"
#include "desktop/navigation.hpp"

namespace nubo {

namespace fs = std::filesystem;

std::optional<std::string> percent_decode_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text, so "%4" at the end is malformed. They are checked
    // first because strtol alone would also take a sign or a space, as in "%+1".
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16)));
    // Skips the two digits; the loop itself steps over the percent sign.
    i += 2;
  }
  return out;
}

std::variant<std::string, AssetRefusal> decode_request_file_path(std::string_view encoded) {
  // The cut comes before decoding, so "%3F" or "%23" in a file name stays part of the name.
  auto cut = encoded.find_first_of("?#");
  if (cut != std::string_view::npos) encoded = encoded.substr(0, cut);
  auto decoded = percent_decode_path(encoded);
  if (!decoded) return AssetRefusal{400, "malformed percent-encoding"};
  // The path is later handed to C functions, which would stop at a NUL and so look up a shorter
  // name than the one checked.
  if (decoded->find('\0') != std::string::npos) return AssetRefusal{400, "NUL in path"};
  // Checked on the decoded text, so "%2e%2e" is caught as well. Whole components are compared:
  // "a/../b" is refused, "a..b" is not.
  for (const auto& part : fs::path(*decoded)) {
    if (part == "..") return AssetRefusal{403, "parent component"};
  }
  return std::move(*decoded);
}

std::variant<fs::path, AssetRefusal> resolve_file_inside(const std::string& path, const std::vector<fs::path>& roots) {
  // With a null buffer realpath allocates the result, which has to be freed here. Links are
  // resolved before the folder test, so the test sees where the file really lies.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return AssetRefusal{404, "not found"};
  fs::path canonical(real);
  std::free(real);
  bool inside = std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
    // The root itself does not count as inside; the path has to name something below it.
    return path_starts_with_exact(canonical, root) && !path_equals_exact(canonical, root);
  });
  if (!inside) return AssetRefusal{403, "outside the served folders"};
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return AssetRefusal{404, "not a regular file"};
  return canonical;
}

std::variant<fs::path, AssetRefusal> resolve_asset_path(std::string_view encoded, const std::vector<fs::path>& scope,
                                                       const PickedImages* picked) {
  auto decoded = decode_request_file_path(encoded);
  if (auto* refusal = std::get_if<AssetRefusal>(&decoded)) return *refusal;
  const std::string& path = std::get<std::string>(decoded);
  if (path.empty() || path[0] != '/') return AssetRefusal{404, "not an absolute path"};
  auto resolved = resolve_file_inside(path, scope);
  auto* refusal = std::get_if<AssetRefusal>(&resolved);
  // Just the "outside" refusal gets a second chance through the picked pictures. A success or a
  // 404 is final, and a ".." component was already refused above.
  if (!refusal || refusal->status != 403 || !picked) return resolved;
  // Outside the folders: a picture the user picked, as that very file.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return resolved;
  fs::path canonical(real);
  std::free(real);
  struct stat st {};
  // Any failure here answers the first 403 again. The picked set is asked for the canonical path,
  // not the one in the request.
  if (!picked->contains(canonical) || ::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return resolved;
  return canonical;
}

// None means the header is to be ignored, and `out` is written just for Satisfiable. For a size of
// 1000, "bytes=-200" gives 800 to 999, "bytes=900-2000" gives 900 to 999, and "bytes=1000-" is
// Unsatisfiable.
RangeResult parse_range_header(std::string_view header, std::uint64_t size, ByteRange* out) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  header = trim(header);
  constexpr std::string_view unit = "bytes=";
  if (header.size() < unit.size()) return RangeResult::None;
  std::string lower(header.substr(0, unit.size()));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower != unit) return RangeResult::None;
  std::string_view spec = trim(header.substr(unit.size()));
  if (spec.find(',') != std::string_view::npos) return RangeResult::None;  // several ranges: answer the whole file
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeResult::None;
  auto number = [](std::string_view s, std::uint64_t* v) {
    // Nineteen digits always fit in 64 bits, so stoull cannot throw for overflow; longer numbers
    // make the header ignored.
    if (s.empty() || s.size() > 19 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return false;
    }
    *v = std::stoull(std::string(s));
    return true;
  };
  std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  if (a.empty()) {
    std::uint64_t suffix = 0;
    if (!number(b, &suffix)) return RangeResult::None;
    if (suffix == 0 || size == 0) return RangeResult::Unsatisfiable;
    // A suffix longer than the file means the whole file; the test also keeps the unsigned
    // subtraction from wrapping.
    first = suffix >= size ? 0 : size - suffix;
    last = size - 1;
  } else {
    if (!number(a, &first)) return RangeResult::None;
    if (b.empty()) {
      // For an empty file size - 1 would wrap, so 0 is used; the check on `first` below then
      // answers Unsatisfiable.
      last = size ? size - 1 : 0;
    } else {
      if (!number(b, &last) || last < first) return RangeResult::None;
      if (size && last >= size) last = size - 1;
    }
    if (first >= size) return RangeResult::Unsatisfiable;
  }
  *out = ByteRange{first, last};
  return RangeResult::Satisfiable;
}

// A missing header does not refuse the call. The slash added to the origin keeps a longer host
// name that merely begins with it from matching as a Referer.
bool is_same_origin_caller(const std::optional<std::string>& origin, const std::optional<std::string>& referer) {
  if (origin && *origin != kAppOrigin) return false;
  if (referer) {
    std::string prefix = std::string(kAppOrigin) + "/";
    if (referer->compare(0, prefix.size(), prefix) != 0) return false;
  }
  return true;
}

// Each nullopt comes with a text in `rejection`, which must not be null. The header map is
// searched by the lower-case key "content-type", so its keys must be lower case.
std::optional<Call> build_ipc_call(std::string_view encoded_name, const std::map<std::string, std::string>& headers,
                                   std::string body, std::string* rejection) {
  auto name = percent_decode_path(encoded_name);
  if (!name) {
    *rejection = "Command " + std::string(encoded_name) + " not found";
    return std::nullopt;
  }
  Call call;
  call.name = *name;
  call.headers = headers;
  std::string content_type;
  if (auto it = headers.find("content-type"); it != headers.end()) content_type = it->second;
  std::transform(content_type.begin(), content_type.end(), content_type.begin(), [](unsigned char c) { return std::tolower(c); });
  // A prefix test, so parameters after the type are accepted. It comes before the empty-body test:
  // an empty octet-stream body is still a raw call.
  if (content_type.rfind("application/octet-stream", 0) == 0) {
    call.raw = true;
    call.body.assign(body.begin(), body.end());
    return call;
  }
  if (body.empty()) {
    call.args = Json::object();
    return call;
  }
  call.arg_bytes = body.size();
  JsonParseError err;
  auto parsed = parse_json_strict(body, &err);
  if (!parsed) {
    *rejection = "invalid args for command `" + call.name + "`: " + err.message;
    return std::nullopt;
  }
  if (!parsed->is_object()) {
    *rejection = "invalid args for command `" + call.name + "`: expected an object of arguments";
    return std::nullopt;
  }
  call.args = std::move(*parsed);
  return call;
}

}  // namespace nubo
