#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "font_fixtures.hpp"
#include "font_scanner/font_analysis.hpp"

using namespace nubo;
using namespace nubo::testing;
namespace fs = std::filesystem;

namespace {

FontAnalysis analyze_fixture(const std::string& name) { return analyze_font_bytes(file_bytes(fixture(name))); }

FontFaceInfo single_face(const std::string& name) {
  FontAnalysis a = analyze_fixture(name);
  EXPECT_TRUE(a.ok()) << name << ": " << a.error;
  EXPECT_EQ(a.faces.size(), 1u) << name;
  return a.faces.empty() ? FontFaceInfo{} : a.faces.front();
}

std::vector<std::uint8_t> bytes_of(std::initializer_list<std::uint8_t> head, std::size_t size) {
  std::vector<std::uint8_t> out(head);
  out.resize(size, 0);
  return out;
}

// A "ttcf" header declaring `faces`, padded with zeros to `size` bytes.
std::vector<std::uint8_t> collection_header(std::uint32_t faces, std::size_t size) {
  return bytes_of({'t', 't', 'c', 'f', 0, 1, 0, 0, std::uint8_t(faces >> 24), std::uint8_t(faces >> 16),
                   std::uint8_t(faces >> 8), std::uint8_t(faces)},
                  size);
}


}  // namespace

TEST(FontAnalysis, NamesFollowScoreThenTableOrder) {
  struct Case {
    const char* file;
    const char* family;
    const char* style;
    const char* full_name;
    const char* post_script;
  };
  const Case cases[] = {
      {"basic.ttf", "Fixture Sans", "Regular", "Fixture Sans Regular", "FixtureSans-Regular"},
      // Macintosh Roman: bytes outside printable ASCII are dropped.
      {"mac-cafe.ttf", "Caf", "Regular", "Caf Regular", ""},
      // Windows US English beats the Unicode platform and Windows French wherever it stands; the first of two wins.
      {"en-us-wins.ttf", "English Name", "Regular", "English Name Regular", ""},
      // A Windows record with a lone surrogate is ignored, the next best one is taken.
      {"invalid-utf16.ttf", "Unicode Fallback", "Regular", "Unicode Fallback Regular", ""},
      // NULs and spaces around a name go; no style records give "Regular".
      {"no-style.ttf", "Lonely", "Regular", "Lonely Regular", ""},
      {"typographic.ttf", "Typo Family", "Semibold Condensed", "Typo Family Semibold Condensed",
       "TypoFamily-SemiboldCond"},
      // The walk over the name records ends at a platform above 4 or at a string outside the storage.
      {"stop-at-platform.ttf", "Stops", "Bold", "Stops Bold", ""},
      {"stop-at-bad-string.ttf", "Stops Too", "Regular", "Stops Too Regular", ""},
  };
  for (const auto& c : cases) {
    FontFaceInfo f = single_face(c.file);
    EXPECT_EQ(f.family, c.family) << c.file;
    EXPECT_EQ(f.style, c.style) << c.file;
    EXPECT_EQ(f.full_name, c.full_name) << c.file;
    EXPECT_EQ(f.post_script_name, c.post_script) << c.file;
  }
  // A family of spaces and NULs only is no family: the face, and so the file, is unusable.
  EXPECT_EQ(analyze_fixture("blank-family.ttf").error, "Not a readable font file");
}

