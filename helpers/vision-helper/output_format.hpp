// The helper's output lines, byte for byte: number formats and the change
// from a detector's bottom-left rectangles to the printed top-left form.
// Header-only so that the tests check it directly.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vision {

// A rectangle normalised to the image with a bottom-left origin, as a
// detector reports it.
struct BottomLeftRect {
  double x, y, width, height;
};

// "%.<digits>f" in the C locale (the program never changes its locale).
inline std::string fixed(double value, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, value);
  return buf;
}

// top = min((1 - y) - height, 1), then 0 when negative or not a number; only
// the top is clamped.
inline double top_from_bottom_left(double y, double height) {
  double top = std::min((1.0 - y) - height, 1.0);
  if (std::isnan(top) || top < 0) top = 0;
  return top;
}

// "FACE x top width height", each "%.5f".
inline std::string format_face_line(const BottomLeftRect& b) {
  return "FACE " + fixed(b.x, 5) + " " + fixed(top_from_bottom_left(b.y, b.height), 5) + " " +
         fixed(b.width, 5) + " " + fixed(b.height, 5);
}

// TAB, CR and LF each become a space, so the only TAB of a LINE is its separator.
inline std::string clean_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// "LINE confidence x top width height<TAB>text": "%.4f", then "%.5f" four times.
inline std::string format_text_line(double confidence, const BottomLeftRect& b, std::string_view text) {
  return "LINE " + fixed(confidence, 4) + " " + fixed(b.x, 5) + " " +
         fixed(top_from_bottom_left(b.y, b.height), 5) + " " + fixed(b.width, 5) + " " + fixed(b.height, 5) +
         "\t" + clean_text(text);
}

// "SCENE <revision>" then " %.6g" per value.
inline std::string format_scene_line(int revision, const std::vector<float>& values) {
  std::string line = "SCENE " + std::to_string(revision);
  char buf[64];
  for (float v : values) {
    std::snprintf(buf, sizeof buf, " %.6g", static_cast<double>(v));
    line += buf;
  }
  return line;
}

}  // namespace vision
