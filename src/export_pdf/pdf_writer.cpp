/*
 * Builds a PDF with one page per JPEG and puts it in place as a finished file. write_pdf_preview
 * opens a temporary sibling, checks the page sizes, probes the JPEGs, then hands both lists to
 * write_body, which emits the objects, cross-reference table and trailer in one forward pass.
 * PdfOutput carries that pass: the bytes it counts become the object offsets, so all output has to
 * go through it. Failed reads and writes during the pass travel as PdfIoFailure until they become
 * a CommandError.
 */
#include "export_pdf/pdf_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/path_safety.hpp"
#include "print_metadata/print_metadata.hpp"
#include "print_metadata/srgb_profile.hpp"

namespace nubo {

namespace {

constexpr std::size_t kBufferSize = 8192;
constexpr std::size_t kProbeBytes = 1048576;
constexpr std::size_t kCopyBlock = 4 * 1048576;

// Thrown inside the writer for a failed write or read while copying; turned
// into pdf_write_error by the caller.
struct PdfIoFailure {
  int errnum;
};

// Buffered output over a borrowed descriptor. It neither closes the descriptor nor flushes on
// destruction, so flush() has to run before the file is synced.
class PdfOutput {
 public:
  explicit PdfOutput(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

  // Bytes are counted on acceptance, so count() is the file position even while text still sits in
  // the buffer. With 8000 bytes waiting, a write of 300 flushes first and then buffers the 300; a
  // 4 MiB block flushes first, to keep the order, and then goes directly to the file.
  void write(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    count_ += size;
    if (buffer_.size() + size > kBufferSize) {
      flush_buffer();
      if (size >= kBufferSize) {
        write_all(p, size);
        return;
      }
    }
    buffer_.insert(buffer_.end(), p, p + size);
  }
  void write(std::string_view text) { write(text.data(), text.size()); }

  // Objects have to be begun in the order 1, 2, 3 and so on: offsets are stored by position, and
  // the cross-reference table is printed from that list. The offset is taken before the header is
  // written, so it points at the object number.
  void begin_object(std::uint64_t number) {
    offsets_.push_back(count_);
    write(fmt::format("{} 0 obj\n", number));
  }

  // Empties the buffer into the file; answers errno or 0.
  int flush() {
    try {
      flush_buffer();
    } catch (const PdfIoFailure& f) {
      return f.errnum;
    }
    return 0;
  }

  std::uint64_t count() const { return count_; }
  const std::vector<std::uint64_t>& offsets() const { return offsets_; }

 private:
  void flush_buffer() {
    if (buffer_.empty()) return;
    write_all(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  // write() may take fewer bytes than asked, so pointer and remainder advance until nothing is
  // left. A zero result becomes EIO, as it would otherwise loop without progress.
  void write_all(const std::uint8_t* p, std::size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd_, p, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw PdfIoFailure{errno};
      }
      if (n == 0) throw PdfIoFailure{EIO};
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  int fd_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t count_ = 0;
  std::vector<std::uint64_t> offsets_;
};

// Page JPEGs run to tens of megabytes each: they go through in large blocks,
// each written straight to the file past the small buffer.
std::uint64_t copy_file_into_pdf(int fd, PdfOutput& out) {
  std::vector<std::uint8_t> piece(kCopyBlock);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw PdfIoFailure{errno};
    }
    if (n == 0) return total;
    out.write(piece.data(), static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
}

// An A4 width of 210 mm gives 210 / 25.4 * 72 = 595.2756 points; the limit of 5080 mm gives 14400.
double mm_to_points(double mm) { return mm / 25.4 * 72.0; }

void check_page_size(double mm) {
  // The negated comparison also catches NaN, for which mm > 0.0 is false.
  if (!(mm > 0.0) || !std::isfinite(mm) || mm > kMaxPdfPageMm) {
    fail(ErrorCode::InvalidArgument, fmt::format("Page size must be between 0 and {} mm, got {}",
                                                 format_shortest_double(kMaxPdfPageMm), format_shortest_double(mm)));
  }
}

// Object numbers follow a fixed scheme, so objects can refer ahead: 1 to 4 are shared, then each
// page takes three. Page j has its page object at 5 + 3j, its image at 6 + 3j and its content at 7
// + 3j, so the second page uses 8, 9 and 10. The images list must run parallel to pages and hold 1
// or 3 components, which write_pdf_preview checks.
void write_body(PdfOutput& out, const std::vector<PdfPageSource>& pages, const std::vector<PdfPageImage>& images) {
  static const std::uint8_t kHeader[15] = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', '%', 0xE2, 0xE3, 0xCF, 0xD3, '\n'};
  out.write(kHeader, sizeof kHeader);
  const std::size_t n = pages.size();

  out.begin_object(1);
  out.write("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");

  out.begin_object(2);
  std::string kids;
  for (std::size_t j = 0; j < n; ++j) {
    if (j) kids += ' ';
    kids += fmt::format("{} 0 R", 5 + 3 * j);
  }
  out.write(fmt::format("<< /Type /Pages /Count {} /Kids [{}] >>\nendobj\n", n, kids));

  auto profile = srgb_icc_profile();
  out.begin_object(3);
  // Length counts the profile's bytes alone; the newline before endstream is not part of it. The
  // image streams below follow the same rule.
  out.write(fmt::format("<< /N 3 /Alternate /DeviceRGB /Length {} >>\nstream\n", profile.size()));
  out.write(profile.data(), profile.size());
  out.write("\nendstream\nendobj\n");

  out.begin_object(4);
  out.write("<< /Producer (Nubo Album 0.3.0) /Title (RGB preview) >>\nendobj\n");

  for (std::size_t j = 0; j < n; ++j) {
    const PdfPageSource& page = pages[j];
    const PdfPageImage& image = images[j];
    const std::string w = format_pdf_number(mm_to_points(page.width_mm));
    const std::string h = format_pdf_number(mm_to_points(page.height_mm));

    out.begin_object(5 + 3 * j);
    out.write(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /XObject << /Im{} {} 0 R "
                          ">> >> /Contents {} 0 R >>\nendobj\n",
                          w, h, j, 6 + 3 * j, 7 + 3 * j));

    out.begin_object(6 + 3 * j);
    out.write(fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace {} /BitsPerComponent 8 "
                          "/Filter /DCTDecode /Length {} >>\nstream\n",
                          image.width, image.height, image.components == 1 ? "/DeviceGray" : "[/ICCBased 3 0 R]",
                          image.file_length));
    int fd = ::open(page.image_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw io_command_error("Cannot open " + path_text(page.image_path), errno);
    std::uint64_t copied = 0;
    try {
      copied = copy_file_into_pdf(fd, out);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    // Length was announced from the probe before copying. If the file has grown or shrunk since,
    // that number is wrong and this forward pass cannot go back to correct it, so the whole PDF is
    // given up.
    if (copied != image.file_length) {
      fail(ErrorCode::Io, fmt::format("{} changed while building the PDF", path_text(page.image_path)));
    }
    out.write("\nendstream\nendobj\n");

    // PDF draws an image into the unit square; this matrix stretches it to w by h points, filling
    // the page whatever the JPEG's proportions. The last newline belongs to the content and is
    // counted in Length.
    const std::string content = fmt::format("q\n{} 0 0 {} 0 0 cm\n/Im{} Do\nQ\n", w, h, j);
    out.begin_object(7 + 3 * j);
    out.write(fmt::format("<< /Length {} >>\nstream\n{}endstream\nendobj\n", content.size(), content));
  }

  // Taken before the table is written, because startxref has to give the position of the word
  // xref.
  const std::uint64_t xref = out.count();
  // Two pages make 4 + 6 = 10 objects and a table size of 11, since the free entry 0 counts too.
  // Each table entry must be exactly 20 bytes, which is why a space stands before its newline.
  const std::size_t objects = 4 + 3 * n;
  out.write(fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects + 1));
  for (std::uint64_t offset : out.offsets()) out.write(fmt::format("{:010} 00000 n \n", offset));
  out.write(fmt::format("trailer\n<< /Size {} /Root 1 0 R /Info 4 0 R >>\nstartxref\n{}\n%%EOF\n", objects + 1, xref));
}

}  // namespace

// "72.0000" loses its zeros and then its dot; "100.0000" keeps the zeros of 100 because the dot
// stops the first loop. A failed conversion is emptied by that loop and comes back as "0".
std::string format_pdf_number(double value) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4);
  std::string text(buf, res.ptr);
  if (res.ec != std::errc()) text = "0";
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  if (text.empty() || text == "-") return "0";
  return text;
}

std::string format_shortest_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

CommandError cannot_replace_error(const fs::path& path, int errnum) {
  return io_command_error("Cannot replace " + path_text(path), errnum);
}

CommandError pdf_write_error(int errnum) { return io_command_error("Cannot write PDF", errnum); }

PdfPageImage probe_pdf_page_image(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw io_command_error("Cannot open " + path_text(path), errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close() may overwrite errno, so it is kept first.
    int err = errno;
    ::close(fd);
    throw io_command_error("Cannot stat " + path_text(path), err);
  }
  // The frame header has to lie within these first bytes. A shorter file ends the loop early and
  // head shrinks to what was read, while the reported length comes from fstat.
  std::vector<std::uint8_t> head(kProbeBytes);
  std::size_t got = 0;
  while (got < head.size()) {
    ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw io_command_error("Cannot read " + path_text(path), err);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  JpegLayout layout = read_jpeg_segments(head);
  JpegFrameInfo frame = read_jpeg_frame_info(layout.segments);
  return PdfPageImage{frame.width, frame.height, frame.components, static_cast<std::uint64_t>(st.st_size)};
}

void write_pdf_preview(const fs::path& destination, const std::vector<PdfPageSource>& pages) {
  const fs::path temp = create_temp_sibling(destination);
  // O_EXCL refuses a file that already exists, and the open stands before the try block so that a
  // failure here unlinks nothing.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw io_command_error("Cannot create " + path_text(temp), errno);

  auto discard = [&] {
    // A value of -1 means the descriptor is already closed, so a failed rename does not close the
    // same number twice.
    if (fd >= 0) ::close(fd);
    fd = -1;
    ::unlink(temp.c_str());
  };
  try {
    if (pages.empty()) fail(ErrorCode::InvalidArgument, "A PDF needs at least one page");
    for (const auto& page : pages) {
      check_page_size(page.width_mm);
      check_page_size(page.height_mm);
    }
    std::vector<PdfPageImage> images;
    images.reserve(pages.size());
    for (const auto& page : pages) images.push_back(probe_pdf_page_image(page.image_path));
    for (std::size_t j = 0; j < pages.size(); ++j) {
      if (images[j].components != 1 && images[j].components != 3) {
        fail(ErrorCode::InvalidArgument,
             fmt::format("{} is not an RGB or grayscale JPEG", path_text(pages[j].image_path)));
      }
    }
    {
      PdfOutput out(fd);
      try {
        write_body(out, pages, images);
      } catch (const PdfIoFailure& f) {
        throw pdf_write_error(f.errnum);
      }
      // The end of the PDF usually still sits in the buffer; without this flush the file would
      // lack it.
      if (int err = out.flush()) throw io_command_error("Cannot flush " + path_text(temp), err);
    }
    // The contents are synced before the rename, so the destination name does not come to stand
    // for data that has not been synced.
    if (int err = full_sync_fd(fd)) throw io_command_error("Cannot sync " + path_text(temp), err);
    ::close(fd);
    fd = -1;
    if (::rename(temp.c_str(), destination.c_str()) != 0) throw cannot_replace_error(destination, errno);
  } catch (...) {
    discard();
    throw;
  }
  // Stands outside the try block because the temporary has been renamed away and there is nothing
  // left to discard.
  sync_parent_folder(destination);
}

}  // namespace nubo
