/*
 * Summarises a media file as compact JSON: its total duration plus the first real video track and
 * the first audio track. probe_media opens the file through open_media_file, picks the streams and
 * fills the object; probe_codec_name turns FFmpeg's codec id and the container's tag into a short
 * name. The outcome separates two failures, a file that did not open (readable stays false) and a
 * summary that could not be written out (empty json), and run_probe gives each its own exit
 * status.
 */
#include "probe.hpp"

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "media_input.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace nubo::videoenc {

namespace {

// Packs four characters in the order in which codec_tag stores them, so the result can be compared
// with it directly. The casts to unsigned char keep a character above 0x7F from spreading its sign
// over the other bytes.
std::uint32_t tag(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}

// FFmpeg stores a tag with its first character in the lowest byte.
std::string four_cc(std::uint32_t t) {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    unsigned char c = static_cast<unsigned char>((t >> (8 * i)) & 0xFF);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {  // Latin-1 character of the same value, two bytes in UTF-8
      // Keeps the text valid UTF-8, which the JSON writer insists on: byte 0xA9 becomes 0xC2 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  // Trim spaces, tabs and other separators (U+00A0 is the Latin-1 one).
  auto is_space_at = [&](std::size_t pos, std::size_t& len) {
    unsigned char c = static_cast<unsigned char>(out[pos]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      len = 1;
      return true;
    }
    // U+00A0 takes two bytes here, so both must match and both must go; removing one would leave a
    // broken sequence.
    if (c == 0xC2 && pos + 1 < out.size() && static_cast<unsigned char>(out[pos + 1]) == 0xA0) {
      len = 2;
      return true;
    }
    return false;
  };
  // Trims the front first, then the back: a tag of "raw" and a space becomes "raw", and a tag made
  // only of separators becomes an empty string.
  std::size_t len = 0;
  while (!out.empty() && is_space_at(0, len)) out.erase(0, len);
  while (!out.empty()) {
    if (out.back() == ' ' || out.back() == '\t' || out.back() == '\n' || out.back() == '\r' ||
        out.back() == '\v' || out.back() == '\f') {
      out.pop_back();
    } else if (out.size() >= 2 && static_cast<unsigned char>(out[out.size() - 2]) == 0xC2 &&
               static_cast<unsigned char>(out.back()) == 0xA0) {
      out.resize(out.size() - 2);
    } else {
      break;
    }
  }
  return out;
}

std::int64_t milliseconds(double seconds) {
  // llround has no defined result for NaN or infinity, so these count as 0, like an unknown
  // duration.
  if (!std::isfinite(seconds)) return 0;
  return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

std::int64_t stream_duration_ms(const AVStream* st) {
  // Stream durations count in units of the stream's own time base: 90000 units of 1/44100 s are
  // 2041 ms. An unknown duration is reported as 0.
  if (st->duration == AV_NOPTS_VALUE || st->time_base.den == 0) return 0;
  return milliseconds(static_cast<double>(st->duration) * av_q2d(st->time_base));
}

}  // namespace

// Well-known ids get fixed names, so the result does not depend on how a container tags them; HEVC
// and ProRes are the exceptions that look at the tag. Other ids fall back in order: PCM, the tag's
// own characters, FFmpeg's name for the codec, "unknown".
std::string probe_codec_name(int codec_id_int, std::uint32_t codec_tag) {
  auto id = static_cast<AVCodecID>(codec_id_int);
  switch (id) {
    case AV_CODEC_ID_H264: return "h264";
    case AV_CODEC_ID_HEVC:
      return codec_tag == tag('h', 'e', 'v', '1') ? "hev1" : "hevc";
    case AV_CODEC_ID_AAC: return "aac";
    case AV_CODEC_ID_MP3: return ".mp3";
    case AV_CODEC_ID_FLAC: return "flac";
    case AV_CODEC_ID_ALAC: return "alac";
    case AV_CODEC_ID_AC3: return "ac-3";
    case AV_CODEC_ID_EAC3: return "ec-3";
    case AV_CODEC_ID_OPUS: return "opus";
    case AV_CODEC_ID_MPEG4: return "mp4v";
    case AV_CODEC_ID_MJPEG: return "jpeg";
    // The tag is what tells the ProRes variants apart, as they share one codec id; without a tag
    // the name is "apcn".
    case AV_CODEC_ID_PRORES: return codec_tag != 0 ? four_cc(codec_tag) : "apcn";
    default: break;
  }
  if (id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT) return "lpcm";  // every PCM_* id
  if (codec_tag != 0) return four_cc(codec_tag);
  const AVCodecDescriptor* desc = avcodec_descriptor_get(id);
  return desc ? desc->name : "unknown";
}

ProbeOutcome probe_media(const std::string& path) {
  ProbeOutcome outcome;
  AVFormatContext* raw = nullptr;
  if (open_media_file(path, &raw) < 0) return outcome;
  // Closes the file on every way out from here, exceptions included.
  std::unique_ptr<AVFormatContext, FormatInputDeleter> fmt(raw);
  outcome.readable = true;

  nlohmann::json summary = nlohmann::json::object();
  // The container's duration is in microseconds: 12345678 becomes 12346 ms.
  summary["durationMs"] =
      fmt->duration == AV_NOPTS_VALUE ? 0 : milliseconds(static_cast<double>(fmt->duration) / AV_TIME_BASE);
  // Both keys are set up front, so a reader finds them in each summary, as null when there is no
  // such track.
  summary["video"] = nullptr;
  summary["audio"] = nullptr;
  // The first track of each kind counts; a cover picture in a music file is no
  // video track.
  const AVStream* video = nullptr;
  const AVStream* audio = nullptr;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream* st = fmt->streams[i];
    AVMediaType type = st->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO && !video && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) video = st;
    if (type == AVMEDIA_TYPE_AUDIO && !audio) audio = st;
  }
  // A first track whose codec FFmpeg does not know leaves null; a later track of the same kind
  // does not take its place.
  if (video && video->codecpar->codec_id != AV_CODEC_ID_NONE) {
    const AVCodecParameters* par = video->codecpar;
    summary["video"] = {{"codec", probe_codec_name(par->codec_id, par->codec_tag)},
                        {"height", par->height},
                        {"width", par->width}};
  }
  if (audio && audio->codecpar->codec_id != AV_CODEC_ID_NONE) {
    const AVCodecParameters* par = audio->codecpar;
    summary["audio"] = {{"channels", par->ch_layout.nb_channels},
                        {"codec", probe_codec_name(par->codec_id, par->codec_tag)},
                        {"durationMs", stream_duration_ms(audio)},
                        {"sampleRate", par->sample_rate}};
  }
  try {
    // dump throws on text that is not valid UTF-8. The empty string left behind tells the caller
    // that the file was readable but its summary failed.
    outcome.json = summary.dump();
  } catch (const nlohmann::json::exception&) {
    outcome.json.clear();
  }
  return outcome;
}

}  // namespace nubo::videoenc
