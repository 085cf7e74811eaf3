/*
 * Checks the font index: which paths a FontIndexStore knows, how faces are ordered, and how the
 * index text is written and read back. The store loads its file once and then works from its set
 * of known paths, which imports add to and scans replace. Reading is strict, so one wrong record
 * makes the whole index count as empty or unreadable. Writing has the opposite concern: under a
 * size limit it drops whole records until the text fits, and the tests feed that text back to the
 * reader.
 */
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

// Holds the full set of keys that the reader requires of a face, so a test can damage one of them
// and know what caused the refusal.
Json face(const std::string& family, const std::string& style, int weight, bool vietnamese) {
  return Json{{"family", family},         {"style", style},     {"fullName", family + " " + style},
              {"postScriptName", family}, {"category", "sans"}, {"format", "ttf"},
              {"weight", weight},         {"italic", false},    {"supportsVietnamese", vietnamese},
              {"featureTags", Json::array({"kern"})},           {"faceIndex", 0}};
}

// The listed file is A.ttf in each case, and the version can be changed to make an otherwise good
// index foreign.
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
  // Paths are compared as exact text: a different case or a trailing slash makes another path.
  EXPECT_FALSE(store.lookup("/usr/share/fonts/a.ttf"));
  EXPECT_FALSE(store.lookup("/usr/share/fonts/A.ttf/"));
  // Read once per run: a later change of the file is not seen, an import is.
  write_file(index, "{}");
  store.add_known_path("/data/fonts/Imported.otf");
  EXPECT_TRUE(store.lookup("/data/fonts/Imported.otf"));
  EXPECT_TRUE(store.lookup("/usr/share/fonts/A.ttf"));
  // A scan's result takes the place of the known paths instead of adding to them, so the import
  // from above is forgotten.
  store.replace_known_paths({"/usr/share/fonts/B.ttf"});
  EXPECT_FALSE(store.lookup("/data/fonts/Imported.otf"));
  EXPECT_TRUE(store.lookup("/usr/share/fonts/B.ttf"));
  // From here on a lookup must throw, because answering "unknown" would hide that the store's
  // state cannot be relied on.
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
  // The first three texts do list A.ttf, so a failed lookup means that the index was thrown away
  // as a whole. They hold a newer version, a face without faceIndex, and a weight of 70000, which
  // does not fit in 16 bits. The last two are not JSON.
  const std::string cases[] = {index_text(Json::array({face("A", "R", 400, true)}), 2),
                               index_text(Json::array({no_face_index})),
                               index_text(Json::array({face("A", "R", 70000, true)})),
                               "not json", ""};
  for (const auto& text : cases) {
    write_file(dir / "font-index.json", text);
    // A fresh store is needed for each text, since a store reads its file only once.
    FontIndexStore store(dir / "font-index.json");
    EXPECT_FALSE(store.lookup("/usr/share/fonts/A.ttf")) << text;
  }
  // A missing file is treated like a damaged one and does not throw.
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
  // Support for Vietnamese counts first, then the lower-cased family, the weight and the
  // lower-cased style. Within Arial the 300 of Light goes first, and the two faces of weight 400
  // are decided by "bold italic" coming before "italic". Aardvark would lead by name but lacks
  // Vietnamese, so it lands near the end.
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
  auto out = run_tool_with_timeout(py, 120, "python3");
  std::string expected;
  // Python joins the lines with newlines and print adds the last one, so each entry here ends in a
  // newline as well.
  for (const auto& s : ours) expected += s + "\n";
  // Covers the names outside ASCII too: by their UTF-8 bytes Ärzte, the Greek and then the
  // Cyrillic name come after Avenir. If Python fails to run, the empty output also fails here.
  EXPECT_EQ(out.stdout_bytes, expected);
}

