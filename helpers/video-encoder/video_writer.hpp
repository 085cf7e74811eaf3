// FrameEncoder: BGRA frames -> H.264 High (libx264) in an MPEG-4 file, BT.709
// tagged, frame i presented at i / fps.
#pragma once

#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace nubo::videoenc {

class FrameEncoder {
public:
  // Deletes any file at the path, creates the writer and writes the header.
  // Throws EncoderError.
  FrameEncoder(const std::string& path, std::int64_t width, std::int64_t height, std::int32_t fps,
               std::int64_t bitrate);
  ~FrameEncoder();
  FrameEncoder(const FrameEncoder&) = delete;
  FrameEncoder& operator=(const FrameEncoder&) = delete;

  // Converts the BGRA pixels (BT.709, limited range 4:2:0) and appends them as the
  // next frame. Throws EncoderError.
  void append(const std::uint8_t* bgra, int stride);

  // Flushes the encoder and writes the trailer; answers the number of frames, which
  // with fps gives the end time. Throws EncoderError.
  std::int64_t finish();

  // Abandons the writer and deletes the partial file. Never fails.
  void cancel();

  std::int64_t frame_count() const { return frame_index_; }
  const std::string& path() const { return path_; }

private:
  void write_packets(const char* context_prefix);
  void release();

  std::string path_;
  int width_;
  int height_;
  std::int32_t fps_;
  std::int64_t frame_index_ = 0;
  AVFormatContext* oc_ = nullptr;
  AVCodecContext* cc_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int threads_ = 1;  // helpers for the colour conversion
};

}  // namespace nubo::videoenc
