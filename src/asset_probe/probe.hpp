// The check of images that enter the user library: raster formats by their
// header, SVG by a single forward safety scan. Nothing is rewritten.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo {

enum class AssetImageKind { Png = 0, Jpeg = 1, Webp = 2, Svg = 3 };

struct AssetImageInfo {
  AssetImageKind kind = AssetImageKind::Png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Throws CommandError (decode_failed, or invalid_argument for unsafe SVG).
AssetImageInfo inspect_asset_image(std::string_view bytes, bool treat_as_svg);

bool svg_text_is_safe(std::string_view text);
std::string decode_character_references(std::string_view text);
std::optional<std::string> svg_attribute_value(std::string_view tag, std::string_view name);
std::optional<double> parse_svg_length(std::string_view text);
std::vector<double> view_box_numbers(std::string_view text);

}  // namespace nubo
