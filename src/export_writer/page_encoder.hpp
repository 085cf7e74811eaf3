// A page file encoded in the core from the pixels of a drawn spread: the page
// reads its drawing back in bands of rows and sends them raw; each band is
// encoded as it arrives (libjpeg-turbo, libpng), placed on the file's white
// sheet with its crop marks, so the page neither encodes nor holds the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>


namespace nubo {

// A crop mark: a black line along x (y1 == y2) or along y (x1 == x2), in file
// pixels, stroked `stroke` pixels wide about the pixel column or row it names
// (as a canvas strokes a line through the pixel's centre).
struct PageMark {
  std::int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// A page file: its name, encoding, print resolution and size, where the
// content rows go and the marks on its margin.
struct PageSpec {
  std::string file_name;
  bool png = false;
  std::uint16_t dpi = 0;
  int quality = 100;  // JPEG only, 1..100
  std::uint32_t width = 0, height = 0;  // the file
  // Where the content rows go in the file, and their size.
  std::uint32_t content_x = 0, content_y = 0, content_width = 0, content_height = 0;
  std::uint32_t stroke = 0;
  std::vector<PageMark> marks;
};

// Encodes one page file row by row. Not thread-safe: one caller at a time.
class PageEncoder {
 public:
  explicit PageEncoder(PageSpec spec);
  ~PageEncoder();
  PageEncoder(const PageEncoder&) = delete;
  PageEncoder& operator=(const PageEncoder&) = delete;

  const PageSpec& spec() const { return spec_; }
  // Content rows received so far.
  std::uint32_t received() const { return received_; }
  bool complete() const { return received_ == spec_.content_height; }

  // Takes `rows` content rows of RGBA (content_width × 4 bytes a row, alpha
  // kept for PNG, dropped for JPEG) that start at content row `first`, which
  // must be the next one. InvalidArgument for rows out of order or a body of
  // the wrong size; DecodeFailed when the encoder fails.
  void add_rows(std::uint32_t first, std::uint32_t rows, const std::uint8_t* rgba, std::size_t size);

  // The encoded file once every row is in (without print metadata); the
  // encoder is spent afterwards.
  std::vector<std::uint8_t> take_encoded();

 private:
  struct Codec;
  void emit_until(std::uint32_t file_row, const std::uint8_t* rgba, std::uint32_t first_content_row);
  void paint_marks(std::uint32_t file_row, std::uint8_t* line) const;

  PageSpec spec_;
  std::uint32_t received_ = 0;
  std::uint32_t emitted_ = 0;  // file rows handed to the codec
  std::vector<std::uint8_t> line_;
  std::unique_ptr<Codec> codec_;
};

}  // namespace nubo