TEST(FontAnalysis, WeightItalicAndOutlineFormat) {
  struct Case {
    const char* file;
    std::uint16_t weight;
    bool italic;
    const char* format;
  };
  const Case cases[] = {
      {"basic.ttf", 400, false, "truetype"},
      {"basic-bold.ttf", 700, false, "truetype"},
      {"no-os2-slanted.ttf", 400, true, "truetype"},  // no OS/2: italic from the post angle only
      {"no-os2-upright.ttf", 400, false, "truetype"},
      {"weight-0.ttf", 0, false, "truetype"},  // weight classes pass unchanged
      {"weight-950.ttf", 950, false, "truetype"},
      {"oblique-v3.ttf", 400, false, "truetype"},  // the OBLIQUE bit counts from version 4 on
      {"oblique-v4.ttf", 400, true, "truetype"},
      {"italic-bit.ttf", 400, true, "truetype"},
      {"short-os2.ttf", 400, false, "truetype"},  // version 5 in 96 bytes: not used
      {"cff.otf", 400, false, "opentype"},
      {"truetype-named.otf", 400, false, "truetype"},  // the file name does not decide
  };
  for (const auto& c : cases) {
    FontFaceInfo f = single_face(c.file);
    EXPECT_EQ(f.weight, c.weight) << c.file;
    EXPECT_EQ(f.italic, c.italic) << c.file;
    EXPECT_EQ(f.format, c.format) << c.file;
  }
}

TEST(FontAnalysis, CategoryRulesInOrder) {
  const std::pair<const char*, const char*> cases[] = {
      // names only (no fixed pitch, family class or PANOSE)
      {"great-vibes.ttf", "sans"},
      {"great-vibes-swash.ttf", "script"},
      {"great-vibes-init.ttf", "script"},
      {"courier-prime.ttf", "mono"},
      {"noto-sans-display.ttf", "display"},
      {"open-sans.ttf", "sans"},
      {"monotype-corsiva.ttf", "mono"},
      {"sans-serif.ttf", "sans"},
      // fixed pitch before the family class, the family class before the name
      {"fixed-pitch.ttf", "mono"},
      {"class8-script.ttf", "sans"},
      {"class1.ttf", "serif"},
      {"class9.ttf", "display"},
      {"class10.ttf", "script"},
      {"class12.ttf", "display"},
      {"class6-serif-name.ttf", "serif"},  // class 6 decides nothing: the name does
      // PANOSE
      {"panose-mono.ttf", "mono"},
      {"panose-script.ttf", "script"},
      {"panose-decorative.ttf", "display"},
      {"panose-serif.ttf", "serif"},
      {"panose-serif-mono-name.ttf", "mono"},  // the name comes before the PANOSE serif rule
  };
  for (const auto& [file, category] : cases) EXPECT_EQ(single_face(file).category, category) << file;
}

TEST(FontAnalysis, FeatureTagsAndVietnameseCoverage) {
  using Tags = std::vector<std::string>;
  const std::pair<const char*, Tags> tags[] = {
      {"gsub-order.ttf", {"kern", "liga", "ss01"}},
      {"gsub-stop.ttf", {"liga"}},  // the walk ends at the first feature table outside the table
      {"gsub-spaces.ttf", {"c2sc", "ss1"}},
      {"gsub-version2.ttf", {}},
      {"great-vibes-swash.ttf", {"liga", "swsh"}},
      {"basic.ttf", {}},
  };
  for (const auto& [file, expected] : tags) EXPECT_EQ(single_face(file).feature_tags, expected) << file;

  const auto& set = vietnamese_test_set();
  ASSERT_EQ(set.size(), 134u);
  EXPECT_EQ(set.front(), U'À');
  EXPECT_EQ(set[43], U'ư');
  EXPECT_EQ(set.back(), 0x1EF9u);
  EXPECT_TRUE(single_face("viet-full.ttf").supports_vietnamese);
  EXPECT_FALSE(single_face("viet-no-dstroke.ttf").supports_vietnamese);  // every vowel, but no Đ
  EXPECT_FALSE(single_face("basic.ttf").supports_vietnamese);
}

