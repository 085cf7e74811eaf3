#pragma once

#include <cstdint>
#include <string>

namespace nubo::videoenc {

// The media summary line of `probe`, or nothing when the file cannot be read.
// Throws nothing; the caller turns the outcome into the exit status.
struct ProbeOutcome {
  bool readable = false;
  std::string json;  // compact, keys sorted at every level
};
ProbeOutcome probe_media(const std::string& path);

// Codec name for the summary, from FFmpeg's codec id and container tag.
std::string probe_codec_name(int codec_id, std::uint32_t codec_tag);

}  // namespace nubo::videoenc
