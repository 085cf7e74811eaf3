/*
 * Recognizes the text in a Base64 PNG by handing a prepared copy to the helper program and turning
 * its output into lines, plain text and a text colour. recognize_text_with_helper checks and
 * decodes the picture, picks the colour, then pads and enlarges the picture before writing the
 * copy. The output is parsed, mapped and ordered in that sequence, because parsed boxes are
 * fractions of the padded canvas and ordering works on the mapped boxes. Calls share just the time
 * limit and the counter that keeps the names of their copies apart.
 */
#include "vision/text_recognition.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include <fmt/format.h>
#include <unistd.h>

#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "core/tool_runner.hpp"
#include "imaging_engine/analysis.hpp"
#include "imaging_engine/image.hpp"
#include "vision/vision_text.hpp"

namespace nubo::vision {
namespace {

std::atomic<std::uint64_t> g_copy_sequence{0};
std::atomic<unsigned> g_time_limit{kOcrTimeLimitSeconds};

// Sums are kept beside the count so that the bin can answer its real average colour, not the
// middle of its range.
struct Bin {
  std::uint64_t count = 0, r = 0, g = 0, b = 0;
};

// Sixteen levels per channel give keys 0 to 4095, the size of the bin vectors: (255, 128, 0) gives
// 15 * 256 + 8 * 16 + 0 = 3968.
int bin_key(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return (r / 16) * 256 + (g / 16) * 16 + (b / 16); }

// The fullest bin (ties: the higher key) as its average colour; none when empty.
std::optional<std::array<std::uint8_t, 3>> fullest_bin(const std::vector<Bin>& bins) {
  int best = -1;
  for (int k = 0; k < 4096; ++k) {
    if (bins[static_cast<std::size_t>(k)].count == 0) continue;
    if (best < 0 || bins[static_cast<std::size_t>(k)].count >= bins[static_cast<std::size_t>(best)].count) best = k;
  }
  if (best < 0) return std::nullopt;
  // Empty bins were skipped above, so the count divided by is at least 1. The averages are
  // truncated.
  const Bin& b = bins[static_cast<std::size_t>(best)];
  return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(b.r / b.count), static_cast<std::uint8_t>(b.g / b.count),
                                     static_cast<std::uint8_t>(b.b / b.count)};
}

// Width and height from a PNG's IHDR, when the bytes have one.
std::optional<std::pair<std::uint32_t, std::uint32_t>> ihdr_size(std::string_view bytes) {
  // The 24 bytes are the signature (8), the chunk's length and type (4 each), then width and
  // height (4 each). The length test comes first because the reads below rely on it.
  if (bytes.size() < 24 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8) || bytes.substr(12, 4) != "IHDR")
    return std::nullopt;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the higher
  // ones.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8) | std::uint32_t(static_cast<unsigned char>(bytes[at + 3]));
  };
  return std::pair{be32(16), be32(20)};
}

CommandError edge_error(std::uint32_t w, std::uint32_t h) {
  return CommandError(ErrorCode::InvalidArgument,
                      fmt::format("The image is {}×{} px; text recognition accepts 1–{} px per edge", w, h, kMaxOcrEdge));
}

}  // namespace

// Zero restores the default limit.
void set_ocr_time_limit_for_test(unsigned seconds) { g_time_limit = seconds ? seconds : kOcrTimeLimitSeconds; }

std::string format_hex_color(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return fmt::format("#{:02x}{:02x}{:02x}", r, g, b); }

Json text_recognition_json(const TextRecognitionResult& r) {
  Json j = Json::object();
  j["text"] = r.text;
  Json lines = Json::array();
  for (const auto& l : r.lines) {
    Json o = Json::object();
    o["text"] = l.text;
    o["confidence"] = float_json(l.confidence);
    o["x"] = float_json(l.x);
    o["y"] = float_json(l.y);
    o["width"] = float_json(l.width);
    o["height"] = float_json(l.height);
    lines.push_back(std::move(o));
  }
  j["lines"] = std::move(lines);
  // The key is present even without a colour, as null.
  j["dominantColor"] = r.dominant_color ? Json(*r.dominant_color) : Json(nullptr);
  j["languages"] = r.languages;
  j["widthPx"] = r.width_px;
  j["heightPx"] = r.height_px;
  return j;
}

