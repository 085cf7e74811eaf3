/*
 * Mixes the placed audio clips into one AAC track and writes it to an MP4 beside the video
 * samples, which are copied without re-encoding. mux() drives it: build_audio_mix() opens the
 * items once to check and place them, StreamingMixer reopens them through ClipSource when the
 * timeline reaches them, and the mixed blocks pass through a FIFO into the encoder. The timestamps
 * of the video packets decide how far the audio is produced before each write. Audio positions
 * count stereo frames at kAudioSampleRate, and one such frame is two floats in a buffer.
 */
#include "audio_mix.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

#include "media_input.hpp"
#include "protocol.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace nubo::videoenc {

namespace {

using FormatPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;

// The index answered is also the stream_index that the packets of that stream carry; -1 means that
// the file has no such stream.
int first_stream_of(const AVFormatContext* ctx, AVMediaType type) {
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    if (ctx->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
  }
  return -1;
}

// Holds the path and not an open file, so that a clip waiting for its turn costs no decoder.
struct PlacedClip {
  std::string path;
  Placement placement;
};

// Places every item of the plan; fails on the first clip that has no audio or no
// duration, keeping none of the earlier ones.
std::vector<PlacedClip> build_audio_mix(const std::vector<AudioItem>& items, double video_ms) {
  std::vector<PlacedClip> placed;
  for (const AudioItem& item : items) {
    AVFormatContext* raw = nullptr;
    if (open_media_file(item.path, &raw) < 0) throw EncoderError(item.path + " has no readable audio track");
    FormatPtr fmt(raw);
    if (first_stream_of(fmt.get(), AVMEDIA_TYPE_AUDIO) < 0) {
      throw EncoderError(item.path + " has no readable audio track");
    }
    // The container counts in microseconds: 2500000 becomes 2500.0 ms. An unknown duration becomes
    // NAN, which the next check refuses together with zero and negative values.
    double duration_ms = fmt->duration == AV_NOPTS_VALUE ? NAN : static_cast<double>(fmt->duration) / 1000.0;
    if (!std::isfinite(duration_ms) || !(duration_ms > 0)) throw EncoderError(item.path + " has no duration");
    // An item for which place_clip() answers nothing is left out without an error. When that holds
    // for the whole plan, mux() gets an empty list and writes no file.
    if (auto p = place_clip(item, duration_ms, video_ms)) placed.push_back(PlacedClip{item.path, *p});
  }
  return placed;
}

[[noreturn]] void audio_read_error(int code) { throw EncoderError("Cannot read audio: " + av_error_text(code)); }

// One clip's decoded audio at 48 kHz stereo float, starting `skip` frames into the
// source (a negative skip starts with that much silence). Open only while the
// timeline plays the clip.
class ClipSource {
public:
  ClipSource(const std::string& path, std::int64_t skip) {
    AVFormatContext* raw = nullptr;
    int r = open_media_file(path, &raw);
    if (r < 0) audio_read_error(r);
    fmt_.reset(raw);
    stream_ = first_stream_of(fmt_.get(), AVMEDIA_TYPE_AUDIO);
    if (stream_ < 0) throw EncoderError("Cannot read audio: " + path + " has no audio track");
    for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
      // Lets the demuxer drop the packets of the other streams early; refill() still compares the
      // stream index of what it reads.
      if (static_cast<int>(i) != stream_) fmt_->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVCodecParameters* par = fmt_->streams[stream_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) throw EncoderError("Cannot read audio: no decoder for " + path);
    dec_ = avcodec_alloc_context3(codec);
    if (!dec_) audio_read_error(AVERROR(ENOMEM));
    if ((r = avcodec_parameters_to_context(dec_, par)) < 0) audio_read_error(r);
    // The codec parameters do not carry the unit of the packet timestamps, so the decoder is told
    // here, before it is opened.
    dec_->pkt_timebase = fmt_->streams[stream_]->time_base;
    if ((r = avcodec_open2(dec_, codec, nullptr)) < 0) audio_read_error(r);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) audio_read_error(AVERROR(ENOMEM));
    // At most one of the two counters is set. A skip of 4800 drops the first 0.1 s of the source;
    // -4800 puts 0.1 s of silence before it.
    if (skip >= 0) {
      skip_ = skip;
    } else {
      silence_ = -skip;
    }
  }

