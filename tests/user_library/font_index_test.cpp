#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/error.hpp"
#include "core/tool_runner.hpp"
#include "temp_dir.hpp"
#include "user_library/font_index.hpp"

using namespace nubo;
namespace fs = std::filesystem;
using nubo::testing::TempDir;
using nubo::testing::write_file;

namespace {

Json face(const std::string& family, const std::string& style, int weight, bool vietnamese) {
  return Json{{"family", family},         {"style", style},     {"fullName", family + " " + style},
              {"postScriptName", family}, {"category", "sans"}, {"format", "ttf"},
              {"weight", weight},         {"italic", false},    {"supportsVietnamese", vietnamese},
              {"featureTags", Json::array({"kern"})},           {"faceIndex", 0}};
}

std::string index_text(const Json& faces, int version = 1) {
  Json files = Json::object();
  files["/usr/share/fonts/A.ttf"] = {{"modifiedMs", 1}, {"sizeBytes", 2}, {"faces", faces}};
  return json_dump(Json{{"version", version}, {"files", files}});
}

}  // namespace

TEST(FontIndex, KnownPathsFromTheIndexImportsAndScans) {
  TempDir dir;
  fs::path index = dir / "font-index.json";
  write_file(index, index_text(Json::array({face("Arial", "Regular", 400, true)})));
  FontIndexStore store(index);
  EXPECT_TRUE(store.lookup("/usr/share/fonts/A.ttf"));
  EXPECT_FALSE(store.lookup("/usr/share/fonts/a.ttf"));
  EXPECT_FALSE(store.lookup("/usr/share/fonts/A.ttf/"));
  // Read once per run: a later change of the file is not seen, an import is.
  write_file(index, "{}");
  store.add_known_path("/data/fonts/Imported.otf");
  EXPECT_TRUE(store.lookup("/data/fonts/Imported.otf"));
  EXPECT_TRUE(store.lookup("/usr/share/fonts/A.ttf"));
  store.replace_known_paths({"/usr/share/fonts/B.ttf"});
  EXPECT_FALSE(store.lookup("/data/fonts/Imported.otf"));
  EXPECT_TRUE(store.lookup("/usr/share/fonts/B.ttf"));
  store.poison_for_test();
  try {
    store.lookup("/x");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.message(), "Font index is poisoned");
  }
}

TEST(FontIndex, ForeignOrDamagedIndexesKnowNothing) {
  TempDir dir;
  Json no_face_index = face("Arial", "Regular", 400, true);
  no_face_index.erase("faceIndex");
  const std::string cases[] = {index_text(Json::array({face("A", "R", 400, true)}), 2),
                               index_text(Json::array({no_face_index})),
                               index_text(Json::array({face("A", "R", 70000, true)})),
                               "not json", ""};
  for (const auto& text : cases) {
    write_file(dir / "font-index.json", text);
    FontIndexStore store(dir / "font-index.json");
    EXPECT_FALSE(store.lookup("/usr/share/fonts/A.ttf")) << text;
  }
  FontIndexStore missing(dir / "none.json");
  EXPECT_FALSE(missing.lookup("/usr/share/fonts/A.ttf"));
}

TEST(FontIndex, FaceOrderMatchesPythonOracle) {
  std::vector<Json> faces = {
      face("Avenir", "Regular", 400, true),  face("arial Black", "Regular", 900, true),
      face("Arial", "Italic", 400, true),    face("Arial", "Bold Italic", 400, true),
      face("Arial", "Light", 300, true),     face("Zapfino", "Regular", 400, false),
      face("ΔΕΛΤΑ", "Regular", 400, true),   face("Ärzte", "Regular", 400, true),
      face("БУКВА", "Regular", 400, true),   face("Aardvark", "Regular", 400, false),
  };
  std::vector<Json> sorted = faces;
  std::stable_sort(sorted.begin(), sorted.end(), compare_font_faces);
  std::vector<std::string> ours;
  for (const auto& f : sorted) ours.push_back(f["family"].get<std::string>() + "|" + f["style"].get<std::string>());
  EXPECT_EQ(ours[0], "Arial|Light");
  EXPECT_EQ(ours[1], "Arial|Bold Italic");
  EXPECT_EQ(ours[2], "Arial|Italic");
  EXPECT_EQ(ours[3], "arial Black|Regular");
  EXPECT_EQ(ours[4], "Avenir|Regular");

  // The same order from Python: str.lower() is the full Unicode mapping, UTF-8 bytes compared.
  Json input = Json::array();
  for (const auto& f : faces) input.push_back(f);
  TempDir dir;
  write_file(dir / "faces.json", json_dump(input));
  ToolCommand py{"python3",
                 {"-c",
                  "import json,sys\n"
                  "faces=json.load(open(sys.argv[1]))\n"
                  "key=lambda f:(not f['supportsVietnamese'],f['family'].lower().encode(),f['weight'],f['style'].lower().encode())\n"
                  "print('\\n'.join(f['family']+'|'+f['style'] for f in sorted(faces,key=key)))",
                  (dir / "faces.json").string()}};
  auto out = run_tool_with_timeout(py, 30, "python3");
  std::string expected;
  for (const auto& s : ours) expected += s + "\n";
  EXPECT_EQ(out.stdout_bytes, expected);
}
