// The ornament import's check over SVG files from Debian packages, as
// drawing programs and documentation tools write them (the list is shared
// with the page's sanitiser test): every one that holds nothing unsafe is
// accepted with its size; a file marked refused is refused for its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "asset_probe/probe.hpp"
#include "core/error.hpp"
#include "image_fixtures.hpp"

using namespace nubo;

namespace {

struct DebianSvg {
  std::string package, path, refused;  // refused: the page's reason, empty when kept
};

std::vector<DebianSvg> debian_svgs() {
  std::ifstream in(std::string(NUBO_SOURCE_DIR) + "/tests/asset_probe/debian-svgs.txt");
  std::vector<DebianSvg> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    DebianSvg svg;
    std::string mark;
    words >> svg.package >> svg.path >> mark;
    if (mark.starts_with("refused:")) svg.refused = mark.substr(8);
    out.push_back(svg);
  }
  return out;
}

// The core's words for the reasons the page names.
const std::map<std::string, std::string> kCoreReasons = {
    {"doctypeSubset", "The SVG contains a DOCTYPE that declares entities or an internal subset; remove it and import again"},
};

}  // namespace

TEST(AssetProbeDebianSvgs, EveryFileThatHoldsNothingUnsafeIsAccepted) {
  auto svgs = debian_svgs();
  ASSERT_GE(svgs.size(), 50u);
  std::size_t kept = 0;
  for (const auto& svg : svgs) {
    SCOPED_TRACE(svg.path);
    ASSERT_TRUE(std::filesystem::is_regular_file(svg.path)) << "install the Debian package " << svg.package << " (tools/debian-packages.txt)";
    std::string bytes = fixtures::read_file(svg.path);
    if (svg.refused.empty()) {
      try {
        AssetImageInfo info = inspect_asset_image(bytes, true);
        EXPECT_EQ(info.kind, AssetImageKind::Svg);
        EXPECT_GE(info.width, 1u);
        EXPECT_GE(info.height, 1u);
        ++kept;
      } catch (const CommandError& e) {
        ADD_FAILURE() << error_code_text(e.code()) << ": " << e.message();
      }
    } else {
      try {
        inspect_asset_image(bytes, true);
        ADD_FAILURE() << "accepted, but it holds " << svg.refused;
      } catch (const CommandError& e) {
        EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
        EXPECT_EQ(e.message(), kCoreReasons.at(svg.refused));
      }
    }
  }
  std::cout << "Debian SVG files accepted: " << kept << " of " << svgs.size() << "\n";
}
