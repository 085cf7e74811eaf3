/*
 * Converts and checks text, times, hashes and sizes without any shared state. The Unicode
 * functions walk UTF-8 by bytes: char_len reads a sequence's length from its first byte,
 * code_point decodes it and is_space_cp classifies the result. Trimming, white space removal and
 * name cleaning are built on these three. A bad job id or an empty name is thrown through
 * fail_invalid.
 */
#include "core/helpers.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "core/error.hpp"

namespace nubo {

std::string to_hex_lower(const std::uint8_t* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 15];
  }
  return out;
}

std::string to_hex_lower(std::string_view bytes) {
  return to_hex_lower(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::uint64_t system_time_to_epoch_ms(std::int64_t seconds, std::int64_t nanoseconds) {
  // A negative fraction borrows one second to come into range: 5 s and -1 ns become 4 s and
  // 999999999 ns, which gives 4999 ms.
  if (nanoseconds < 0 && nanoseconds > -1'000'000'000) {
    seconds -= 1;
    nanoseconds += 1'000'000'000;
  }
  if (nanoseconds < 0 || nanoseconds >= 1'000'000'000) return 0;
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * 1000u + static_cast<std::uint64_t>(nanoseconds) / 1'000'000u;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  return to_hex_lower(md, len);
}

bool is_valid_job_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    // Explicit ASCII ranges keep the answer independent of the locale.
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void check_job_id(std::string_view id) {
  if (!is_valid_job_id(id)) fail_invalid(fmt::format("Invalid job id: {}", id));
}

namespace {
// Length of a sequence judged by its first byte alone. A stray continuation byte or an impossible
// first byte counts as 1, so loops that step by this length keep moving.
std::size_t char_len(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

// Decodes the code point at s[i] (the text is valid UTF-8 here).
std::uint32_t code_point(std::string_view s, std::size_t i, std::size_t n) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  if (n == 1) return b(i);
  // The shift drops the length bits of the first byte: for n = 2 the mask is 0x1F. The bytes C3 A9
  // give 3, then (3 << 6) | 0x29 = 0xE9.
  std::uint32_t cp = b(i) & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  return cp;
}

bool is_space_cp(std::uint32_t cp) {
  return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}
}  // namespace

std::string truncate_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0, n = 0;
  while (i < text.size() && n < count) {
    i += char_len(static_cast<unsigned char>(text[i]));
    ++n;
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

std::string truncate_utf8_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // text[cut] is the first byte left out. While it is a continuation byte the cut lies inside a
  // character, so it moves back: the bytes 61 C3 A9 with a limit of 2 are cut to 61 alone.
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

std::string trim_unicode(std::string_view text) {
  std::size_t start = 0, end = text.size();
  // A sequence cut short (invalid UTF-8) is never white space.
  while (start < end) {
    std::size_t n = char_len(static_cast<unsigned char>(text[start]));
    if (start + n > end || !is_space_cp(code_point(text, start, n))) break;
    start += n;
  }
  while (end > start) {
    std::size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
    // The first byte found by walking back must announce exactly the bytes up to the end;
    // otherwise the tail is malformed and stays.
    if (char_len(static_cast<unsigned char>(text[k])) != end - k || !is_space_cp(code_point(text, k, end - k))) break;
    end = k;
  }
  return std::string(text.substr(start, end - start));
}

std::string remove_unicode_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;  // start of the text not yet copied
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // Bytes 0x21 to 0x7F are never white space, so they skip the decoding.
    if (c > 0x20 && c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = std::min(char_len(c), text.size() - i);
    if (is_space_cp(code_point(text, i, n))) {
      // Copies the kept stretch before this white space in one go; the next stretch starts after
      // it.
      out.append(text.data() + run, i - run);
      run = i + n;
    }
    i += n;
  }
  out.append(text.data() + run, text.size() - run);
  return out;
}

std::string sanitize_file_name(std::string_view name) {
  std::string trimmed = trim_unicode(name);
  std::string out;
  for (std::size_t i = 0; i < trimmed.size();) {
    std::size_t n = char_len(static_cast<unsigned char>(trimmed[i]));
    std::uint32_t cp = code_point(trimmed, i, n);
    if (cp == '/' || cp == ':' || cp == '\\' || cp < 32 || (cp >= 127 && cp <= 159)) {
      out.push_back('-');
    } else {
      out.append(trimmed, i, n);
    }
    i += n;
  }
  std::size_t dots = 0;
  while (dots < out.size() && out[dots] == '.') ++dots;
  // Removing the dots can uncover white space, as in ". name", so the text is trimmed a second
  // time.
  out = trim_unicode(std::string_view(out).substr(dots));
  // A name of nothing but dots fails here, while "/" has already become "-" and passes. Both
  // limits below matter: 120 characters of three bytes make 360 bytes, which are then cut to 198,
  // or 66 whole characters.
  if (out.empty()) fail_invalid("Name must not be empty");
  // 120 characters, and no more than 200 bytes so that suffixes still fit a file name.
  return truncate_utf8_bytes(truncate_chars(out, 120), 200);
}

std::string epoch_ms_to_iso8601_utc(std::uint64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm {};
  gmtime_r(&secs, &tm);
  // tm counts years from 1900 and months from 0. An input of 1500 gives
  // "1970-01-01T00:00:01.500Z".
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000);
}

std::string now_iso8601_utc() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return epoch_ms_to_iso8601_utc(static_cast<std::uint64_t>(ms));
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Each byte is encoded on its own, so a two-byte character becomes two escapes. The unsigned
  // type keeps c >> 4 within the digit table.
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Adding 1 for a remainder, instead of adding 1048575 before the division, cannot overflow near
// the top of the range. 1048577 bytes give 2 here and 1 in size_limit_mb.
std::uint64_t refused_size_mb(std::uint64_t bytes) { return bytes / 1048576 + (bytes % 1048576 != 0 ? 1 : 0); }

std::uint64_t size_limit_mb(std::uint64_t bytes) { return bytes / 1048576; }

}  // namespace nubo
