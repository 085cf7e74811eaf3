// Decodes one frame record (JPEG, or PNG) into 32-bit BGRA pixels of the run's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nubo::videoenc {

class FrameDecoder {
public:
  FrameDecoder(int width, int height);
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // Decodes into `pixels` (height rows of stride() bytes). Nothing on success,
  // else the reason for the BAD line.
  std::optional<std::string> decode(std::string_view bytes, std::uint8_t* pixels);

  int stride() const { return width_ * 4; }
  std::size_t frame_bytes() const { return static_cast<std::size_t>(stride()) * static_cast<std::size_t>(height_); }

private:
  std::optional<std::string> decode_jpeg(std::string_view bytes, std::uint8_t* pixels);
  std::optional<std::string> decode_png(std::string_view bytes, std::uint8_t* pixels);
  std::string wrong_size(long long w, long long h) const;

  int width_;
  int height_;
  void* tj_ = nullptr;
};

}  // namespace nubo::videoenc