TEST(FontAnalysis, CollectionsAndHostileHeaders) {
  // The second face of three has no head table: faces 0 and 2 remain.
  FontAnalysis three = analyze_fixture("three.ttc");
  ASSERT_TRUE(three.ok()) << three.error;
  ASSERT_EQ(three.faces.size(), 2u);
  EXPECT_EQ(three.faces[0].face_index, 0u);
  EXPECT_EQ(three.faces[0].family, "Member A");
  EXPECT_EQ(three.faces[1].face_index, 2u);
  EXPECT_EQ(three.faces[1].family, "Member C");

  std::vector<std::uint8_t> real = file_bytes(fixture("basic.ttf"));
  // The face count's bound: 3 declared in 24 bytes tries 2; 1024 is the most a file may declare.
  std::vector<std::uint8_t> many = collection_header(1024, 12 + 4 * 1024);
  const std::pair<std::vector<std::uint8_t>, const char*> cases[] = {
      {collection_header(0, 11), "Truncated font collection header"},
      {bytes_of({'t', 't', 'c', 'f'}, 4), "Truncated font collection header"},
      {collection_header(0, 64), "Invalid font collection face count"},
      {collection_header(1025, 12 + 4 * 1025), "Invalid font collection face count"},
      {collection_header(4, 12 + 4 * 3), "Invalid font collection face count"},  // the offsets do not fit
      {collection_header(3, 24), "Not a readable font file"},
      {many, "Not a readable font file"},
      {{}, "Not a readable font file"},
      {bytes_of({0, 1}, 3), "Not a readable font file"},
      {bytes_of({'w', 'O', 'F', 'F'}, 4096), "Not a readable font file"},
      {std::vector<std::uint8_t>(real.begin(), real.begin() + 100), "Not a readable font file"},
  };
  for (const auto& [bytes, error] : cases) {
    FontAnalysis a = analyze_font_bytes(bytes);
    EXPECT_EQ(a.error, error) << bytes.size() << " bytes";
    EXPECT_TRUE(a.faces.empty());
  }

}

// The analysis against fontTools over the generated fonts whose tables fontTools reads in full.
TEST(FontAnalysis, GeneratedFontsMatchFontTools) {
  std::vector<std::string> paths;
  for (const auto& e : fs::directory_iterator(font_fixtures())) {
    std::string name = e.path().filename().string();
    // fontTools reads every name and feature record, and fails on a short OS/2 table: the cases of an
    // early end and of a refused table are not for it.
    if (name.rfind("stop-at-", 0) == 0 || name == "gsub-stop.ttf" || name == "gsub-version2.ttf" ||
        name == "short-os2.ttf") {
      continue;
    }
    paths.push_back(e.path().string());
  }
  std::sort(paths.begin(), paths.end());
  Json oracle = oracle_faces(paths);
  for (const auto& p : paths) {
    FontAnalysis a = analyze_font_bytes(file_bytes(p));
    Json ours = Json::array();
    for (const auto& f : a.faces) ours.push_back(font_face_json(f));
    EXPECT_EQ(ours, oracle[p]) << p;
  }
}

