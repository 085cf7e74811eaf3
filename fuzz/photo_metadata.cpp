// Exif reader (every container it knows), the JPEG XMP packet walker and the
// XMP rating/label scanner over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.hpp"
#include "imaging_engine/exif.hpp"
#include "photo_import/xmp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto block = nubo::find_exif_block(bytes)) (void)nubo::captured_at_from_exif(nubo::parse_tiff_exif(*block));
  (void)nubo::captured_at_from_exif(nubo::parse_tiff_exif(bytes));
  (void)nubo::exif_orientation_of(bytes);
  if (auto packet = nubo::jpeg_xmp_packet(bytes)) (void)nubo::read_xmp_rating_label(nubo::utf8_lossy(*packet));
  (void)nubo::read_xmp_rating_label(nubo::utf8_lossy(bytes));
  return 0;
}
