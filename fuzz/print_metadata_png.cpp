// The PNG chunk walker and print-metadata rewrite on arbitrary bytes: a
// refusal is a CommandError; an accepted PNG comes out walkable with the same
// size and with the four new chunks right after IHDR.
#include <cstdint>
#include <cstdlib>

#include "core/error.hpp"
#include "print_metadata/print_metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nubo::ByteView input(data, size);
  try {
    (void)nubo::read_png_chunks(input);
  } catch (const nubo::CommandError&) {
  }
  try {
    std::uint16_t dpi = size > 1 ? static_cast<std::uint16_t>(data[size - 1] | (data[size - 2] << 8)) : 72;
    nubo::PrintReadyImage out = nubo::add_png_print_metadata(input, dpi);
    auto chunks = nubo::read_png_chunks(out.bytes);
    if (chunks.size() < 6 || !chunks[0].is("IHDR") || !chunks[1].is("sRGB") || !chunks[2].is("gAMA") ||
        !chunks[3].is("cHRM") || !chunks[4].is("pHYs") || !chunks.back().is("IEND")) {
      std::abort();
    }
  } catch (const nubo::CommandError&) {
  }
  return 0;
}
