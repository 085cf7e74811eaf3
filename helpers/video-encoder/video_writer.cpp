/*
 * Turns BGRA pictures into an H.264 stream in an MP4 file. The constructor does all the setup up
 * to the file header; each append() then converts one picture, sends it to the encoder and writes
 * whatever packets are ready, and finish() drains the rest and closes the file. frame_index_
 * serves as both timestamp and frame count. After finish() or cancel() the FFmpeg objects are
 * gone, so append() must not follow. The destructor only frees; removing an abandoned file takes
 * cancel().
 */
#include "video_writer.hpp"

#include <algorithm>
#include <thread>
#include <unistd.h>

#include "bgra_to_yuv.hpp"
#include "media_input.hpp"
#include "protocol.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace nubo::videoenc {

namespace {
// The x264 speed preset. "veryfast" keeps a 1080p export well ahead of the
// front end's rendering while the average bit rate holds the quality.
constexpr const char* kX264Preset = "veryfast";
// Checked on the 64-bit sizes before they are narrowed: a width of 4294967298 would otherwise
// become 2 as a 32-bit unsigned and pass the image size check.
constexpr std::int64_t kMaxSide = 16384;
}  // namespace

FrameEncoder::FrameEncoder(const std::string& path, std::int64_t width, std::int64_t height,
                           std::int32_t fps, std::int64_t bitrate)
    : path_(absolute_path(path)), width_(0), height_(0), fps_(fps) {
  ::unlink(path_.c_str());
  const std::string rejected =
      "H.264 encoder rejected " + std::to_string(width) + "x" + std::to_string(height);

  if (avformat_alloc_output_context2(&oc_, nullptr, "mp4", nullptr) < 0 || !oc_) {
    throw EncoderError("Cannot create the video writer");
  }
  // The "file:" prefix keeps a path with a colon in it from being read as another protocol.
  int r = avio_open(&oc_->pb, ("file:" + path_).c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    // A constructor that throws never runs the destructor, so every failure from here on frees
    // what was allocated before it throws.
    release();
    throw EncoderError("Cannot create " + path_ + ": " + av_error_text(r));
  }

  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec || width > kMaxSide || height > kMaxSide ||
      av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) < 0) {
    cancel();
    throw EncoderError(rejected);
  }
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);

  cc_ = avcodec_alloc_context3(codec);
  if (!cc_) {
    cancel();
    throw EncoderError(rejected);
  }
  cc_->width = width_;
  cc_->height = height_;
  // One tick is one frame, so a frame's index is its timestamp.
  cc_->time_base = AVRational{1, fps_};
  cc_->framerate = AVRational{fps_, 1};
  cc_->pix_fmt = AV_PIX_FMT_YUV420P;
  cc_->bit_rate = bitrate;
  // A keyframe at least every two seconds, 60 frames at 30 fps; the comparison keeps the doubling
  // from overflowing.
  cc_->gop_size = fps_ > (INT32_MAX / 2) ? INT32_MAX : 2 * fps_;
  cc_->color_primaries = AVCOL_PRI_BT709;
  cc_->color_trc = AVCOL_TRC_BT709;
  cc_->colorspace = AVCOL_SPC_BT709;
  cc_->color_range = AVCOL_RANGE_MPEG;
  // MP4 keeps the codec headers once in the container, not in the stream, and the encoder must
  // know this before it is opened.
  if (oc_->oformat->flags & AVFMT_GLOBALHEADER) cc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // x264 picks its own number of threads from the cores, as the ffmpeg tool
  // does; libavcodec's default of one thread encodes 1080p at about half the
  // speed.
  cc_->thread_count = 0;
  av_opt_set(cc_->priv_data, "preset", kX264Preset, 0);
  av_opt_set(cc_->priv_data, "profile", "high", 0);
  if (avcodec_open2(cc_, codec, nullptr) < 0) {
    cancel();
    throw EncoderError(rejected);
  }

  stream_ = avformat_new_stream(oc_, nullptr);
  // Copied after the encoder is opened, because opening it produces the headers that the stream
  // must carry.
  if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, cc_) < 0) {
    cancel();
    throw EncoderError(rejected);
  }
  // Only a request: writing the header may replace it, hence the rescaling in write_packets().
  stream_->time_base = cc_->time_base;
  stream_->avg_frame_rate = cc_->framerate;

  r = avformat_write_header(oc_, nullptr);
  if (r < 0) {
    std::string reason = av_error_text(r);
    cancel();
    throw EncoderError("Cannot start the video writer: " + reason);
  }

  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (frame_) {
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width_;
    frame_->height = height_;
    frame_->color_primaries = AVCOL_PRI_BT709;
    frame_->color_trc = AVCOL_TRC_BT709;
    frame_->colorspace = AVCOL_SPC_BT709;
    frame_->color_range = AVCOL_RANGE_MPEG;
  }
  // The buffer is sized from the format, width and height set above.
  if (!frame_ || !packet_ || av_frame_get_buffer(frame_, 0) < 0) {
    cancel();
    throw EncoderError("Cannot allocate a video frame");
  }

  // hardware_concurrency() may answer 0, which becomes 1; 16 cores give 4.
  threads_ = static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
}

