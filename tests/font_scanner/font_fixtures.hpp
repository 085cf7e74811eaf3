// The font files of these tests: small fonts written once per test program by
// make_fonts.py (fontTools), and the fontTools reading of any font files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/tool_runner.hpp"
#include "temp_dir.hpp"

namespace nubo::testing {

inline constexpr const char* kPython = "/usr/bin/python3";  // Debian's, with python3-fonttools

inline std::string script_path(const std::string& name) {
  return std::string(NUBO_SOURCE_DIR) + "/tests/font_scanner/" + name;
}

// The folder of generated fonts (made on first use, removed at exit).
inline const std::filesystem::path& font_fixtures() {
  static TempDir dir;
  static bool made = [] {
    auto out = run_tool_with_timeout({kPython, {script_path("make_fonts.py"), dir.path().string()}}, 120,
                                     "make_fonts.py");
    EXPECT_TRUE(out.status.success()) << out.stderr_bytes;
    return true;
  }();
  (void)made;
  return dir.path();
}

inline std::filesystem::path fixture(const std::string& name) { return font_fixtures() / name; }

// The folder of fonts with hostile counts, and their honest controls (make_hostile_fonts.py).
inline std::filesystem::path hostile_fixture(const std::string& name) {
  static TempDir dir;
  static bool made = [] {
    auto out = run_tool_with_timeout({kPython, {script_path("make_hostile_fonts.py"), dir.path().string()}}, 120,
                                     "make_hostile_fonts.py");
    EXPECT_TRUE(out.status.success()) << out.stderr_bytes;
    return true;
  }();
  (void)made;
  return dir.path() / name;
}

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::string s = read_file(path);
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// font_oracle.py over the files: path -> list of face records.
inline Json oracle_faces(const std::vector<std::string>& paths) {
  std::vector<std::string> args{script_path("font_oracle.py")};
  args.insert(args.end(), paths.begin(), paths.end());
  auto out = run_tool_with_timeout({kPython, args}, 600, "font_oracle.py");
  EXPECT_TRUE(out.status.success()) << out.stderr_bytes;
  return parse_json_strict(out.stdout_bytes).value_or(Json::object());
}

// The font files a Debian package installed (by extension).
inline std::vector<std::string> package_fonts(const std::string& package) {
  auto out = run_tool_with_timeout({"dpkg", {"-L", package}}, 30, "dpkg");
  std::vector<std::string> paths;
  std::string line;
  for (char c : out.stdout_bytes + "\n") {
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    auto dot = line.rfind('.');
    std::string ext = dot == std::string::npos ? "" : line.substr(dot + 1);
    if ((ext == "ttf" || ext == "otf" || ext == "ttc" || ext == "otc") && std::filesystem::is_regular_file(line) &&
        !std::filesystem::is_symlink(line)) {
      paths.push_back(line);
    }
    line.clear();
  }
  return paths;
}

}  // namespace nubo::testing
