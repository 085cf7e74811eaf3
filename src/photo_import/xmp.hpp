// Ratings and colour labels from XMP: sidecars beside a photo and the XMP
// packet of a JPEG, read with a small text scanner (no XML parser).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo {

enum class ColorLabel { Red, Yellow, Green, Blue, Purple };
std::string_view color_label_text(ColorLabel label);  // "red", ...

struct XmpRatingLabel {
  std::optional<int> rating;  // -1 .. 5
  std::optional<ColorLabel> label;
};

// The XMP basic namespace name.
inline constexpr std::string_view kXmpBasicNamespace = "http://ns.adobe.com/xap/1.0/";

std::optional<std::string> read_quoted_value(std::string_view text);
std::optional<std::string> find_xmp_value(std::string_view text, const std::vector<std::string>& prefixes, std::string_view name);
std::optional<XmpRatingLabel> read_xmp_rating_label(std::string_view text);
std::optional<ColorLabel> color_label_from_text(std::string_view label);

// photo.cr2 -> photo.cr2.xmp, photo.xmp (one entry when both are the same).
std::vector<std::filesystem::path> xmp_sidecar_candidates(const std::filesystem::path& photo);

// Sidecars first, then a JPEG's own packet; never fails. Unreadable sidecars
// (other than missing ones) write one line to standard error.
XmpRatingLabel read_photo_rating_label(const std::filesystem::path& photo);

// The XMP text of a JPEG's APP1 packet found in its header segments, or none.
std::optional<std::string> jpeg_xmp_packet(std::string_view jpeg_head);

}  // namespace nubo