FrameEncoder::~FrameEncoder() { release(); }

// Can be called repeatedly, since every pointer ends up null. The stream belongs to oc_ and is
// only forgotten.
void FrameEncoder::release() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&cc_);
  if (oc_) {
    if (oc_->pb) avio_closep(&oc_->pb);
    avformat_free_context(oc_);
    oc_ = nullptr;
  }
  stream_ = nullptr;
}

void FrameEncoder::cancel() {
  release();
  ::unlink(path_.c_str());
}

void FrameEncoder::write_packets(const char* context_prefix) {
  for (;;) {
    int r = avcodec_receive_packet(cc_, packet_);
    // EAGAIN means the encoder wants another frame, the usual end in append(); EOF ends the drain
    // in finish().
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) throw EncoderError(context_prefix + av_error_text(r));
    // Every frame lasts one tick of 1/fps; without it the last frame has no
    // duration and the file ends one frame early.
    packet_->duration = 1;
    packet_->stream_index = stream_->index;
    // With a stream time base of 1/15360 at 30 fps, frame 3 moves from timestamp 3 to 1536.
    av_packet_rescale_ts(packet_, cc_->time_base, stream_->time_base);
    r = av_interleaved_write_frame(oc_, packet_);
    av_packet_unref(packet_);
    if (r < 0) throw EncoderError(context_prefix + av_error_text(r));
  }
}

void FrameEncoder::append(const std::uint8_t* bgra, int stride) {
  const std::string prefix = "Cannot append frame " + std::to_string(frame_index_) + ": ";
  // The encoder may still hold the previous picture; this gives the frame a fresh buffer in that
  // case, so the conversion cannot overwrite it.
  if (av_frame_make_writable(frame_) < 0) throw EncoderError("Cannot allocate a video frame");
  // sRGB-coded pixels are taken as BT.709 RGB (the transfer curves are close and
  // players assume it); the matrix is BT.709, limited range.
  YuvPlanes planes{frame_->data[0], frame_->data[1], frame_->data[2],
                   frame_->linesize[0], frame_->linesize[1], frame_->linesize[2]};
  bgra_to_yuv420(bgra, stride, width_, height_, planes, threads_);
  frame_->pts = frame_index_;
  int r = avcodec_send_frame(cc_, frame_);
  if (r < 0) throw EncoderError(prefix + av_error_text(r));
  write_packets(prefix.c_str());
  ++frame_index_;
}

std::int64_t FrameEncoder::finish() {
  if (frame_index_ < 1) throw EncoderError("No frames were written");
  const char* prefix = "Cannot finish the video: ";
  // A null frame starts the drain, releasing packets the encoder held back.
  int r = avcodec_send_frame(cc_, nullptr);
  if (r < 0) throw EncoderError(prefix + av_error_text(r));
  write_packets(prefix);
  r = av_write_trailer(oc_);
  if (r < 0) throw EncoderError(prefix + av_error_text(r));
  // Closed here and not left to release(), so that an error in the last flush to disk is reported.
  r = avio_closep(&oc_->pb);
  if (r < 0) throw EncoderError(prefix + av_error_text(r));
  release();
  return frame_index_;
}

}  // namespace nubo::videoenc
