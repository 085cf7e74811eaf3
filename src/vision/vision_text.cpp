/*
 * Turns raw text into values for the vision commands: pieces between white space, lines, floats
 * and Base64 bytes. The splitters return views into the caller's text, so that text must outlive
 * them, while the Base64 functions return strings of their own. The float parser and the decoder
 * answer an empty optional for text they refuse. A refused Base64 text can then go to a second
 * function, which scans it again to name the reason.
 */
#include "vision/vision_text.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <sodium.h>

namespace nubo::vision {
namespace {

// The Unicode White_Space code points.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes one UTF-8 sequence at `i`; answers the code point and its length
// (an invalid byte counts as one non-space character).
std::pair<char32_t, std::size_t> next_code_point(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The top bits of the first byte give the length: 0xE3 >> 4 is 14, so three bytes. A stray
  // continuation byte such as 0x80 matches no pattern and counts as one byte.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) return {0xFFFD, 1};
  if (n == 1) return {b < 0x80 ? b : 0xFFFD, 1};
  // For three bytes the mask is 0xFF >> 4 = 0x0F. E3 80 80 gives 3, then 0xC0, then 0x3000, the
  // ideographic space.
  char32_t c = b & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    // Only one byte is consumed on a broken sequence, so a space right after a lone lead byte
    // still separates.
    if ((cb & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (cb & 0x3F);
  }
  return {c, n};
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> out;
  // `start` is npos while no piece is open, so leading, trailing and repeated spaces yield no
  // empty pieces: "  a  b" gives "a" and "b".
  std::size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    auto [c, n] = next_code_point(text, i);
    if (is_white_space(c)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

// Checks the whole text against the grammar first, because strtof alone would also take leading
// spaces, hexadecimal and trailing junk.
std::optional<float> parse_f32(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (iequals(body, "inf") || iequals(body, "infinity")) return negative ? -INFINITY : INFINITY;
  if (iequals(body, "nan")) return NAN;
  // digits [. digits] [e [sign] digits], at least one digit in the mantissa
  std::size_t i = 0, mantissa_digits = 0;
  while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // strtof needs a terminating null, which a view does not promise. The copy is made from `text`,
  // not `body`, so the sign is kept.
  std::string copy(text);
  // strtof rounds to the nearest float and gives infinity beyond the range.
  return std::strtof(copy.c_str(), nullptr);
}

std::vector<std::string_view> split_output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // With `end` given, sodium reports success even when it stops at a foreign character, so
  // leftover text has to be refused here.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

namespace {

bool base64_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

// Reaches the last message only by elimination, so call it just for a text that was refused.
// "QR==" ends there: R is 17, binary 010001, and its low four bits belong to no byte.
std::string base64_strict_fault(std::string_view text) {
  std::size_t data_end = text.size();
  while (data_end > 0 && text[data_end - 1] == '=') --data_end;
  for (std::size_t i = 0; i < data_end; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (base64_alphabet(static_cast<char>(c))) continue;
    if (c >= 32 && c < 127) return fmt::format("invalid character '{}' at offset {}", static_cast<char>(c), i);
    return fmt::format("invalid byte 0x{:02x} at offset {}", c, i);
  }
  if (text.size() % 4 != 0) return "the length is not a multiple of 4 (padding is required)";
  if (text.size() - data_end > 2) return "too much padding";
  return "the last character carries bits that are not zero";
}

}  // namespace nubo::vision
