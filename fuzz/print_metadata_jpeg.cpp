// The JPEG segment walker, frame reader and print-metadata rewrite on
// arbitrary bytes: they must refuse with a CommandError or produce a JPEG
// that walks again with the same frame and scan data.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/error.hpp"
#include "print_metadata/print_metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nubo::ByteView input(data, size);
  try {
    nubo::JpegLayout layout = nubo::read_jpeg_segments(input);
    (void)nubo::read_jpeg_frame_info(layout.segments);
  } catch (const nubo::CommandError&) {
  }
  try {
    std::uint16_t dpi = size > 0 ? static_cast<std::uint16_t>(data[0] * 257) : 300;
    nubo::PrintReadyImage out = nubo::add_jpeg_print_metadata(input, dpi);
    nubo::JpegLayout again = nubo::read_jpeg_segments(out.bytes);
    nubo::JpegFrameInfo frame = nubo::read_jpeg_frame_info(again.segments);
    nubo::JpegLayout before = nubo::read_jpeg_segments(input);
    if (frame.width != out.width || frame.height != out.height) std::abort();
    if (again.scan_tail.size() != before.scan_tail.size() ||
        std::memcmp(again.scan_tail.data(), before.scan_tail.data(), before.scan_tail.size()) != 0) {
      std::abort();
    }
  } catch (const nubo::CommandError&) {
  }
  return 0;
}
