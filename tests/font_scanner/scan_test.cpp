/*
 * Exercises the font scan without the command layer. Each test builds its own tree of fixture
 * fonts in a temporary folder and scans it through a FontIndexStore. What is checked is the
 * returned face list, the index file on disk and the counters in FontScanStats, which tell whether
 * a file was analysed, reused or dropped. Several tests scan the same tree more than once, because
 * much of the behaviour lies in what the second scan takes from the first.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "core/error.hpp"
#include "font_fixtures.hpp"
#include "font_scanner/font_scan.hpp"

using namespace nubo;
using namespace nubo::testing;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders, so tests can name deep paths directly, and replaces a file that is
// already there.
void copy_fixture(const std::string& name, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(fixture(name), to, fs::copy_options::overwrite_existing);
}

// A copy of a fixture grown with zeros to exactly `size` bytes (sparse: no disk use).
void padded_copy(const std::string& name, const fs::path& to, std::uint64_t size) {
  // The size must not be below that of the fixture, or the font would be cut. Zeros after the end
  // leave its tables where they were, so it can still be analysed.
  copy_fixture(name, to);
  fs::resize_file(to, size);
}

void set_mtime(const fs::path& p, std::time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// Reads the file on disk and not the store, so it shows what was really written. An unreadable
// index gives an empty set.
std::set<std::string> index_paths(const fs::path& index) {
  std::set<std::string> out;
  if (auto files = read_font_index(index)) {
    for (const auto& [path, file] : *files) out.insert(path);
  }
  return out;
}

// Strings come back bare and other values as JSON text, so one vector type serves every field. The
// order of the list is kept.
std::vector<std::string> field(const Json& list, const char* key) {
  std::vector<std::string> out;
  for (const auto& f : list) out.push_back(f[key].is_string() ? f[key].get<std::string>() : json_dump(f[key]));
  return out;
}

}  // namespace

TEST(FontScan, WalkFindsFontFilesByTheRules) {
  TempDir t;
  fs::path sys = t / "sys";
  // Levels are counted from the root: sys/a/b/c/depth4.ttf is on the fourth and still found,
  // d/depth5.ttf is on the fifth and missed.
  copy_fixture("basic.ttf", sys / "a" / "b" / "c" / "depth4.ttf");
  copy_fixture("basic.ttf", sys / "a" / "b" / "c" / "d" / "depth5.ttf");
  copy_fixture("basic.ttf", sys / ".hidden.ttf");
  copy_fixture("basic.ttf", sys / "upper.TTF");
  copy_fixture("basic.ttf", sys / "notes.txt");
  copy_fixture("basic.ttf", sys / "font.woff");
  copy_fixture("basic.ttf", t / "elsewhere" / "real.ttf");
  fs::create_symlink(t / "elsewhere" / "real.ttf", sys / "link.ttf");
  fs::create_directory_symlink(t / "elsewhere", sys / "linked-folder");
  // The limit is inclusive: 67,108,864 bytes are accepted, one byte more is not.
  padded_copy("basic.ttf", sys / "big" / "exact.ttf", 67'108'864);
  padded_copy("basic.ttf", sys / "big" / "over.ttf", 67'108'865);
  // Passes the rules for name and size and fails only when it is analysed.
  write_file(sys / "junk.otf", std::string(5000, 'x'));
  fs::path index = t / "cache" / "font-index.json";
  // The scan does not create this folder; without it the index would not be written.
  fs::create_directories(index.parent_path());

  FontIndexStore store(index);
  FontScanStats stats;
  scan_fonts(store, {{sys, FontSource::System}}, &stats);
  std::set<std::string> expected = {(sys / "a/b/c/depth4.ttf").string(), (sys / "upper.TTF").string(),
                                    (sys / "big/exact.ttf").string()};
  EXPECT_EQ(index_paths(index), expected);
  EXPECT_EQ(stats.candidates, 4u);  // the junk file is a candidate, then dropped
  EXPECT_EQ(stats.dropped, 1u);
  // The file behind the link is found where it really lies, once, when that is below a root.
  scan_fonts(store, {{sys, FontSource::System}, {t / "elsewhere", FontSource::User}}, &stats);
  expected.insert((t / "elsewhere/real.ttf").string());
  EXPECT_EQ(index_paths(index), expected);
  EXPECT_TRUE(store.lookup((t / "elsewhere/real.ttf").string()));
  EXPECT_FALSE(store.lookup((sys / "link.ttf").string()));

  // The walk stops at its limit; the same path under two roots counts once, for the first root.
  EXPECT_EQ(find_font_files({{sys, FontSource::System}}, 2).size(), 2u);
  // Five paths: depth4 and depth5 from "a", then upper.TTF, exact.ttf and junk.otf from the whole
  // tree, where depth4 is met again and not counted. The junk file counts because nothing is
  // analysed here.
  auto twice = find_font_files({{sys / "a", FontSource::Custom}, {sys, FontSource::System}});
  EXPECT_EQ(twice.size(), 5u);  // below "a", depth5.ttf is only four levels down
  auto first = std::find_if(twice.begin(), twice.end(),
                            [&](const FontCandidate& c) { return c.text == (sys / "a/b/c/depth4.ttf").string(); });
  ASSERT_NE(first, twice.end());
  EXPECT_EQ(first->source, FontSource::Custom);
  EXPECT_EQ(std::count_if(twice.begin(), twice.end(), [&](const FontCandidate& c) { return c.text == first->text; }),
            1);
}

TEST(FontScan, MergeHidesSameNamedFacesAndSortsVietnameseFirst) {
  TempDir t;
  fs::path custom = t / "custom", sys = t / "sys";
  // The same font under two names, with the later name copied first, so the order of creation
  // cannot be what decides.
  copy_fixture("basic.ttf", sys / "b-basic.ttf");
  copy_fixture("basic.ttf", sys / "a-basic.ttf");
  copy_fixture("basic-bold.ttf", sys / "bold.ttf");
  copy_fixture("viet-full.ttf", sys / "viet.ttf");
  copy_fixture("hidden-family.ttf", sys / "ui.ttf");
  copy_fixture("three.ttc", sys / "members.ttc");
  FontIndexStore store(t / "font-index.json");

  // The custom folder does not exist yet; a missing root adds nothing and is no error.
  Json list = scan_fonts(store, {{custom, FontSource::Custom}, {sys, FontSource::System}});
  // Vietnamese support outranks the name, since "Fixture Sans" would otherwise come before
  // "Fixture Viet". Regular stands before Bold, so styles are not in alphabetical order.
  EXPECT_EQ(field(list, "fullName"), (std::vector<std::string>{"Fixture Viet Regular", "Fixture Sans Regular",
                                                                "Fixture Sans Bold", "Member A Regular",
                                                                "Member C Regular"}));
  // Within one source the path that sorts first wins; a hidden family stays in the index only.
  EXPECT_EQ(list[1]["filePath"], (sys / "a-basic.ttf").string());
  EXPECT_EQ(list[1]["source"], "system");
  // faceIndex is the place inside the collection file and is not renumbered when a member is left
  // out of the list.
  EXPECT_EQ(list[4]["faceIndex"], 2);
  EXPECT_TRUE(store.lookup((sys / "ui.ttf").string()));
  EXPECT_EQ(list[0].size(), 13u);

  // A copy in the app's fonts folder hides the system face, whatever the case of its names.
  copy_fixture("basic.ttf", custom / "mine.ttf");
  list = scan_fonts(store, {{custom, FontSource::Custom}, {sys, FontSource::System}});
  // Still five: the copy takes the place of the system face and is not added beside it.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[1]["filePath"], (custom / "mine.ttf").string());
  EXPECT_EQ(list[1]["source"], "custom");
}

TEST(FontScan, IndexIsReusedWhileSizeAndTimeStayTheSame) {
  TempDir t;
  fs::path sys = t / "sys";
  for (const char* name : {"basic.ttf", "basic-bold.ttf", "viet-full.ttf", "cff.otf"}) copy_fixture(name, sys / name);
  write_file(sys / "broken.ttf", "not a font");
  fs::path index = t / "font-index.json";
  FontIndexStore store(index);
  std::vector<FontScanRoot> roots{{sys, FontSource::System}};

  FontScanStats first, second, third;
  Json cold = scan_fonts(store, roots, &first);
  EXPECT_EQ(first.analysed, 4u);
  EXPECT_EQ(first.dropped, 1u);
  EXPECT_TRUE(first.index_written);
  std::string index_text = read_file(index);
  // Parsing the index and writing it again gives the same text only if it holds no extra spaces or
  // line breaks.
  EXPECT_EQ(json_dump(parse_json_strict(index_text).value_or(Json())), index_text) << "compact JSON";
  Json warm = scan_fonts(store, roots, &second);
  EXPECT_EQ(warm, cold);
  EXPECT_EQ(second.reused, 4u);
  EXPECT_EQ(second.analysed, 0u);
  EXPECT_EQ(second.dropped, 1u);  // a file that is no font is tried again every time
  EXPECT_EQ(read_file(index), index_text);

  // Here the time changes and the size does not.
  set_mtime(sys / "basic.ttf", 1'000'000'000);
  // The same time with another size is a change too.
  struct stat before {};
  ::stat((sys / "cff.otf").c_str(), &before);
  // The temporary stream closes at the end of this statement, so the byte is written before the
  // old time is put back. A write after that would move the time again and hide what is tested.
  std::ofstream(sys / "cff.otf", std::ios::app) << '\0';
  timespec same[2] = {before.st_mtim, before.st_mtim};
  ::utimensat(AT_FDCWD, (sys / "cff.otf").c_str(), same, 0);
  scan_fonts(store, roots, &third);
  // basic.ttf has a new time and cff.otf a new size; basic-bold.ttf and viet-full.ttf are reused.
  EXPECT_EQ(third.analysed, 2u);
  EXPECT_EQ(third.reused, 2u);

  // A file that went away leaves the index.
  fs::remove(sys / "basic-bold.ttf");
  scan_fonts(store, roots);
  EXPECT_EQ(index_paths(index).count((sys / "basic-bold.ttf").string()), 0u);
  // Four good fonts less the removed one; broken.ttf was never in the index.
  EXPECT_EQ(index_paths(index).size(), 3u);
}

TEST(FontScan, ForeignOrDamagedIndexIsReplaced) {
  TempDir t;
  fs::path sys = t / "sys";
  copy_fixture("basic.ttf", sys / "basic.ttf");
  fs::path index = t / "font-index.json";
  {
    FontIndexStore store(index);
    scan_fonts(store, {{sys, FontSource::System}});
  }
  std::string good = read_file(index);
  Json parsed = *parse_json_strict(good);
  Json version2 = parsed;
  version2["version"] = 2;
  Json no_tags = parsed;
  // The version is right here but one face lacks a field, so the file must be analysed again and
  // not answered incomplete.
  no_tags["files"][(sys / "basic.ttf").string()]["faces"][0].erase("featureTags");
  for (const Json& bad : {version2, no_tags}) {
    write_file(index, json_dump(bad));
    // A new store for each damaged file, so that nothing remembered from an earlier scan can stand
    // in for the index on disk.
    FontIndexStore store(index);
    FontScanStats stats;
    scan_fonts(store, {{sys, FontSource::System}}, &stats);
    EXPECT_EQ(stats.analysed, 1u) << json_dump(bad).substr(0, 80);
    // The rebuilt index equals the first one byte for byte, so the same fonts must always be
    // written in the same form.
    EXPECT_EQ(read_file(index), good);
  }
  // Also when no font is found at all.
  write_file(index, "{\"version\":1,");
  FontIndexStore store(index);
  EXPECT_EQ(scan_fonts(store, {{t / "no-such-folder", FontSource::System}}), Json::array());
  EXPECT_EQ(read_file(index), R"({"version":1,"files":{}})");
}

TEST(FontScan, UnwritableCacheStillAnswersAndPoisonedStoreFails) {
  TempDir t;
  fs::path sys = t / "sys";
  copy_fixture("basic.ttf", sys / "basic.ttf");
  // The parent folder is never made, so writing the index fails while the list and the lookup in
  // memory still work.
  FontIndexStore nowhere(t / "missing-folder" / "font-index.json");
  FontScanStats stats;
  Json list = scan_fonts(nowhere, {{sys, FontSource::System}}, &stats);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_FALSE(stats.index_written);
  EXPECT_TRUE(nowhere.lookup((sys / "basic.ttf").string()));

  // The index is written first; the poisoned store then fails the scan.
  FontIndexStore poisoned(t / "font-index.json");
  poisoned.poison_for_test();
  // Caught by hand because both the code and the message are checked; ADD_FAILURE reports a scan
  // that throws nothing.
  try {
    scan_fonts(poisoned, {{sys, FontSource::System}});
    ADD_FAILURE() << "no error";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::Internal);
    EXPECT_EQ(e.message(), "Font index is poisoned");
  }
  EXPECT_EQ(index_paths(t / "font-index.json").size(), 1u);
}