// Every face of the Debian font packages the project installs, field by field against fontTools:
// TrueType and CFF outlines, fixed pitch, PANOSE and family classes, many GSUB tables.
TEST(FontAnalysis, DebianFontsMatchFontTools) {
  std::vector<std::string> paths;
  for (const char* package : {"fonts-dejavu-core", "fonts-noto-core", "fonts-liberation", "fonts-urw-base35"}) {
    auto files = package_fonts(package);
    EXPECT_FALSE(files.empty()) << package;
    paths.insert(paths.end(), files.begin(), files.end());
  }
  Json oracle = oracle_faces(paths);
  std::size_t faces = 0, mismatches = 0;
  for (const auto& p : paths) {
    FontAnalysis a = analyze_font_bytes(file_bytes(p));
    Json ours = Json::array();
    for (const auto& f : a.faces) ours.push_back(font_face_json(f));
    faces += a.faces.size();
    if (ours != oracle[p]) {
      ++mismatches;
      ADD_FAILURE() << p << "\n ours:     " << json_dump(ours) << "\n fontTools: " << json_dump(oracle[p]);
    }
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(faces, 300u);
}

// A GSUB table of 65,535 tags lists the smallest ones; a thousand collection entries at that one face, or with
// their own directories over its tables, are that face a thousand times.
TEST(FontAnalysis, HugeFeatureListsListTheSmallestTags) {
  auto written = parse_json_strict(read_file(hostile_fixture("huge-gsub.tags.json")));
  ASSERT_TRUE(written.has_value());
  auto tags = written->get<std::vector<std::string>>();
  ASSERT_EQ(tags.size(), 65535u);
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  ASSERT_GT(tags.size(), kMaxFeatureTags);
  const std::vector<std::string> listed(tags.begin(), tags.begin() + kMaxFeatureTags);

  FontFaceInfo face = analyze_font_bytes(file_bytes(hostile_fixture("huge-gsub.ttf"))).faces.at(0);
  EXPECT_EQ(face.family, "Huge Gsub");
  EXPECT_EQ(face.feature_tags, listed);
  // swsh sorts after every listed tag and still makes the face a script face.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "swsh"), 0);
  EXPECT_EQ(face.category, "script");

  for (const char* file : {"shared-face.ttc", "copied-faces.ttc"}) {
    FontAnalysis a = analyze_font_bytes(file_bytes(hostile_fixture(file)));
    ASSERT_EQ(a.faces.size(), 1024u) << file << ": " << a.error;
    for (std::uint32_t i = 0; i < a.faces.size(); ++i) {
      FontFaceInfo expected = face;
      expected.face_index = i;
      ASSERT_EQ(a.faces[i], expected) << file << " face " << i;
    }
  }
}

TEST(FontAnalysis, ManyNameAndCmapRecordsAndLongNames) {
  // Ten thousand family records over 64 KB of blank text, then the real one.
  FontFaceInfo names = analyze_font_bytes(file_bytes(hostile_fixture("many-names.ttf"))).faces.at(0);
  EXPECT_EQ(names.family, "Many Names");
  // 65,535 Unicode encoding records, of which only the last maps the letters.
  EXPECT_TRUE(analyze_font_bytes(file_bytes(hostile_fixture("many-cmaps.ttf"))).faces.at(0).supports_vietnamese);
  FontAnalysis both = analyze_font_bytes(file_bytes(hostile_fixture("many-names-cmaps.ttc")));
  ASSERT_EQ(both.faces.size(), 1024u) << both.error;
  EXPECT_EQ(both.faces.back().family, "Many Names");
  EXPECT_TRUE(both.faces.back().supports_vietnamese);
  EXPECT_EQ(both.faces.back().face_index, 1023u);

  // Names are read up to 512 UTF-16 characters; a surrogate pair across the cut goes whole.
  FontFaceInfo long_names = analyze_font_bytes(file_bytes(hostile_fixture("long-names.ttf"))).faces.at(0);
  EXPECT_EQ(long_names.family, std::string(511, 'a'));
  EXPECT_EQ(long_names.full_name, std::string(512, 'b'));
  EXPECT_EQ(long_names.style, "Regular");
}

// A real collection as fontTools writes it (tables shared between faces), with one entry that repeats the first
// face's offset: every face as fontTools reads it.
TEST(FontAnalysis, CollectionWithSharedTablesMatchesFontTools) {
  std::string path = hostile_fixture("dejavu.ttc").string();
  Json oracle = oracle_faces({path});
  FontAnalysis a = analyze_font_bytes(file_bytes(path));
  Json ours = Json::array();
  for (const auto& f : a.faces) ours.push_back(font_face_json(f));
  ASSERT_EQ(ours.size(), 4u);
  EXPECT_EQ(ours, oracle[path]);
  EXPECT_EQ(ours[3]["family"], "DejaVu Sans");
  EXPECT_EQ(ours[3]["faceIndex"], 3);
}
