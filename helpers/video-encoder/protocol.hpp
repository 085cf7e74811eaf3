// Command line, framing and record limits of nubo-video-encoder. Nothing here
// touches FFmpeg, so the unit tests and the fuzz target can use it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nubo::videoenc {

// The program's own error: its text is what ends up on the diagnostic line.
class EncoderError : public std::runtime_error {
public:
  explicit EncoderError(const std::string& description) : std::runtime_error(description) {}
  const char* description() const noexcept { return what(); }
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitCannotRead = 65;
inline constexpr int kExitSoftware = 70;
inline constexpr int kExitInputEnded = 75;

inline constexpr const char* kUsageAny = "usage: nubo-video-encoder encode|probe ...";
inline constexpr const char* kUsageEncode =
    "usage: nubo-video-encoder encode <video.mp4> <width> <height> <fps> <bitrate>";
inline constexpr const char* kUsageProbe = "usage: nubo-video-encoder probe <file>";

// Records are length-prefixed with 32 bits, but nobody sends a 4 GiB JPEG or plan:
// larger records end the run instead of a giant allocation.
inline constexpr std::int64_t kMaxFrameRecordBytes = 256LL * 1024 * 1024;
inline constexpr std::int64_t kMaxPlanRecordBytes = 16LL * 1024 * 1024;

// An optional single '+' or '-', then one or more ASCII digits, nothing else, within
// [min, max]. Nothing for anything else.
std::optional<std::int64_t> parse_decimal(std::string_view text, std::int64_t min, std::int64_t max);

struct EncodeArgs {
  std::string video_path;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int32_t fps = 0;
  std::int64_t bitrate = 0;
};

// args holds the whole command line, the program path first and "encode" second.
std::optional<EncodeArgs> parse_encode_args(const std::vector<std::string>& args);

// Reads the length-prefixed records from a byte source. The source behaves like
// read(2): it answers the byte count, 0 at the end of input, or -1 with errno set.
// EINTR is retried; any other error counts as the end of input.
class RecordReader {
public:
  using Source = std::function<long(void* buffer, std::size_t size)>;
  explicit RecordReader(Source source) : source_(std::move(source)) {}

  // Four bytes, unsigned big-endian; nothing when the input ends first.
  std::optional<std::int64_t> read_length();
  // Exactly n bytes (none read for n == 0); nothing when the input ends first.
  std::optional<std::string> read_exact(std::int64_t n);

private:
  bool fill(char* out, std::size_t n);
  Source source_;
};

// Reads standard input (file descriptor 0).
RecordReader::Source stdin_source();

}  // namespace nubo::videoenc
