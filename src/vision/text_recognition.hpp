// Text recognition: a PNG from the front end, read by the vision helper's
// `ocr` mode on a padded, enlarged copy, with the boxes mapped back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace nubo::vision {

struct TextRecognitionLine {
  std::string text;
  float confidence = 0;
  float x = 0, y = 0, width = 0, height = 0;
};

struct TextRecognitionResult {
  std::string text;
  std::vector<TextRecognitionLine> lines;
  std::optional<std::string> dominant_color;
  std::vector<std::string> languages;
  std::uint32_t width_px = 0, height_px = 0;
};

Json text_recognition_json(const TextRecognitionResult& r);

// The helper's path, or the locator's failure.
using HelperLocation = std::variant<std::filesystem::path, CommandError>;

// The whole request after the argument is read.
TextRecognitionResult recognize_text_with_helper(std::string_view png_base64, const std::filesystem::path& work_folder,
                                                 const HelperLocation& helper);

struct ParsedOcr {
  std::vector<TextRecognitionLine> lines;  // in the copy's fractions
  std::vector<std::string> languages;
};
ParsedOcr parse_ocr_output(std::string_view output);

std::vector<TextRecognitionLine> map_ocr_box_to_source(std::vector<TextRecognitionLine> lines, std::uint32_t padded_w,
                                                       std::uint32_t padded_h, std::uint32_t pad, std::uint32_t src_w,
                                                       std::uint32_t src_h);

// Reading order and the joined text.
std::pair<std::vector<TextRecognitionLine>, std::string> order_ocr_lines(std::vector<TextRecognitionLine> lines);

std::string format_hex_color(std::uint8_t r, std::uint8_t g, std::uint8_t b);

inline constexpr std::size_t kMaxOcrBase64Chars = 44739244;
inline constexpr std::uint32_t kMaxOcrEdge = 8192;
inline constexpr unsigned kOcrTimeLimitSeconds = 60;

// Tests shorten the helper's time limit; 0 restores it.
void set_ocr_time_limit_for_test(unsigned seconds);

}  // namespace nubo::vision