// Reads the helper's LANG and LINE records and ignores other lines. A malformed LINE is skipped on
// its own, and a later LANG replaces an earlier one.
ParsedOcr parse_ocr_output(std::string_view output) {
  ParsedOcr out;
  for (std::string_view line : split_output_lines(output)) {
    if (line.rfind("LANG ", 0) == 0) {
      std::vector<std::string> langs;
      std::string_view rest = line.substr(5);
      std::size_t start = 0;
      // The <= admits an empty last item, which the trim and the empty test then drop: "eng, deu,"
      // gives eng and deu.
      while (start <= rest.size()) {
        std::size_t comma = rest.find(',', start);
        std::string item = trim_unicode(rest.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!item.empty()) langs.push_back(std::move(item));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
      out.languages = std::move(langs);
    } else if (line.rfind("LINE ", 0) == 0) {
      std::string_view rest = line.substr(5);
      std::size_t tab = rest.find('\t');
      if (tab == std::string_view::npos) continue;
      std::string text = trim_unicode(rest.substr(tab + 1));
      if (text.empty()) continue;
      std::vector<float> numbers;
      for (auto piece : split_unicode_whitespace(rest.substr(0, tab))) {
        if (auto v = parse_f32(piece)) numbers.push_back(*v);
      }
      // Must come before the clamps below, which would let a NaN through.
      if (numbers.size() != 5 || !std::all_of(numbers.begin(), numbers.end(), [](float v) { return std::isfinite(v); }))
        continue;
      TextRecognitionLine l;
      l.text = std::move(text);
      l.confidence = std::clamp(numbers[0], 0.0f, 1.0f);
      // Position is taken as it stands; map_ocr_box_to_source clips it to the picture.
      l.x = numbers[1];
      l.y = numbers[2];
      l.width = std::max(numbers[3], 0.0f);
      l.height = std::max(numbers[4], 0.0f);
      out.lines.push_back(std::move(l));
    }
  }
  return out;
}

// Turns fractions of the padded canvas into fractions of the source. With a 1000 px source padded
// by 80 to 1160, x 0.25 is pixel 290, less 80 is 210, so 0.21. The source sides must not be 0; the
// caller's edge check sees to that.
std::vector<TextRecognitionLine> map_ocr_box_to_source(std::vector<TextRecognitionLine> lines, std::uint32_t padded_w,
                                                       std::uint32_t padded_h, std::uint32_t pad, std::uint32_t src_w,
                                                       std::uint32_t src_h) {
  const float wp = static_cast<float>(padded_w), hp = static_cast<float>(padded_h), p = static_cast<float>(pad);
  const float w = static_cast<float>(src_w), h = static_cast<float>(src_h);
  auto c01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  std::vector<TextRecognitionLine> out;
  for (auto& l : lines) {
    float left = c01((l.x * wp - p) / w);
    float upper = c01((l.y * hp - p) / h);
    // Each edge is clipped on its own and the size taken from the difference, so a box that starts
    // in the padding loses only the part outside: x 0 with width 0.25 becomes 0 to 0.21.
    float right = c01(((l.x + l.width) * wp - p) / w);
    float lower = c01(((l.y + l.height) * hp - p) / h);
    l.x = left;
    l.y = upper;
    l.width = right - left;
    l.height = lower - upper;
    // A box wholly inside the padding collapses to zero size and is dropped.
    if (l.width > 0 && l.height > 0) out.push_back(std::move(l));
  }
  return out;
}

// Groups lines into rows by height on the page, orders each row from left to right, and builds the
// text in the same order as the returned lines.
std::pair<std::vector<TextRecognitionLine>, std::string> order_ocr_lines(std::vector<TextRecognitionLine> lines) {
  auto centre = [](const TextRecognitionLine& l) { return l.y + l.height / 2; };
  std::stable_sort(lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
    return total_order_key(centre(a)) < total_order_key(centre(b));
  });
  // With the lines sorted by centre, just the latest row has to be tested for each new one.
  std::vector<std::vector<TextRecognitionLine>> rows;
  for (auto& l : lines) {
    float c = centre(l);
    if (!rows.empty()) {
      // The row's extent is that of its first line and does not grow, so slightly slanted lines
      // cannot chain into one row. A first line at y 0.10 with height 0.05 takes in a centre of
      // 0.13 but not 0.16.
      const auto& first = rows.back().front();
      if (c >= first.y && c <= first.y + first.height) {
        rows.back().push_back(std::move(l));
        continue;
      }
    }
    rows.push_back({std::move(l)});
  }
  std::vector<TextRecognitionLine> ordered;
  std::string text;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    auto& row = rows[r];
    std::stable_sort(row.begin(), row.end(),
                     [](const auto& a, const auto& b) { return total_order_key(a.x) < total_order_key(b.x); });
    if (r > 0) text += "\n";
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text += " ";
      // The text is copied before the line is moved out on the next step.
      text += row[i].text;
      ordered.push_back(std::move(row[i]));
    }
  }
  return {std::move(ordered), std::move(text)};
}