  // The decoder and its helpers go first; fmt_ is a member and closes the file after this body has
  // run.
  ~ClipSource() {
    av_channel_layout_uninit(&in_ch_);
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&dec_);
  }

  // The class frees raw pointers, so a copy would free them a second time.
  ClipSource(const ClipSource&) = delete;
  ClipSource& operator=(const ClipSource&) = delete;

  // Adds up to n frames, each multiplied by gain(frame number from the call's
  // start), into out (interleaved stereo). A source that ends early adds nothing
  // for the rest.
  template <class Gain>
  void mix_into(float* out, std::int64_t n, Gain gain) {
    // Counts the output frames already passed. The silence, the skip and the read position live in
    // members, so the next call goes on where this one stopped. With n = 1024 and silence_ = 1000,
    // the first pass only moves done to 1000, and the source's first 24 frames then land from
    // out[2000] on with gain(1000) onwards.
    std::int64_t done = 0;
    while (done < n) {
      if (silence_ > 0) {
        std::int64_t k = std::min(silence_, n - done);
        silence_ -= k;
        done += k;
        continue;
      }
      if (available() == 0) {
        if (!refill()) return;
        continue;
      }
      // The start is reached by decoding and dropping, not by seeking, which keeps it exact to the
      // frame. The skip may span several buffers: with 5000 to drop and 1024 available, 3976
      // remain for the next rounds. done stays as it is, since nothing has been played.
      if (skip_ > 0) {
        std::int64_t k = std::min<std::int64_t>(skip_, available());
        pos_ += static_cast<std::size_t>(k) * 2;
        skip_ -= k;
        continue;
      }
      std::int64_t k = std::min<std::int64_t>(n - done, available());
      const float* src = buffer_.data() + pos_;
      for (std::int64_t i = 0; i < k; ++i) {
        float g = gain(done + i);
        // Added and not assigned, because other clips may already have written to the same block.
        out[(done + i) * 2] += src[i * 2] * g;
        out[(done + i) * 2 + 1] += src[i * 2 + 1] * g;
      }
      pos_ += static_cast<std::size_t>(k) * 2;
      done += k;
    }
  }

