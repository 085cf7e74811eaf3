// Decodes one frame record (JPEG, or PNG) into 32-bit BGRA pixels of the run's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo::videoenc {

class FrameDecoder {
public:
  FrameDecoder(int width, int height);
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // Decodes into bgra() (width * 4 bytes per row). Nothing on success, else the
  // reason for the BAD line.
  std::optional<std::string> decode(std::string_view bytes);

  const std::uint8_t* bgra() const { return pixels_.data(); }
  int stride() const { return width_ * 4; }

private:
  std::optional<std::string> decode_jpeg(std::string_view bytes);
  std::optional<std::string> decode_png(std::string_view bytes);
  std::string wrong_size(long long w, long long h) const;

  int width_;
  int height_;
  void* tj_ = nullptr;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace nubo::videoenc