TextRecognitionResult recognize_text_with_helper(std::string_view png_base64, const std::filesystem::path& work_folder,
                                                 const HelperLocation& helper) {
  // 1. The Base64 text.
  std::string trimmed = trim_unicode(png_base64);
  if (trimmed.empty()) fail(ErrorCode::InvalidArgument, "pngBase64 is empty");
  // Tested on the encoded text, before memory is spent on decoding it.
  if (trimmed.size() > kMaxOcrBase64Chars) fail(ErrorCode::FileTooLarge, "The image is larger than 32 MB");
  auto bytes = base64_decode_strict(trimmed);
  if (!bytes) {
    fail(ErrorCode::InvalidArgument,
         "pngBase64 is not base64: the text is not standard Base64 with padding (invalid character, length or padding)");
  }

  // 2. The PNG.
  std::uint32_t W = 0, H = 0;
  try {
    // Reads the header alone, so an oversized picture is refused before its pixels are decoded.
    ImageHeader header = read_image_header(ImageFormat::Png, *bytes);
    W = header.width;
    H = header.height;
  } catch (const DecodeError& e) {
    // A header that only breaks the size rule gets the size message.
    if (auto size = ihdr_size(*bytes); size && (size->first == 0 || size->second == 0 || size->first > kMaxOcrEdge ||
                                                size->second > kMaxOcrEdge))
      throw edge_error(size->first, size->second);
    fail(ErrorCode::DecodeFailed, "The image is not a readable PNG: " + e.message);
  }
  if (W == 0 || H == 0 || W > kMaxOcrEdge || H > kMaxOcrEdge) throw edge_error(W, H);
  Image rgba;
  try {
    rgba = to_rgba8(decode_image_bytes(ImageFormat::Png, *bytes, DecodeOptions{}).image);
  } catch (const DecodeError& e) {
    fail(ErrorCode::DecodeFailed, "The PNG cannot be decoded: " + e.message);
  }
  bytes.reset();
  const std::size_t n = static_cast<std::size_t>(W) * H;
  // Points into rgba, so it is valid until rgba is emptied after the canvas has been filled.
  const std::uint8_t* px = rgba.pixels.data();

  // 3. Background from the border, only for a fully opaque image.
  bool opaque = true;
  for (std::size_t i = 0; i < n && opaque; ++i) opaque = px[i * 4 + 3] == 255;
  std::optional<std::array<std::uint8_t, 3>> background;
  if (opaque) {
    std::vector<Bin> bins(4096);
    auto add = [&](std::uint32_t x, std::uint32_t y) {
      const std::uint8_t* p = px + (static_cast<std::size_t>(y) * W + x) * 4;
      Bin& b = bins[static_cast<std::size_t>(bin_key(p[0], p[1], p[2]))];
      ++b.count;
      b.r += p[0];
      b.g += p[1];
      b.b += p[2];
    };
    for (std::uint32_t y = 0; y < H; ++y) {
      for (std::uint32_t x = 0; x < W; ++x) {
        // One test for all four sides counts each corner once, also when the picture is a single
        // row or column.
        if (y == 0 || y == H - 1 || x == 0 || x == W - 1) add(x, y);
      }
    }
    background = fullest_bin(bins);
  }

  // 4. The dominant (text) colour.
  std::optional<std::array<std::uint8_t, 3>> dominant;
  {
    std::vector<Bin> bins(4096);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = px + i * 4;
      if (p[3] < 128) continue;
      if (background) {
        int dr = p[0] - (*background)[0], dg = p[1] - (*background)[1], db = p[2] - (*background)[2];
        // 4096 is 64 squared, so colours closer than 64 to the background are left out. On white,
        // (200, 230, 240) is 3025 + 625 + 225 = 3875 away and is skipped, which keeps faint edge
        // pixels from winning.
        if (dr * dr + dg * dg + db * db < 4096) continue;
      }
      Bin& b = bins[static_cast<std::size_t>(bin_key(p[0], p[1], p[2]))];
      ++b.count;
      b.r += p[0];
      b.g += p[1];
      b.b += p[2];
    }
    // Stays empty when every pixel is mostly transparent or close to the background; the answer
    // then has no colour and the canvas is white.
    dominant = fullest_bin(bins);
  }
  TextRecognitionResult result;
  if (dominant) result.dominant_color = format_hex_color((*dominant)[0], (*dominant)[1], (*dominant)[2]);
  result.width_px = W;
  result.height_px = H;

  // 5. Canvas colour: black behind light text, white otherwise.
  std::uint8_t k = 255;
  if (dominant) {
    // Yellow text (255, 255, 0) has a luma of about 0.93 and so gets a black canvas.
    double luma = (0.2126 * (*dominant)[0] + 0.7152 * (*dominant)[1] + 0.0722 * (*dominant)[2]) / 255.0;
    if (luma > 0.5) k = 0;
  }

  // 6. The padded canvas.
  const auto pad = static_cast<std::uint32_t>(std::max<long long>(round_half_away(0.08 * std::max(W, H)), 4));
  const std::uint32_t wp = W + 2 * pad, hp = H + 2 * pad;
  Image canvas = Image::blank(wp, hp, 3);
  std::fill(canvas.pixels.begin(), canvas.pixels.end(), k);
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::uint8_t* p = px + (static_cast<std::size_t>(y) * W + x) * 4;
      std::uint8_t* d = &canvas.pixels[(static_cast<std::size_t>(y + pad) * wp + (x + pad)) * 3];
      unsigned a = p[3];
      // Blends onto the canvas colour, with + 127 for rounding; the copy itself has no alpha.
      // Black at alpha 128 over white gives 32512 / 255 = 127.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((p[c] * a + k * (255 - a) + 127) / 255);
    }
  }
  rgba = Image{};

  // 7. Enlargement up to a 1600 px long edge, at most four times.
  double factor = std::clamp(1600.0 / std::max(wp, hp), 1.0, 4.0);
  if (factor != 1.0) {
    auto ew = static_cast<std::uint32_t>(std::max<long long>(round_half_away(factor * wp), 1));
    auto eh = static_cast<std::uint32_t>(std::max<long long>(round_half_away(factor * hp), 1));
    if (ew != wp || eh != hp) canvas = resize_filter(canvas, ew, eh, ResampleFilter::CatmullRom);
  }

  // 8. The helper.
  if (const auto* err = std::get_if<CommandError>(&helper)) throw *err;
  const auto& helper_path = std::get<std::filesystem::path>(helper);

  // 9. The copy.
  std::error_code ec;
  std::filesystem::create_directories(work_folder, ec);
  if (ec) throw io_command_error("Cannot create " + path_text(work_folder), ec);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The process id separates processes, and the counter separates calls in this process that read
  // the same time.
  auto copy = work_folder / fmt::format("text-recognition-{}-{}-{}.png", ::getpid(), ns < 0 ? 0 : ns,
                                        g_copy_sequence.fetch_add(1));
  // A failed removal is only logged, so it cannot replace the result or the error already on its
  // way.
  auto remove_copy = [&] {
    std::error_code rm;
    std::filesystem::remove(copy, rm);
    if (rm) std::fprintf(stderr, "Nubo Album: cannot remove the text-recognition copy %s: %s\n", copy.c_str(), rm.message().c_str());
  };
  {
    std::string png;
    try {
      png = encode_png(canvas);
    } catch (const DecodeError& e) {
      fail(ErrorCode::Io, "Cannot write the recognition copy: " + e.message);
    }
    canvas = Image{};
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    if (out) out.write(png.data(), static_cast<std::streamsize>(png.size()));
    // Closing flushes the rest, so a disk that fills up at the end is noticed by the test below.
    if (out) out.close();
    if (!out) {
      // Saved before the removal of the partial file, which may change errno.
      int err = errno;
      std::error_code rm;
      std::filesystem::remove(copy, rm);
      fail(ErrorCode::Io, "Cannot write the recognition copy: " + system_error_text(err ? err : EIO));
    }
  }

  // 10-11. Run, then remove the copy whatever happened.
  ToolCommand cmd;
  cmd.program = helper_path.string();
  cmd.args = {"ocr", copy.string()};
  // Tesseract's OpenMP workers spin while they wait; one thread is as fast on
  // an idle machine and far faster on a busy one. Set here, the helper need
  // not restart itself to set it.
  std::map<std::string, std::string> env = inherited_environment();
  env["OMP_THREAD_LIMIT"] = "1";
  cmd.env = std::move(env);
  ToolOutput run;
  try {
    run = run_tool_with_timeout(cmd, g_time_limit.load(), "Vision text recognition");
  } catch (...) {
    // Removes the copy before passing the error on; the normal path does it right after the run,
    // before the exit status is judged.
    remove_copy();
    throw;
  }
  remove_copy();
  if (!run.status.success()) {
    // The exit code counts only for a process that ended by itself. Other failures carry the
    // status and the helper's error output.
    if (run.status.exited && run.status.code == 72)
      fail(ErrorCode::HelperUnavailable, "Text recognition needs a newer macOS");
    throw tool_failed_error("Vision text recognition", run.status, run.stderr_bytes);
  }

  // 12-15.
  ParsedOcr parsed = parse_ocr_output(utf8_lossy(run.stdout_bytes));
  // The canvas size before enlargement is the right one here: boxes are fractions, and enlarging
  // scales picture and padding alike.
  auto mapped = map_ocr_box_to_source(std::move(parsed.lines), wp, hp, pad, W, H);
  auto [ordered, text] = order_ocr_lines(std::move(mapped));
  result.lines = std::move(ordered);
  result.text = std::move(text);
  result.languages = std::move(parsed.languages);
  return result;
}

}  // namespace nubo::vision