private:
  std::int64_t available() const { return static_cast<std::int64_t>((buffer_.size() - pos_) / 2); }

  void setup_resampler(const AVFrame* f) {
    // Also runs when the format changes in the middle of a source, so a previous resampler may
    // exist.
    swr_free(&swr_);
    AVChannelLayout in_layout{};
    // The resampler needs a concrete layout. A frame that gives only a channel count gets the
    // default layout for that count, and one without any count is taken as mono.
    if (f->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && f->ch_layout.nb_channels > 0) {
      av_channel_layout_copy(&in_layout, &f->ch_layout);
    } else {
      av_channel_layout_default(&in_layout, std::max(1, f->ch_layout.nb_channels));
    }
    AVChannelLayout out_layout = AV_CHANNEL_LAYOUT_STEREO;
    int r = swr_alloc_set_opts2(&swr_, &out_layout, AV_SAMPLE_FMT_FLT, kAudioSampleRate, &in_layout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    // Read before the uninit below, which clears the layout.
    int in_channels = in_layout.nb_channels;
    av_channel_layout_uninit(&in_layout);
    if (r < 0 || !swr_) audio_read_error(r < 0 ? r : AVERROR(ENOMEM));
    if (in_channels == 1) {
      // A mono clip plays at full level on both sides.
      const double matrix[2] = {1.0, 1.0};
      // Has to come between allocation and swr_init(). The library's own matrix would play mono at
      // about 0.707 on each side.
      if ((r = swr_set_matrix(swr_, matrix, 1)) < 0) audio_read_error(r);
    }
    if ((r = swr_init(swr_)) < 0) audio_read_error(r);
    in_format_ = f->format;
    in_rate_ = f->sample_rate;
    av_channel_layout_uninit(&in_ch_);
    // Keeps the layout as the frame gave it, not the default chosen above. refill() compares
    // against raw frames, and a substituted layout would differ on each frame and rebuild the
    // resampler every time.
    av_channel_layout_copy(&in_ch_, &f->ch_layout);
  }

  // Called with null and 0, it takes out the samples that the resampler still holds back.
  void append_resampled(const std::uint8_t** in, int in_count) {
    // This is an upper bound, so the buffer grows by that much and is cut to the real count
    // afterwards: with cap = 1100 and got = 1024 it grows by 2200 floats and keeps 2048.
    int cap = swr_get_out_samples(swr_, in_count);
    if (cap <= 0) return;
    // Must come before `old` is read, because it moves the unread floats to the front and shortens
    // the buffer.
    compact();
    std::size_t old = buffer_.size();
    buffer_.resize(old + static_cast<std::size_t>(cap) * 2);
    std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(buffer_.data() + old)};
    int got = swr_convert(swr_, out, cap, in, in_count);
    if (got < 0) {
      buffer_.resize(old);
      audio_read_error(got);
    }
    buffer_.resize(old + static_cast<std::size_t>(got) * 2);
  }

  void compact() {
    if (pos_ == 0) return;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
  }

  // Decodes until some output is buffered; false at the end of the source.
  bool refill() {
    // Each round first asks the decoder for a frame and reads one more packet only when the
    // decoder wants input. One packet may give no frame or several, and a frame may give no output
    // yet, so the loop runs until something is buffered.
    while (available() == 0) {
      if (finished_) return false;
      int r = avcodec_receive_frame(dec_, frame_);
      if (r == 0) {
        if (!swr_ || frame_->format != in_format_ || frame_->sample_rate != in_rate_ ||
            av_channel_layout_compare(&frame_->ch_layout, &in_ch_) != 0) {
          // The old resampler may still hold the tail of the earlier format, and setup_resampler()
          // frees it.
          if (swr_) append_resampled(nullptr, 0);  // drain the old resampler first
          setup_resampler(frame_);
        }
        // extended_data reaches the planes of planar audio with more than eight channels too; data
        // has room for only eight pointers.
        append_resampled(const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
        av_frame_unref(frame_);
        continue;
      }
      if (r == AVERROR_EOF) {
        // The drained tail makes available() non-zero, so this call still answers true; false
        // comes on a later call, once the tail has been used up.
        if (swr_) append_resampled(nullptr, 0);
        finished_ = true;
        continue;
      }
      if (r == AVERROR_INVALIDDATA) continue;  // a damaged frame is skipped
      if (r != AVERROR(EAGAIN)) audio_read_error(r);
      if (input_done_) {
        finished_ = true;  // decoder wants input after the flush: nothing more
        continue;
      }
      r = av_read_frame(fmt_.get(), packet_);
      if (r == AVERROR_EOF) {
        input_done_ = true;
        // A null packet starts the flush: the decoder hands out the frames it has delayed and then
        // answers AVERROR_EOF.
        avcodec_send_packet(dec_, nullptr);
        continue;
      }
      if (r < 0) audio_read_error(r);
      if (packet_->stream_index == stream_) {
        r = avcodec_send_packet(dec_, packet_);
        // A damaged packet is skipped, as players do; anything else stops the mix.
        if (r < 0 && r != AVERROR_INVALIDDATA && r != AVERROR(EAGAIN)) {
          av_packet_unref(packet_);
          audio_read_error(r);
        }
      }
      av_packet_unref(packet_);
    }
    return true;
  }

  FormatPtr fmt_;
  int stream_ = -1;
  AVCodecContext* dec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* swr_ = nullptr;
  // The input that swr_ was built for; a frame that differs in format, rate or layout makes
  // refill() build a new one.
  int in_format_ = -1;
  int in_rate_ = 0;
  AVChannelLayout in_ch_{};
  std::vector<float> buffer_;  // interleaved stereo at 48 kHz
  std::size_t pos_ = 0;        // read offset in floats
  std::int64_t skip_ = 0;
  std::int64_t silence_ = 0;
  // The file has been read to its end, but the decoder may still hold frames. finished_ means that
  // the decoder has nothing left either.
  bool input_done_ = false;
  bool finished_ = false;
};

