// Shared pieces of the vision tests: temporary folders, the helper program,
// PNG files read back through libpng, fixtures drawn with ImageMagick.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

#include "core/tool_runner.hpp"

namespace vision_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "nubo-vision-XXXXXX").string();
    path = fs::canonical(::mkdtemp(tmpl.data()));
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path operator/(const std::string& name) const { return path / name; }
};

inline fs::path helper_path() { return fs::path(NUBO_BIN_DIR) / "nubo-vision-helper"; }

inline nubo::ToolOutput run_helper(const std::vector<std::string>& args, unsigned limit = 60) {
  nubo::ToolCommand cmd;
  cmd.program = helper_path().string();
  cmd.args = args;
  return nubo::run_tool_with_timeout(cmd, limit, "Vision helper test");
}

// Runs a command line through the shell; true when it exits with 0.
inline bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

inline bool have_tool(const std::string& name) {
  return sh("command -v " + name + " >/dev/null 2>&1");
}

// ImageMagick's own convert (the Debian one), never another program of that name.
inline std::string convert_tool() { return "/usr/bin/convert"; }

struct Rgba {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA rows
  bool ok = false;
  const std::uint8_t* at(unsigned x, unsigned y) const { return &pixels[(std::size_t(y) * width + x) * 4]; }
};

inline Rgba read_png_rgba(const fs::path& file) {
  Rgba out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  out.ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
  return out;
}

// The IHDR colour type and bit depth of a PNG file (-1 when unreadable).
inline std::pair<int, int> png_colour_type_and_depth(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char h[26] = {};
  if (!in.read(h, 26)) return {-1, -1};
  return {static_cast<unsigned char>(h[25]), static_cast<unsigned char>(h[24])};
}

inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  std::string line;
  while (std::getline(s, line)) lines.push_back(line);
  return lines;
}

// Writes a grey PNG of the given size through libpng.
inline bool write_grey_png(const fs::path& file, unsigned width, unsigned height, std::uint8_t value = 128) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> pixels(std::size_t(width) * height, value);
  return png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

// The rendered two-line card of the acceptance check.
inline bool render_wedding_card(const fs::path& out) {
  return sh(convert_tool() +
            " -size 1400x400 xc:white -font DejaVu-Sans -pointsize 64 -fill black"
            " -annotate +60+150 'Chúc mừng đám cưới' -annotate +60+300 'Happy wedding day 2026' '" +
            out.string() + "'");
}

inline const char* kSkimageData = "/usr/lib/python3/dist-packages/skimage/data";

}  // namespace vision_test
