// nubo-video-encoder's input side over arbitrary bytes: the length-prefixed frame
// records with their size cap, the finish plan record and its decoding, and the
// placement of every decoded clip.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plan.hpp"
#include "protocol.hpp"

using namespace nubo::videoenc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses how the pipe chops its reads (1 to 8 bytes, or all).
  std::size_t step = size > 0 ? (data[0] % 9) : 0;
  std::size_t pos = size > 0 ? 1 : 0;
  bool interrupt = false;
  RecordReader reader([&](void* buffer, std::size_t n) -> long {
    if ((interrupt = !interrupt)) {
      errno = EINTR;
      return -1;
    }
    std::size_t k = std::min(n, size - pos);
    if (step != 0) k = std::min(k, step);
    std::memcpy(buffer, data + pos, k);
    pos += k;
    return static_cast<long>(k);
  });

  for (;;) {
    auto length = reader.read_length();
    if (!length) return 0;
    if (*length == 0) break;
    // The encoder ends the run above the cap; the fuzzer must not allocate it.
    if (*length > kMaxFrameRecordBytes || *length > static_cast<std::int64_t>(size)) return 0;
    if (!reader.read_exact(*length)) return 0;
  }
  auto plan_length = reader.read_length();
  if (!plan_length || *plan_length > kMaxPlanRecordBytes || *plan_length > static_cast<std::int64_t>(size)) return 0;
  auto plan_bytes = reader.read_exact(*plan_length);
  if (!plan_bytes) return 0;
  try {
    FinishPlan plan = decode_finish_plan(*plan_bytes);
    for (const AudioItem& item : plan.audio) {
      for (double source_ms : {1.0, 25000.0, 1e300}) {
        if (auto p = place_clip(item, source_ms, 10000.0)) {
          (void)p->gain_at(p->start);
          (void)p->gain_at(p->start + p->length - 1);
          (void)p->gain_at(p->fade_out_start);
        }
      }
    }
  } catch (const PlanError&) {
  }
  // The command-line number rule over the same bytes.
  std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 32));
  (void)parse_decimal(text, INT64_MIN, INT64_MAX);
  return 0;
}