// Sums the placed clips block by block over [0, total); blocks without a clip are
// silence. Each clip's decoder is open only while the timeline plays it.
class StreamingMixer {
public:
  StreamingMixer(std::vector<PlacedClip> clips, std::int64_t total)
      : clips_(std::move(clips)), total_(total) {
    for (std::size_t i = 0; i < clips_.size(); ++i) order_.push_back(i);
    // Sorts indexes and leaves the clips in place: starts of 9600, 0 and 4800 give the order 1, 2,
    // 0. Clips with equal starts keep the order of the plan.
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
      return clips_[a].placement.start < clips_[b].placement.start;
    });
  }

  std::int64_t position() const { return position_; }
  bool done() const { return position_ >= total_; }

  // Mixes the next block (at most kMixBlockFrames) into out; answers its length.
  std::int64_t next_block(std::vector<float>& out) {
    std::int64_t b = position_;
    // The last block is shorter when the total is not a multiple of the block size.
    std::int64_t n = std::min(kMixBlockFrames, total_ - b);
    out.assign(static_cast<std::size_t>(n) * 2, 0.0f);
    // Open the clips whose placement begins before the end of this block.
    while (next_ < order_.size()) {
      const PlacedClip& clip = clips_[order_[next_]];
      // The order is sorted by start, so no later clip can begin in this block either.
      if (clip.placement.start >= b + n) break;
      std::int64_t first = std::max(b, clip.placement.start);
      // Leaves out a placement that ends before the timeline begins: start -4800 with length 4000
      // ends at -800, while `first` is 0.
      if (first < clip.placement.start + clip.placement.length) {
        active_.push_back(Active{order_[next_], nullptr});
      }
      ++next_;
    }
    for (auto it = active_.begin(); it != active_.end();) {
      const Placement& p = clips_[it->index].placement;
      // [s, e) is the part of the placement inside this block, in timeline frames. With b = 0, n =
      // 1000 and a start of 600, 400 frames go to out from float 1200 on, with gains from
      // gain_at(600). With a start of -200 and a trim of 300, the source opens 500 frames in.
      std::int64_t s = std::max(b, p.start);
      std::int64_t e = std::min(b + n, p.start + p.length);
      if (s < e) {
        if (!it->source) {
          // Frames of the placement before `s` (a negative start) are not played.
          it->source = std::make_unique<ClipSource>(clips_[it->index].path, p.trim + (s - p.start));
        }
        float* dst = out.data() + (s - b) * 2;
        it->source->mix_into(dst, e - s, [&](std::int64_t i) { return p.gain_at(s + i); });
      }
      // The placement ends within this block, so erasing the entry closes its file and decoder
      // now.
      if (e >= p.start + p.length) {
        it = active_.erase(it);
      } else {
        ++it;
      }
    }
    // Limits the sum only after the last clip was added: two clips at 0.8 make 1.6 and end at 1.0.
    // Limiting earlier would make the result depend on the order of the clips.
    for (float& v : out) v = std::clamp(v, -1.0f, 1.0f);
    position_ += n;
    return n;
  }

private:
  // source stays null until the clip's first frames are mixed.
  struct Active {
    std::size_t index;
    std::unique_ptr<ClipSource> source;
  };
  std::vector<PlacedClip> clips_;
  std::vector<std::size_t> order_;
  std::size_t next_ = 0;
  std::vector<Active> active_;
  std::int64_t total_;
  std::int64_t position_ = 0;
};

