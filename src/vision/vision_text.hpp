// Small text tools of the vision commands: reading the helper's numbers,
// splitting at Unicode white space, Base64 and IEEE total order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo::vision {

inline constexpr const char* kHelperProgram = "nubo-vision-helper";
inline constexpr const char* kHelperLabel = "Vision helper";

// The pieces of a text between runs of Unicode white space.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// A 32-bit float from decimal text: optional sign, digits with an optional
// fraction and exponent, or inf / infinity / nan in any case. Values beyond
// the float range become infinite. None for anything else.
std::optional<float> parse_f32(std::string_view text);

// Lines split at "\n", one "\r" before it removed; a last line without "\n" counts.
std::vector<std::string_view> split_output_lines(std::string_view text);

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);
// Strict standard Base64 (padding required, no white space, zero trailing
// bits); none when the text breaks a rule.
std::optional<std::string> base64_decode_strict(std::string_view text);
// Why base64_decode_strict refused a text (the decoder itself only says that it did).
std::string base64_strict_fault(std::string_view text);

// A key whose signed order is the IEEE 754 total order of the float.
inline std::int32_t total_order_key(float v) {
  std::int32_t i;
  static_assert(sizeof i == sizeof v);
  __builtin_memcpy(&i, &v, sizeof i);
  return i < 0 ? (i ^ 0x7fffffff) : i;
}

}  // namespace nubo::vision