TEST(FontIndex, ReaderTakesWholeRecordsOrNothing) {
  FontFaceInfo a{"Arial", "Bold", "Arial Bold", "Arial-Bold", 700, false, "sans", true, {"kern", "liga"}, "truetype", 0};
  // Uses the edge values: an empty PostScript name, weight 0, no feature tags and a face index
  // above 0 must survive the round trip.
  FontFaceInfo b{"Ärzte", "Italic", "Ärzte Italic", "", 0, true, "serif", false, {}, "opentype", 3};
  std::string text = serialize_font_index({{"/f/a.ttf", {1700000000123, 4096, {a, b}}}, {"/f/b.ttc", {0, 12, {}}}});
  auto files = parse_font_index(text);
  ASSERT_TRUE(files.has_value());
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ(files->at("/f/a.ttf").modified_ms, 1700000000123u);
  EXPECT_EQ(files->at("/f/a.ttf").faces, (std::vector<FontFaceInfo>{a, b}));
  EXPECT_TRUE(files->at("/f/b.ttc").faces.empty());
  EXPECT_EQ(json_dump(*parse_json_strict(text)), text);  // compact
  // White space after the closing brace is allowed, while the extra x among the bad cases below is
  // not.
  ASSERT_TRUE(parse_font_index(R"({"version":1,"files":{}} )").has_value());

  const std::string face =
      R"({"family":"A","style":"R","fullName":"A R","postScriptName":"","weight":400,"italic":false,)"
      R"("category":"sans","supportsVietnamese":true,"featureTags":["liga"],"format":"truetype","faceIndex":0})";
  // The extra text is placed inside the file's record, right after its faces, so it must start
  // with a comma.
  auto index = [&](const std::string& faces, const std::string& version = "1", const std::string& extra = "") {
    return R"({"version":)" + version + R"(,"files":{"/f/a.ttf":{"modifiedMs":1,"sizeBytes":2,"faces":[)" + faces +
           "]" + extra + "}}}";
  };
  // The face with `key` given as the raw JSON text `value`, or without the key when `value` is empty.
  const Json base = *parse_json_strict(face);
  // The face is put together as text because a JSON object could not hold what some cases need. A
  // value may even smuggle in further members: "A","family":"B" for the family yields a duplicate
  // key. The opening brace is written with the first key that is kept, so leaving out the very
  // first one still gives valid JSON.
  auto with = [&](const std::string& key, const std::string& value) {
    std::string out;
    for (const auto& [k, v] : base.items()) {
      if (k == key && value.empty()) continue;
      out += (out.empty() ? "{\"" : ",\"") + k + "\":" + (k == key ? value : v.dump());
    }
    return out + "}";
  };
  // Keys the format does not name are skipped, at every level and however deep.
  EXPECT_TRUE(parse_font_index(index(face, "1", R"(,"note":{"a":[1,{"b":null}]})")).has_value());
  EXPECT_TRUE(parse_font_index(R"({"x":[[]],"version":1,"files":{}})").has_value());
  EXPECT_TRUE(parse_font_index(index(with("family", R"("A","extra":true)"))).has_value());

  // Types are checked exactly: version 1.0 is refused although it equals 1. The numbers sit one
  // past their range, 65536 for a 16-bit weight and 4294967296 for a 32-bit face index.
  std::vector<std::string> bad = {
      index(face, "2"), index(face, "0"), index(face, "\"1\""), index(face, "1.0"),
      R"({"version":1})", R"({"version":1,"files":[]})", R"({"version":1,"files":{"/a":3}})",
      R"({"version":1,"files":{"/a":[]}})", R"([{"version":1,"files":{}}])",
      index(face) + "x", index("3"), index("[]"),
      index(with("weight", "65536")), index(with("weight", "-1")), index(with("weight", "1.5")),
      index(with("italic", "\"true\"")), index(with("featureTags", "[1]")), index(with("featureTags", "\"liga\"")),
      index(with("family", "null")), index(with("faceIndex", "4294967296")),
      // duplicate keys, known or not, at any depth
      R"({"version":1,"version":1,"files":{}})", index(with("family", R"("A","family":"B")")),
      index(face, "1", R"(,"note":1,"note":2)"), index(face, "1", R"(,"note":{"a":1,"a":2})"),
      R"({"version":1,"files":{"/a":{"modifiedMs":1,"sizeBytes":2,"faces":[]},"/a":{"modifiedMs":1,"sizeBytes":2,"faces":[]}}})",
      // nesting beyond the reader's depth, even where it is skipped
      R"({"version":1,"files":{},"deep":)" + std::string(600, '[') + std::string(600, ']') + "}",
  };
  // None of the eleven keys has a default, so leaving out one is enough to refuse the index.
  for (const char* key : {"family", "style", "fullName", "postScriptName", "weight", "italic", "category",
                          "supportsVietnamese", "featureTags", "format", "faceIndex"}) {
    bad.push_back(index(with(key, "")));
  }
  for (const auto& b : bad) EXPECT_FALSE(parse_font_index(b).has_value()) << b;
  // The cases above are refused for what they say, not for broken JSON.
  for (const char* key : {"family", "faceIndex", "featureTags"}) {
    EXPECT_TRUE(parse_json_strict(index(with(key, ""))).has_value()) << key;
  }
}

// An index longer than its reader takes is never written: the largest records are left out until it fits.
TEST(FontIndex, WrittenIndexFitsTheReadersLimit) {
  // The faces are identical, so the length of a record grows with their count and the order by
  // size is known.
  auto file = [](std::size_t faces) {
    FontFaceInfo f{"Face", "Regular", "Face Regular", "", 400, false, "sans", false, {"liga"}, "truetype", 0};
    return IndexedFontFile{1, 2, std::vector<FontFaceInfo>(faces, f)};
  };
  const std::vector<std::pair<std::string, IndexedFontFile>> files = {
      {"/f/one.ttf", file(1)}, {"/f/big.ttc", file(40)}, {"/f/two.ttc", file(2)}, {"/f/bigger.ttc", file(50)}};
  const std::string whole = serialize_font_index(files);

  struct Case {
    std::uint64_t limit;
    std::vector<std::size_t> left_out;
  };
  // One byte too few costs the complete 50-face record at position 3. With room for only the first
  // and third files, the 40-face record at position 1 has to go as well. The positions are
  // reported in ascending order, not in the order of removal, and the last limit leaves just an
  // empty index.
  const Case cases[] = {
      {whole.size(), {}},
      {whole.size() - 1, {3}},  // the largest record goes first
      {serialize_font_index({files[0], files[2]}).size(), {1, 3}},
      {serialize_font_index({}).size(), {0, 1, 2, 3}},  // not even the smallest record fits
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> left_out;
    std::string text = serialize_font_index(files, c.limit, &left_out);
    EXPECT_EQ(left_out, c.left_out) << c.limit;
    EXPECT_LE(text.size(), c.limit);
    auto read = parse_font_index(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(read->size(), files.size() - c.left_out.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      // A record is either read back or reported as left out; none may vanish without being named
      // in left_out.
      bool out = std::count(c.left_out.begin(), c.left_out.end(), i) > 0;
      EXPECT_EQ(read->count(files[i].first), out ? 0u : 1u) << files[i].first;
    }
  }
  EXPECT_EQ(serialize_font_index(files, whole.size()), whole);
  EXPECT_EQ(json_dump(*parse_json_strict(whole)), whole);  // still compact and in the given order
}