// Owns the muxer and the file on disk. Unless keep() was called, the destructor deletes the file,
// so each exception thrown in mux() after its creation removes the partial output.
class OutputFile {
public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  ~OutputFile() {
    if (ctx) {
      // avformat_free_context() does not close the file, so this has to happen first.
      if (ctx->pb) avio_closep(&ctx->pb);
      avformat_free_context(ctx);
    }
    if (!keep_) ::unlink(path_.c_str());
  }
  void keep() { keep_ = true; }
  AVFormatContext* ctx = nullptr;

private:
  std::string path_;
  bool keep_ = false;
};

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Comparing the normalized text works without the files existing: /a/./b.mp4 equals /a/b.mp4.
  // equivalent() then finds links to the same file; an error, as for an output not yet created,
  // counts as different.
  if (std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal()) return true;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::optional<std::string> mux(const std::string& video_path_in, std::int64_t video_frames,
                               std::int32_t fps, const FinishPlan& plan) {
  const std::string video_path = absolute_path(video_path_in);
  AVFormatContext* raw = nullptr;
  if (open_media_file(video_path, &raw) < 0) throw EncoderError("The encoded video has no video track");
  FormatPtr in(raw);
  int vi = first_stream_of(in.get(), AVMEDIA_TYPE_VIDEO);
  if (vi < 0) throw EncoderError("The encoded video has no video track");
  AVStream* in_video = in->streams[vi];
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    if (static_cast<int>(i) != vi) in->streams[i]->discard = AVDISCARD_ALL;
  }

  // 300 frames at 30 fps make 10000.0 ms.
  const double video_ms = static_cast<double>(video_frames) / fps * 1000.0;
  std::vector<PlacedClip> clips = build_audio_mix(plan.audio, video_ms);
  if (clips.empty()) return std::nullopt;

  const std::string output = absolute_path(plan.output);
  // Has to be checked before the unlink below, which would otherwise delete the input.
  if (same_file(output, video_path)) {
    throw EncoderError("Cannot write the mix over the encoded video: " + output);
  }
  const std::int64_t target_frames = target_audio_frames(video_frames, fps);

  ::unlink(output.c_str());
  OutputFile out(output);
  if (avformat_alloc_output_context2(&out.ctx, nullptr, "mp4", nullptr) < 0 || !out.ctx) {
    throw EncoderError("Cannot create the muxer");
  }
  // The prefix keeps a colon in the path from being read as the name of a protocol.
  int r = avio_open(&out.ctx->pb, ("file:" + output).c_str(), AVIO_FLAG_WRITE);
  if (r < 0) throw EncoderError("Cannot create " + output + ": " + av_error_text(r));

  // Video first, so that the file holds the video track before the audio track.
  AVStream* out_video = avformat_new_stream(out.ctx, nullptr);
  if (!out_video || avcodec_parameters_copy(out_video->codecpar, in_video->codecpar) < 0) {
    throw EncoderError("Cannot add mux inputs");
  }
  // A tag taken from another container may not be valid in MP4; zero lets the muxer choose.
  out_video->codecpar->codec_tag = 0;
  out_video->time_base = in_video->time_base;
  out_video->avg_frame_rate = in_video->avg_frame_rate;

  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> enc(
      aac ? avcodec_alloc_context3(aac) : nullptr, [](AVCodecContext* c) { avcodec_free_context(&c); });
  if (!enc) throw EncoderError("Cannot add mux inputs");
  enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  enc->sample_rate = kAudioSampleRate;
  enc->bit_rate = kAudioBitRate;
  // One tick is one audio frame, so the running count `sent` serves directly as the timestamp.
  enc->time_base = AVRational{1, kAudioSampleRate};
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&enc->ch_layout, &stereo);
  // MP4 keeps the AAC configuration in the file header and not in the packets. The flag has to be
  // set before the encoder opens, and the parameters are copied after that, when the configuration
  // exists.
  if (out.ctx->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(enc.get(), aac, nullptr) < 0) throw EncoderError("Cannot add mux inputs");
  AVStream* out_audio = avformat_new_stream(out.ctx, nullptr);
  if (!out_audio || avcodec_parameters_from_context(out_audio->codecpar, enc.get()) < 0) {
    throw EncoderError("Cannot add mux inputs");
  }
  out_audio->time_base = enc->time_base;

  r = avformat_write_header(out.ctx, nullptr);
  if (r < 0) throw EncoderError("Cannot start the muxer: " + av_error_text(r));

  std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> aframe(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> apkt(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  if (!pkt || !apkt || !aframe) throw EncoderError("Cannot allocate silent audio");
  // An encoder that takes any number of samples reports 0 here.
  const int frame_size = enc->frame_size > 0 ? enc->frame_size : 1024;

  auto write_audio_packets = [&]() {
    for (;;) {
      int rr = avcodec_receive_packet(enc.get(), apkt.get());
      if (rr == AVERROR(EAGAIN) || rr == AVERROR_EOF) return;
      if (rr < 0) throw EncoderError("Cannot write audio: " + av_error_text(rr));
      apkt->stream_index = out_audio->index;
      // avformat_write_header() may have replaced the time base asked for, so the stream's present
      // one is used; the video packets are rescaled for the same reason.
      av_packet_rescale_ts(apkt.get(), enc->time_base, out_audio->time_base);
      rr = av_interleaved_write_frame(out.ctx, apkt.get());
      if (rr < 0) throw EncoderError("Cannot write audio: " + av_error_text(rr));
    }
  };

  std::vector<float> fifo;  // interleaved stereo not yet sent to the encoder
  std::size_t fifo_pos = 0;
  std::int64_t sent = 0;
  // Sends whole encoder frames and keeps the rest: of 2500 frames at a size of 1024, two are sent
  // and 452 wait. Only final_frame lets a short one through, as the encoder accepts that only at
  // the end.
  auto encode_frames = [&](bool final_frame) {
    for (;;) {
      std::int64_t avail = static_cast<std::int64_t>((fifo.size() - fifo_pos) / 2);
      if (avail == 0 || (avail < frame_size && !final_frame)) break;
      int n = static_cast<int>(std::min<std::int64_t>(avail, frame_size));
      // Each round takes a fresh buffer, since the encoder may still hold a reference to the
      // previous one.
      av_frame_unref(aframe.get());
      aframe->format = AV_SAMPLE_FMT_FLTP;
      aframe->sample_rate = kAudioSampleRate;
      aframe->nb_samples = n;
      av_channel_layout_copy(&aframe->ch_layout, &stereo);
      if (av_frame_get_buffer(aframe.get(), 0) < 0) throw EncoderError("Cannot allocate silent audio");
      auto* left = reinterpret_cast<float*>(aframe->data[0]);
      auto* right = reinterpret_cast<float*>(aframe->data[1]);
      const float* src = fifo.data() + fifo_pos;
      for (int i = 0; i < n; ++i) {
        left[i] = src[i * 2];
        right[i] = src[i * 2 + 1];
      }
      fifo_pos += static_cast<std::size_t>(n) * 2;
      aframe->pts = sent;
      sent += n;
      int rr = avcodec_send_frame(enc.get(), aframe.get());
      if (rr < 0) throw EncoderError("Cannot write audio: " + av_error_text(rr));
      write_audio_packets();
    }
    // Erased once after the loop, so that the remaining samples are moved a single time.
    if (fifo_pos > 0) {
      fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(fifo_pos));
      fifo_pos = 0;
    }
  };

  StreamingMixer mixer(std::move(clips), target_frames);
  std::vector<float> block;
  // Works in whole blocks, so it may pass `frame` by part of a block, but the mixer stops it at
  // the target length.
  auto produce_until = [&](std::int64_t frame) {
    while (!mixer.done() && mixer.position() < frame) {
      mixer.next_block(block);
      fifo.insert(fifo.end(), block.begin(), block.end());
      encode_frames(false);
    }
  };

  // Copy the compressed video samples as they are, keeping the audio about one
  // second ahead so that the muxer interleaves without holding much in memory.
  for (;;) {
    r = av_read_frame(in.get(), pkt.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) throw EncoderError("Cannot read the mix: " + av_error_text(r));
    if (pkt->stream_index != vi) {
      av_packet_unref(pkt.get());
      continue;
    }
    // dts rises in file order, while pts jumps back and forth where frames are reordered.
    std::int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (ts != AV_NOPTS_VALUE) {
      // A dts of 30720 in units of 1/15360 s is 2 s, or frame 96000, so the audio is produced up
      // to 144000.
      std::int64_t frame = av_rescale_q(ts, in_video->time_base, AVRational{1, kAudioSampleRate});
      produce_until(frame + kAudioSampleRate);
    }
    av_packet_rescale_ts(pkt.get(), in_video->time_base, out_video->time_base);
    pkt->stream_index = out_video->index;
    // The byte position belonged to the source file and means nothing in the output.
    pkt->pos = -1;
    r = av_interleaved_write_frame(out.ctx, pkt.get());
    if (r < 0) throw EncoderError("Cannot copy video: " + av_error_text(r));
  }
  // The audio may run past the last video packet. The order is fixed: mix the rest, send the short
  // last frame, flush the encoder with null and write its remaining packets, all before the
  // trailer.
  produce_until(target_frames);
  encode_frames(true);
  r = avcodec_send_frame(enc.get(), nullptr);
  if (r < 0) throw EncoderError("Cannot write audio: " + av_error_text(r));
  write_audio_packets();

  r = av_write_trailer(out.ctx);
  if (r < 0) throw EncoderError("Cannot finish the mix: " + av_error_text(r));
  // Closed here and not left to the destructor, because buffered data may fail to be written only
  // now. It also nulls pb, so the destructor does not close it again.
  r = avio_closep(&out.ctx->pb);
  if (r < 0) throw EncoderError("Cannot finish the mix: " + av_error_text(r));
  out.keep();
  return output;
}

}  // namespace nubo::videoenc
