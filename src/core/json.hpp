// JSON for the whole core: nlohmann's ordered_json (keys keep their order),
// one strict reader for every outside text, one writer that never throws on
// invalid UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nubo {

using Json = nlohmann::ordered_json;

inline constexpr int kJsonMaxDepth = 512;

struct JsonParseError {
  std::string message;  // "<what> at line L column C"
};

// Strict reading: one value, nothing after it but white space, nesting at most
// kJsonMaxDepth, duplicate object keys refused, integers kept apart from floats.
// Returns the value or fills `error`.
std::optional<Json> parse_json_strict(std::string_view text, JsonParseError* error = nullptr,
                                      int max_depth = kJsonMaxDepth);

// Throws CommandError(code, prefix + reader message) on failure.
Json parse_json_or_fail(std::string_view text, int /*ErrorCode*/ code, std::string_view prefix);

// Appends a member to an object without looking for one of the same key (the
// caller knows the key is new). `object[key] = value` searches the members
// first, which makes filling a wide object O(n^2).
void json_append_member(Json& object, std::string key, Json value);

// Compact text; invalid UTF-8 in strings is replaced, never an exception.
std::string json_dump(const Json& value);
// Two-space indentation, as the index files are written.
std::string json_dump_pretty(const Json& value);

// Short names for JSON kinds as messages use them ("a string", "an integer", ...).
std::string_view json_kind_name(const Json& value);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The same for a text the caller hands over: valid UTF-8 is moved, not copied
// (answers of tens of megabytes).
std::string utf8_lossy_moved(std::string&& bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace nubo
