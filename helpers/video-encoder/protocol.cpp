/*
 * Parses the command line and reads length-prefixed records from a byte source. parse_encode_args
 * takes all its numbers through parse_decimal, so one rule covers sign, digits and range.
 * RecordReader gets both lengths and bodies through fill, and the caller must alternate
 * read_length and read_exact, since nothing marks where a record begins.
 */
#include "protocol.hpp"

#include <cerrno>
#include <limits>
#include <unistd.h>

namespace nubo::videoenc {

std::optional<std::int64_t> parse_decimal(std::string_view text, std::int64_t min, std::int64_t max) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulate as a negative number so that INT64_MIN fits.
  std::int64_t value = 0;
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tests for overflow before it happens. Division truncates toward zero, so the bound is exact:
    // after 922337203685477580 a digit 8 still fits as INT64_MIN, while a 9 is refused.
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The lowest value has no positive counterpart, so negating it would overflow.
    if (value == lowest) return std::nullopt;
    value = -value;
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<EncodeArgs> parse_encode_args(const std::vector<std::string>& args) {
  if (args.size() != 7) return std::nullopt;
  constexpr std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
  auto width = parse_decimal(args[3], 1, i64max);
  auto height = parse_decimal(args[4], 1, i64max);
  auto fps = parse_decimal(args[5], 1, std::numeric_limits<std::int32_t>::max());
  auto bitrate = parse_decimal(args[6], 1, i64max);
  if (!width || !height || !fps || !bitrate) return std::nullopt;
  // Both sides must be even: 1920 by 1080 passes, 1921 by 1080 ends in the usage message.
  if (*width % 2 != 0 || *height % 2 != 0) return std::nullopt;
  EncodeArgs out;
  out.video_path = args[2];
  out.width = *width;
  out.height = *height;
  out.fps = static_cast<std::int32_t>(*fps);
  out.bitrate = *bitrate;
  return out;
}

// A pipe often hands over less than was asked for, so this keeps asking for the remainder. On
// false, part of `out` may be filled and those bytes are gone from the source, so reading cannot
// resume at a record boundary.
bool RecordReader::fill(char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    long r = source_(out + got, n - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

std::optional<std::int64_t> RecordReader::read_length() {
  unsigned char b[4];
  if (!fill(reinterpret_cast<char*>(b), 4)) return std::nullopt;
  // For example, the bytes 00 01 86 A0 give 100000. The wider signed result holds every 32-bit
  // length without turning negative.
  std::uint32_t v = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                    (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
  return static_cast<std::int64_t>(v);
}

// Allocates n bytes before reading, so the caller has to check the length against its limit first.
std::optional<std::string> RecordReader::read_exact(std::int64_t n) {
  if (n < 0) return std::nullopt;
  std::string out;
  if (n == 0) return out;
  out.resize(static_cast<std::size_t>(n));
  if (!fill(out.data(), out.size())) return std::nullopt;
  return out;
}

// Reads the descriptor directly, without stdio buffering, and passes read's result and errno on as
// fill expects them.
RecordReader::Source stdin_source() {
  return [](void* buffer, std::size_t size) -> long {
    return static_cast<long>(::read(0, buffer, size));
  };
}

}  // namespace nubo::videoenc
