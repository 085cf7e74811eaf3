// The project file format: manifest rules, limits, names, the summary, and
// the writer checked by unzip, zipinfo and Python's zipfile.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "archive_support.hpp"
#include "core/error.hpp"
#include "peak_memory.hpp"
#include "project_package/project_archive.hpp"

using namespace nubo;
using namespace nubo::testing_support;

namespace {

// What a call came to. The code has a meaning only when ok is false; on success it holds the same
// Internal as the default.
struct Outcome {
  bool ok = false;
  ErrorCode code = ErrorCode::Internal;
  std::string message;
};

// Runs f and turns a CommandError into values that a table of cases can compare. Another kind of
// exception is not caught here and fails the test that called it.
template <class F>
Outcome attempt(F&& f) {
  try {
    f();
    return {true, ErrorCode::Internal, ""};
  } catch (const CommandError& e) {
    return {false, e.code(), e.message()};
  }
}

// Writes the bytes under the given name and returns the path. The loops below pass the same name
// for each case, so a case replaces the file of the one before.
fs::path put(const TempFolder& tmp, const std::string& name, const std::string& bytes) {
  fs::path p = tmp / name;
  write_file(p, bytes);
  return p;
}

}  // namespace

TEST(ProjectManifest, ReadRules) {
  TempFolder tmp;
  struct Case {
    std::string manifest;
    bool ok;
    ErrorCode code;
    std::string message;  // exact message on failure
    std::uint32_t version = 1;
  };
  // The members a valid manifest needs besides format. The two cases that leave one of them out
  // spell their text in full instead of using this.
  const std::string base = R"("generator":"g","savedAtIso":"s","documentByteLength":2,"embeddedFileCount":0)";
  auto m = [&](const std::string& members) { return "{" + members + "," + base + "}"; };
  // An absent version and version 0 both read as 1, and an unknown member is skipped. The refused
  // numbers are a negative and a fractional revision, and 4294967296, one more than 32 bits can
  // hold. The case with "} x" closes the object early, so what follows is text after the end of
  // the JSON.
  std::vector<Case> cases = {
      {m(R"("format":"nubo-album","formatVersion":1)"), true, {}, ""},
      {m(R"("format":"nubo-album","formatVersion":0)"), true, {}, "", 1},
      {m(R"("format":"nubo-album")"), true, {}, "", 1},
      {m(R"("format":"nubo-album-v1","formatVersion":1,"revision":7,"extra":{"x":[1,2]})"), true, {}, ""},
      {m(R"("format":"nubo-album","revision":null)"), true, {}, ""},
      {m(R"("format":"nubo-album","formatVersion":2)"), false, ErrorCode::UnsupportedFormatVersion,
       "This project was saved by a newer Nubo Album (format version 2; this app reads up to 1). Update the app to "
       "open it."},
      // The format test comes before the version test.
      {m(R"("format":"Nubo-Album","formatVersion":2)"), false, ErrorCode::CorruptArchive,
       "Not a Nubo Album project (format Nubo-Album)"},
      {m(R"("format":"nubo-album-v2")"), false, ErrorCode::CorruptArchive,
       "Not a Nubo Album project (format nubo-album-v2)"},
      {m(R"("format":"nubo-album","revision":-1)"), false, ErrorCode::CorruptArchive, ""},
      {m(R"("format":"nubo-album","revision":1.5)"), false, ErrorCode::CorruptArchive, ""},
      {m(R"("format":"nubo-album","formatVersion":4294967296)"), false, ErrorCode::CorruptArchive, ""},
      {m(R"("format":"nubo-album","format":"nubo-album")"), false, ErrorCode::CorruptArchive, ""},
      {R"({"format":"nubo-album","savedAtIso":"s","documentByteLength":2,"embeddedFileCount":0})", false,
       ErrorCode::CorruptArchive, "manifest.json is invalid: missing field `generator`"},
      {R"({"format":"nubo-album","generator":"g","savedAtIso":"s","embeddedFileCount":0})", false,
       ErrorCode::CorruptArchive, "manifest.json is invalid: missing field `documentByteLength`"},
      {m(R"("format":"nubo-album"} x)"), false, ErrorCode::CorruptArchive, ""},
      {"[1]", false, ErrorCode::CorruptArchive, ""},
  };
  for (const auto& c : cases) {
    // The crafted document is the two bytes {}, which agrees with the documentByteLength of 2 in
    // the manifests that state it.
    fs::path p = put(tmp, "m.nubo", craft_project({}, c.manifest));
    std::optional<NuboArchiveManifest> got;
    Outcome o = attempt([&] {
      // Opening and reading the manifest are separate calls here, because the test needs the
      // manifest itself; a failure in either ends up in the same Outcome.
      auto a = open_project_archive(p);
      got = read_project_archive(a);
    });
    EXPECT_EQ(o.ok, c.ok) << c.manifest << " -> " << o.message;
    if (c.ok && got) {
      EXPECT_EQ(got->format_version, c.version) << c.manifest;
    }
    if (!c.ok) {
      EXPECT_EQ(o.code, c.code) << c.manifest << " -> " << o.message;
      // An empty message in the table means that the exact wording after the prefix does not
      // matter. The prefix is still checked, so a refusal for some other reason does not pass.
      if (!c.message.empty()) {
        EXPECT_EQ(o.message, c.message);
      } else if (c.code == ErrorCode::CorruptArchive) {
        EXPECT_EQ(o.message.rfind("manifest.json is invalid: ", 0), 0u) << o.message;
      }
    }
  }
}

TEST(ProjectArchiveLimits, SizesCountsRatiosAndNames) {
  TempFolder tmp;
  // Padding that does not compress well (the ratio test must not be what refuses it).
  auto pad = [](std::size_t n) {
    std::string s = noise_bytes(n, 5);
    // Maps the noise to lower-case letters, which can stand in a JSON string without escapes, so
    // each one adds exactly one byte to the manifest.
    for (char& c : s) c = static_cast<char>('a' + (static_cast<unsigned char>(c) % 26));
    return s;
  };
  // The size with an empty pad. Filling the pad with 1048576 minus this many letters gives a
  // manifest of exactly 1 MiB, and one more letter goes over the limit.
  std::size_t pad_base = manifest_text(",\"pad\":\"\"").size();
  std::string manifest_1mib = manifest_text(",\"pad\":\"" + pad(1048576 - pad_base) + "\"");
  ASSERT_EQ(manifest_1mib.size(), 1048576u);
  std::string manifest_over = manifest_text(",\"pad\":\"" + pad(1048577 - pad_base) + "\"");
  const std::uint64_t fixed = manifest_text().size() + 2;  // manifest + "{}"
  // Chosen so that the declared sizes add up to the limit: 4294967294 for a, this for b, 4 for c
  // and the two fixed entries make 8589934592. With 5 for c the sum is one byte over. The size of
  // a stays below 4294967295, the value that in a plain ZIP refers to a ZIP64 field.
  const std::uint64_t b_size = 8589934592ull - 4294967294ull - 4 - fixed;

  auto many = [](int n) {
    std::vector<CraftEntry> v;
    // Two fewer than asked for, because craft_project adds the manifest and the document, and
    // these count towards the limit as well.
    for (int i = 0; i < n - 2; ++i) v.push_back({"e/" + std::to_string(i), ""});
    return v;
  };
  // Zeros deflate to far less than the sizes they are padded to below, so the padding alone sets
  // the ratio: 2000000 / 10000 is 200, and 2000000 / 9950 is just over 201.
  std::string zeros_2m(2000000, '\0');

  struct Case {
    std::string what;
    std::string bytes;
    std::string read_name;  // entry to read after opening, or empty
    bool ok;
    std::string message;    // exact failure message
  };
  // Sizes here are mostly claims: the entries of the 8 GiB cases hold no data at all, so the sum
  // must be refused from the directory alone. The entry of 1048575 zeros, one byte short of 1 MiB,
  // shrinks far beyond 200:1 and must still be read. In the last case three stored bytes claim to
  // be ten.
  std::vector<Case> cases = {
      {"manifest of 1 MiB", craft_project({}, manifest_1mib), "", true, ""},
      {"manifest of 1 MiB + 1", craft_project({}, manifest_over), "", false,
       "manifest.json is 2 MB; at most 1 MB is allowed"},
      {"10,000 entries", craft_project(many(10000)), "", true, ""},
      {"10,001 entries", craft_project(many(10001)), "", false, "Archive has 10001 entries; at most 10000 are allowed"},
      {"declared sum of exactly 8 GiB",
       craft_project({{"a", "", true, 4294967294ull}, {"b", "", true, b_size}, {"c", "", true, 4}}), "", true, ""},
      {"declared sum one byte over 8 GiB",
       craft_project({{"a", "", true, 4294967294ull}, {"b", "", true, b_size}, {"c", "", true, 5}}), "", false,
       "Archive expands to more than 8 GB"},
      {"ratio 200 is read", craft_project({{"z.bin", zeros_2m, true, std::nullopt, 10000}}), "z.bin", true, ""},
      {"ratio 201 is refused", craft_project({{"z.bin", zeros_2m, true, std::nullopt, 9950}}), "z.bin", false,
       "z.bin is compressed 201:1, more than the 200:1 a project can have"},
      {"small entries never fail the ratio", craft_project({{"z.bin", std::string(1048575, '\0'), true}}), "z.bin",
       true, ""},
      {"directory entries are ignored", craft_project({{"resources/", ""}, {"resources/a.jpg", "x"}}), "", true, ""},
      {"doubled slash opens", craft_project({{"resources//a.jpg", "x"}}), "resources//a.jpg", true, ""},
      {"names differing in case are distinct", craft_project({{"A.jpg", "1"}, {"a.jpg", "2"}}), "", true, ""},
      {"duplicate name", craft_project({{"a.jpg", "1"}, {"a.jpg", "2"}}), "", false,
       "Archive contains duplicate entry a.jpg"},
      {"dot-dot", craft_project({{"resources/../../x.jpg", "1"}}), "", false,
       "Unsafe entry name in archive: resources/../../x.jpg"},
      {"absolute", craft_project({{"/etc/x.jpg", "1"}}), "", false, "Unsafe entry name in archive: /etc/x.jpg"},
      {"dot slash", craft_project({{"./x.jpg", "1"}}), "", false, "Unsafe entry name in archive: ./x.jpg"},
      {"backslash", craft_project({{"a\\x.jpg", "1"}}), "", false, "Unsafe entry name in archive: a\\x.jpg"},
      {"missing document", craft_zip({{"manifest.json", manifest_text(), true}}), "document.json", false,
       "Archive is missing document.json"},
      {"declared size larger than the data", craft_project({{"d.bin", "abc", false, 10}}), "d.bin", false, ""},
  };
  for (const auto& c : cases) {
    fs::path p = put(tmp, "x.nubo", c.bytes);
    Outcome o = attempt([&] {
      auto a = open_checked_project_archive(p);
      // Some cases need this read: the entry's own data is looked at here, not just the directory.
      if (!c.read_name.empty()) read_archive_entry(a, c.read_name, kMaxEmbeddedReadBytes);
    });
    EXPECT_EQ(o.ok, c.ok) << c.what << ": " << o.message;
    if (!c.ok) {
      // Whatever limit or rule was broken, the caller sees the same code; only the message tells
      // the cases apart.
      EXPECT_EQ(o.code, ErrorCode::CorruptArchive) << c.what;
      if (!c.message.empty()) {
        EXPECT_EQ(o.message, c.message) << c.what;
      }
    }
  }

  // The embedded list: directories and the two fixed entries left out, order kept, names unchanged.
  fs::path p = put(tmp, "l.nubo", craft_project({{"resources/", ""}, {"resources//b.jpg", "bb"}, {"A.jpg", "1"}}));
  auto a = open_checked_project_archive(p);
  // Stops the test if the count is wrong, since the next lines index into the list.
  ASSERT_EQ(a.embedded().size(), 2u);
  EXPECT_EQ(a.embedded()[0].name, "resources//b.jpg");
  EXPECT_EQ(a.embedded()[0].size_bytes, 2u);
  EXPECT_EQ(a.embedded()[1].name, "A.jpg");
}

TEST(ProjectArchiveOpen, DamagedFilesAreRefusedAsCorrupt) {
  TempFolder tmp;
  std::string good = craft_project({{"a.jpg", noise_bytes(5000), true}});
  // A ZIP is found through the record at its end, which is 22 bytes long without a comment. Losing
  // 7 bytes leaves that record incomplete, and the front half has none, although the first entries
  // are still there.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""}, {"text", "hello, not a zip"}, {"truncated", good.substr(0, good.size() - 7)},
      {"front half", good.substr(0, good.size() / 2)},
  };
  for (const auto& [what, bytes] : cases) {
    fs::path p = put(tmp, "bad.nubo", bytes);
    Outcome o = attempt([&] { open_project_archive(p); });
    EXPECT_FALSE(o.ok) << what;
    EXPECT_EQ(o.code, ErrorCode::CorruptArchive) << what;
    EXPECT_EQ(o.message.rfind(p.string() + " is not a valid project archive: ", 0), 0u) << o.message;
  }
  // A file that is not there must be told apart from a damaged one: it has its own code, and its
  // message begins differently.
  Outcome missing = attempt([&] { open_project_archive(tmp / "nope.nubo"); });
  EXPECT_EQ(missing.code, ErrorCode::NotFound);
  EXPECT_EQ(missing.message.rfind("Cannot open " + (tmp / "nope.nubo").string() + ": ", 0), 0u);
}

// Puts each name to two functions. is_safe_entry_name looks at the form alone, while
// check_archive_entry_name also refuses the names the format keeps for itself and names that end
// in a slash.
TEST(ProjectArchiveNames, SafetyAndReservedNames) {
  struct Case {
    std::string name;
    bool safe;
    std::optional<ErrorCode> check;  // none: accepted
  };
  // The reserved names are compared with their case, so Manifest.json is free to use. A dot
  // segment is refused at the start of a name but accepted further in. The name with a zero byte
  // is given its length, because the literal would otherwise end at that byte and become a plain
  // a.
  std::vector<Case> cases = {
      {"resources/images/a.jpg", true, std::nullopt},
      {"a//b.jpg", true, std::nullopt},
      {"a/./b.jpg", true, std::nullopt},
      {"Manifest.json", true, std::nullopt},
      {"DOCUMENT.JSON", true, std::nullopt},
      {"", false, ErrorCode::PathRejected},
      {".", false, ErrorCode::PathRejected},
      {"./a.jpg", false, ErrorCode::PathRejected},
      {"a/../b.jpg", false, ErrorCode::PathRejected},
      {"..", false, ErrorCode::PathRejected},
      {"/a.jpg", false, ErrorCode::PathRejected},
      {"C:a.jpg", false, ErrorCode::PathRejected},
      {"a\\b.jpg", false, ErrorCode::PathRejected},
      {std::string("a\0b", 3), false, ErrorCode::PathRejected},
      {"manifest.json", true, ErrorCode::InvalidArgument},
      {"document.json", true, ErrorCode::InvalidArgument},
      {"resources/", true, ErrorCode::InvalidArgument},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_safe_entry_name(c.name), c.safe) << c.name;
    Outcome o = attempt([&] { check_archive_entry_name(c.name); });
    // The check accepts a name exactly when the table gives no code for it.
    EXPECT_EQ(o.ok, !c.check.has_value()) << c.name;
    if (c.check) {
      EXPECT_EQ(o.code, *c.check) << c.name;
      // The code decides how the message begins, so a reserved name must not be reported as
      // unsafe. The name goes through utf8_lossy, as the expected text has to match for names with
      // odd bytes too.
      EXPECT_EQ(o.message, std::string(*c.check == ErrorCode::PathRejected ? "Unsafe archive path " : "Reserved archive path ") +
                               utf8_lossy(c.name));
    }
  }
}

// A member of the wrong type reads as if it were absent: groomName is a number and gives an empty
// text. The spreads are counted whatever they are, so an object, an array, a number and a null
// make 4. The name and spreads inside other must not replace the outer ones.
TEST(DocumentSummary, MembersAndFailures) {
  SummaryFields s = read_document_summary(
      " \n\t{\"name\":\"Lan & Minh\",\"brideName\":\"Lan\",\"groomName\":7,\"pageWidthMm\":297,"
      "\"pageHeightMm\":210.5,\"spreads\":[{},[1,2],3,null],\"other\":{\"name\":\"inner\",\"spreads\":[1]}}");
  EXPECT_EQ(s.name, "Lan & Minh");
  EXPECT_EQ(s.bride_name, "Lan");
  EXPECT_EQ(s.groom_name, "");
  EXPECT_EQ(s.page_width_mm, 297.0);
  EXPECT_EQ(s.page_height_mm, 210.5);
  EXPECT_EQ(s.spreads, 4u);

}

TEST(DocumentSummary, KindCountsAndFrameOfEachKindOfProject) {
  struct Case {
    const char* what;
    std::string doc;
    std::string kind;
    std::uint32_t inner, posts, scenes;
    std::optional<std::uint32_t> width, height;
  };
  // The node inside says isCover false while the spread says true, so taking the flag from the
  // wrong level would count a cover as an inner spread.
  const std::string cover = R"({"id":"c1","isCover":true,"nodes":[{"id":"n","isCover":false}]})";
  // The social member belongs to a node here, not to the spread, so the spread still has to count
  // as part of the album.
  const std::string inner = R"({"id":"i1","surface":"album","nodes":[{"social":{"postId":"x"}}]})";
  // Builds one social spread. The doubled braces are how fmt writes a single brace, and the width
  // is the whole artboard's, across all its slides.
  auto social = [](const char* id, const char* post, int width, int slides) {
    return fmt::format(R"({{"id":"{}","surface":"social","widthPx":{},"heightPx":1350,"social":{{"postId":"{}","slides":{}}}}})",
                       id, width, post, slides);
  };
  // Covers are left out of the inner count: four spreads with two covers give 2. In the carousel,
  // s1 and s2 share p1 and make one post, and s3 with an empty id counts alone, so there are 2.
  // Its frame is one slide, 3240 / 3 = 1080. With pieces present the width is not divided, so 1080
  // stays 1080 despite three slides. An album has no frame, even with a post in it.
  std::vector<Case> cases = {
      {"album with covers", "{\"spreads\":[" + cover + "," + inner + "," + inner + "," + cover + "]}", "album", 2, 0, 0,
       std::nullopt, std::nullopt},
      {"album and a social post", "{\"spreads\":[" + inner + "," + social("s1", "p1", 1080, 1) + "]}", "album", 1, 1, 0,
       std::nullopt, std::nullopt},
      {"social: a carousel of two artboards and a single post",
       "{\"spreads\":[" + social("s1", "p1", 3240, 3) + "," + social("s2", "p1", 1080, 1) + "," + social("s3", "", 1080, 1) +
           "]}",
       "social", 0, 2, 0, 1080u, 1350u},
      {"slideshow", R"({"spreads":[],"slideshow":{"format":"portrait","clips":[{"id":"a","texts":[{}]},{"id":"b"},{"id":"c"}]}})",
       "slideshow", 0, 0, 3, 1080u, 1920u},
      {"only other slideshows", R"({"spreads":[],"slideshow":null,"otherSlideshows":[{"clips":[]}]})", "slideshow", 0, 0, 0,
       std::nullopt, std::nullopt},
      {"empty", R"({"spreads":[]})", "album", 0, 0, 0, std::nullopt, std::nullopt},
      {"collage pieces keep one slide", "{\"spreads\":[" +
           std::string(R"({"id":"s","surface":"social","widthPx":1080,"heightPx":1080,"social":{"postId":"p","slides":3,"pieces":[{}]}})") +
           "]}",
       "social", 0, 1, 0, 1080u, 1080u},
  };
  for (const auto& c : cases) {
    SummaryFields s = read_document_summary(c.doc);
    EXPECT_EQ(s.kind, c.kind) << c.what;
    EXPECT_EQ(s.inner_spreads, c.inner) << c.what;
    EXPECT_EQ(s.posts, c.posts) << c.what;
    EXPECT_EQ(s.scenes, c.scenes) << c.what;
    EXPECT_EQ(s.frame_width_px, c.width) << c.what;
    EXPECT_EQ(s.frame_height_px, c.height) << c.what;
  }
}

TEST(DocumentSummary, TypesAndErrorTable) {
  struct Case {
    std::string doc;
    std::optional<std::string> error;  // exact message, or prefix ending in ": "
  };
  // The object around it adds a level, so these 128 arrays reach depth 129 and are refused, while
  // the 127 in the case before reach 128 and pass.
  std::string deep = std::string(128, '[') + std::string(128, ']');
  // Two messages divide the failures. Text that is empty or does not start an object gets the
  // fixed sentence, and so does a byte-order mark. Text that goes wrong in another way gets the
  // parser's reason after the prefix. Summary members of the wrong type are no failure at all.
  std::vector<Case> cases = {
      {"{\"spreads\":\"x\"}", std::nullopt},
      {"{\"spreads\":null,\"name\":5}", std::nullopt},
      {"{\"deep\":" + std::string(127, '[') + std::string(127, ']') + "}", std::nullopt},
      {"{\"deep\":" + deep + "}", std::string("Document is not valid JSON: ")},
      {"", std::string("Document JSON must be an object")},
      {"   ", std::string("Document JSON must be an object")},
      {"[1,2]", std::string("Document JSON must be an object")},
      {"\"text\"", std::string("Document JSON must be an object")},
      {"\xEF\xBB\xBF{}", std::string("Document JSON must be an object")},  // byte-order mark
      {"\xC2\xA0{}", std::string("Document is not valid JSON: ")},            // NBSP is not JSON white space
      {"{} x", std::string("Document is not valid JSON: ")},
      {"{\"a\":}", std::string("Document is not valid JSON: ")},
      {"{\"name\":\"a\",\"name\":\"b\"}", std::string("Document is not valid JSON: duplicate field `name`")},
      // A key given twice is refused at any depth, not only among the summary members.
      {"{\"x\":1,\"x\":2}", std::string("Document is not valid JSON: duplicate field `x`")},
      {R"({"id":"a","spreads":[],"id":"b"})", std::string("Document is not valid JSON: duplicate field `id`")},
      {R"({"spreads":[{"id":"s1","nodes":[{"id":"n1","id":"n2"}]}]})",
       std::string("Document is not valid JSON: duplicate field `id`")},
      {R"({"spreads":[{"id":"s1","background":{"type":"color","value":"#fff","value":"#000"}}]})",
       std::string("Document is not valid JSON: duplicate field `value`")},
      {"{" + [] {
         std::string wide;
         // Gives k0 to k39, each followed by a comma, so the k17 added after the call repeats a
         // key from the middle of the object.
         for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
         return wide;
       }() + "\"k17\":0}",
       std::string("Document is not valid JSON: duplicate field `k17`")},  // a wide object, past the short search
      // The same keys in different objects, siblings or nested, are no repeat.
      {R"({"id":"d","spreads":[{"id":"s1","nodes":[{"id":"n1"},{"id":"n2"}]},{"id":"s2","nodes":[]}],"slideshow":{"id":"x"}})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    Outcome o = attempt([&] { read_document_summary(c.doc); });
    EXPECT_EQ(o.ok, !c.error.has_value()) << c.doc << " -> " << o.message;
    if (c.error) {
      EXPECT_EQ(o.code, ErrorCode::InvalidArgument);
      // The trailing space marks an expected text that is only a prefix. Such a message must also
      // be longer than the prefix, so that it really gives a reason.
      if (c.error->back() == ' ') {
        EXPECT_EQ(o.message.rfind(*c.error, 0), 0u) << o.message;
        EXPECT_GT(o.message.size(), c.error->size());
      } else {
        EXPECT_EQ(o.message, *c.error);
      }
    }
  }
  // Accepted documents with members of the wrong type: the count falls back to 0, the width stays
  // unset rather than becoming 0, and the name is empty.
  SummaryFields t = read_document_summary("{\"spreads\":\"x\",\"pageWidthMm\":\"297\",\"name\":5}");
  EXPECT_EQ(t.spreads, 0u);
  EXPECT_FALSE(t.page_width_mm.has_value());
  EXPECT_EQ(t.name, "");
}

TEST(SavedAtIso, FractionHasFewestExactDigits) {
  // The second argument is in nanoseconds, and the fraction is written in groups of three digits,
  // leaving out trailing groups that are zero. So 123000000 gives .123, and 100000 gives .000100
  // rather than .0001.
  EXPECT_EQ(format_saved_at_iso(1740816930, 0), "2025-03-01T08:15:30+00:00");
  EXPECT_EQ(format_saved_at_iso(1740816930, 123000000), "2025-03-01T08:15:30.123+00:00");
  EXPECT_EQ(format_saved_at_iso(1740816930, 123456000), "2025-03-01T08:15:30.123456+00:00");
  EXPECT_EQ(format_saved_at_iso(1740816930, 123456789), "2025-03-01T08:15:30.123456789+00:00");
  EXPECT_EQ(format_saved_at_iso(1740816930, 100000), "2025-03-01T08:15:30.000100+00:00");
  NuboArchiveManifest m = build_archive_manifest(10, std::nullopt, 3);
  EXPECT_EQ(m.generator, "Nubo Album 0.3.0");
  // The last six characters are the offset, which has to be the zero offset in numbers, not a Z.
  // The time itself is not compared, as it changes from run to run.
  EXPECT_EQ(m.saved_at_iso.substr(m.saved_at_iso.size() - 6), "+00:00");
}

TEST(WriteProjectArchive, LayoutEntriesAndCarriedBytesCheckedByTools) {
  TempFolder tmp;
  // A source project made by another writer (zip -X): stored and deflated entries.
  write_file(tmp / "src/manifest.json", manifest_text());
  write_file(tmp / "src/document.json", "{}");
  write_file(tmp / "src/resources/images/old.jpg", noise_bytes(40000, 9));
  write_file(tmp / "src/resources/fonts/x.ttf", std::string(30000, 'f'));
  // The first zip call stores its entries (-0) and the second adds the font deflated (-6), so one
  // entry of each method is there to carry over. Changing into the folder first keeps the entry
  // names relative.
  auto z = run_shell("cd " + shell_quote((tmp / "src").string()) +
                     " && zip -q -X -0 ../source.nubo manifest.json document.json resources/images/old.jpg"
                     " && zip -q -X -6 ../source.nubo resources/fonts/x.ttf");
  ASSERT_EQ(z.status, 0) << z.output;

  // Line ends, tabs and letters outside ASCII are there so that a parse and rewrite on the way
  // would show: the text read back below must have the same bytes.
  std::string document = "{\r\n\t\"name\": \"Đám cưới\",\r\n\t\"spreads\": []\r\n}";
  write_file(tmp / "disk/a.jpg", noise_bytes(70000, 2));
  write_file(tmp / "disk/b.png", std::string(50000, 'b'));
  std::vector<ResolvedEmbeddedFile> files = {{"resources/images/Ảnh 1.jpg", tmp / "disk/a.jpg"},
                                             {"resources/images/b.png", tmp / "disk/b.png"}};
  // The font is named before the photo, the reverse of their order in the source. The carried
  // entries have to follow the plan's order, after the new files.
  CarryPlan carry{tmp / "source.nubo", {"resources/fonts/x.ttf", "resources/images/old.jpg"}};
  // Four embedded files: two from disk and two carried over.
  NuboArchiveManifest manifest = build_archive_manifest(document.size(), 42, 4);
  fs::path target = tmp / "out.nubo";
  write_project_archive(target, manifest, document, files, carry);

  // unzip -t decompresses each entry and checks its CRC, which gives a judgement that does not
  // depend on the project's own reader.
  auto t = run_shell("unzip -t " + shell_quote(target.string()));
  EXPECT_EQ(t.status, 0) << t.output;
  // The first four entries are those written anew, so only they are held to the writer's fixed
  // date, file mode and empty extra field. For the carried ones, raw() steps over the 30-byte
  // local header, the name and the extra field and compares the compressed bytes themselves, so
  // unpacking and packing again is not taken for a carry. The UTF-8 flag must be set exactly when
  // a name is not ASCII.
  auto py = run_python(R"(
import sys, json, zipfile, struct
path, src = sys.argv[1], sys.argv[2]
z = zipfile.ZipFile(path)
assert z.testzip() is None
assert z.comment == b''
names = [i.filename for i in z.infolist()]
print('|'.join(names))
m = z.read('manifest.json').decode()
assert m == json.dumps(json.loads(m), indent=2, ensure_ascii=False), m
doc = json.loads(m)
print(list(doc.keys()))
print(doc['revision'], doc['documentByteLength'], doc['embeddedFileCount'], doc['generator'])
for i in z.infolist()[:4]:
    # a.jpg is noise: stored, as it would not shrink.
    assert i.compress_type == (0 if i.filename.endswith('1.jpg') else 8), i
    assert i.date_time == (1980, 1, 1, 0, 0, 0) and i.external_attr >> 16 == 0o100644, i
    assert (i.flag_bits & 0x800 != 0) == (not i.filename.isascii()), i
    assert i.extra == b'' and i.create_system == 3
def raw(p):
    out = {}
    zz = zipfile.ZipFile(p); data = open(p, 'rb').read()
    for i in zz.infolist():
        n, e = struct.unpack_from('<HH', data, i.header_offset + 26)
        s = i.header_offset + 30 + n + e
        out[i.filename] = (data[s:s + i.compress_size], i.compress_type, i.CRC)
    return out
a, b = raw(src), raw(path)
for k in ('resources/fonts/x.ttf', 'resources/images/old.jpg'):
    assert a[k] == b[k], k
print('carried identical')
)", shell_quote(target.string()) + " " + shell_quote((tmp / "source.nubo").string()));
  ASSERT_EQ(py.status, 0) << py.output;
  EXPECT_EQ(py.output,
            "manifest.json|document.json|resources/images/Ảnh 1.jpg|resources/images/b.png|resources/fonts/x.ttf|"
            "resources/images/old.jpg\n"
            "['format', 'formatVersion', 'generator', 'savedAtIso', 'revision', 'documentByteLength', "
            "'embeddedFileCount']\n" +
                std::to_string(42) + " " + std::to_string(document.size()) + " 4 Nubo Album 0.3.0\ncarried identical\n");
  // The document is stored byte for byte.
  auto p = run_shell("unzip -p " + shell_quote(target.string()) + " document.json");
  EXPECT_EQ(p.output, document);
  // Looks for the absence of a data descriptor after the entry, which means the sizes and CRC
  // stand in the local header. The text searched for has the column spacing of zipinfo.
  auto info = run_shell("zipinfo -v " + shell_quote(target.string()) + " resources/images/b.png");
  EXPECT_NE(info.output.find("extended local header:                          no"), std::string::npos);

  // Our reader agrees.
  auto opened = open_checked_project_archive(target);
  ASSERT_EQ(opened.embedded().size(), 4u);
  auto doc = read_archive_entry(opened, "document.json", kMaxDocumentBytes);
  EXPECT_EQ(std::string(doc.begin(), doc.end()), document);
}

TEST(WriteProjectArchive, ParallelAndStreamedFilesKeepOrderAndContent) {
  TempFolder tmp;
  std::vector<ResolvedEmbeddedFile> files;
  std::vector<std::string> contents;
  for (int i = 0; i < 40; ++i) {
    // The large file sits at index 7, between small ones, so files handled in different ways must
    // still come out in the order of the list. The others grow from 1000 to 352000 bytes.
    std::string data = i == 7 ? noise_bytes(33 * 1024 * 1024 + 5, 77)  // above the parallel limit: streamed
                              : noise_bytes(1000 + static_cast<std::size_t>(i) * 9000, static_cast<unsigned>(i));
    fs::path p = tmp / ("disk/f" + std::to_string(i) + ".jpg");
    write_file(p, data);
    files.push_back({"r/f" + std::to_string(i) + ".jpg", p});
    contents.push_back(std::move(data));
  }
  fs::path target = tmp / "many.nubo";
  write_project_archive(target, build_archive_manifest(2, std::nullopt, files.size()), "{}", files, {});
  auto a = open_checked_project_archive(target);
  ASSERT_EQ(a.embedded().size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(a.embedded()[i].name, files[i].name);
    auto bytes = read_archive_entry(a, files[i].name, kMaxEmbeddedReadBytes);
    // Compares inside EXPECT_TRUE so that a mismatch prints the name of the entry, not megabytes
    // of noise.
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == contents[i]) << files[i].name;
  }
  auto t = run_shell("unzip -tq " + shell_quote(target.string()));
  EXPECT_EQ(t.status, 0) << t.output;
}

// Photos, videos and noise do not shrink and are stored; text still deflates,
// whatever the file's name says. Every reader reads both.
TEST(WriteProjectArchive, ContentThatDoesNotShrinkIsStored) {
  TempFolder tmp;
  // The folder has to exist before the shell changes into it; write_file is first used for it
  // further down.
  fs::create_directories(tmp / "disk");
  auto made = run_shell("cd " + shell_quote((tmp / "disk").string()) +
                        " && ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 1 photo.jpg"
                        " && ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 1 logo.png"
                        " && ffmpeg -loglevel error -f lavfi -i testsrc2=size=160x120:rate=10 -t 1 -pix_fmt yuv420p"
                        " clip.mp4");
  ASSERT_EQ(made.status, 0) << made.output;
  write_file(tmp / "disk/noise.bin", noise_bytes(200000, 3));
  write_file(tmp / "disk/large.jpg", noise_bytes(33 * 1024 * 1024 + 7, 4));  // streamed by the writer
  std::string text;
  // Four thousand lines that differ only in a number from 0 to 16, which deflates well.
  for (int i = 0; i < 4000; ++i) text += "{\"look\": \"warm\", \"strength\": " + std::to_string(i % 17) + "}\n";
  write_file(tmp / "disk/looks.png", text);  // named like a photo, but text
  std::vector<ResolvedEmbeddedFile> files;
  for (const char* n : {"photo.jpg", "logo.png", "clip.mp4", "noise.bin", "large.jpg", "looks.png"}) {
    files.push_back({std::string("resources/") + n, tmp / "disk" / n});
  }
  fs::path target = tmp / "out.nubo";
  write_project_archive(target, build_archive_manifest(2, std::nullopt, files.size()), "{}", files, {});

  auto t = run_shell("unzip -t " + shell_quote(target.string()));
  EXPECT_EQ(t.status, 0) << t.output;
  // For each entry this prints the method, 0 for stored and 8 for deflated, and whether it became
  // smaller. Cutting ten characters takes resources/ off the name, which leaves the file on disk
  // to compare with.
  auto py = run_python(R"(
import sys, zipfile
folder = sys.argv[2]
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in z.infolist():
        if i.filename.startswith('resources/'):
            assert z.read(i) == open(folder + '/' + i.filename[10:], 'rb').read(), i.filename
        print(i.filename, i.compress_type, i.compress_size < i.file_size)
)", shell_quote(target.string()) + " " + shell_quote((tmp / "disk").string()));
  ASSERT_EQ(py.status, 0) << py.output;
  // The document is deflated although its two bytes cannot shrink: storing what does not shrink
  // applies to the embedded files, not to the document.
  EXPECT_EQ(py.output,
            "manifest.json 8 True\ndocument.json 8 False\nresources/photo.jpg 0 False\n"
            "resources/logo.png 0 False\nresources/clip.mp4 0 False\nresources/noise.bin 0 False\n"
            "resources/large.jpg 0 False\nresources/looks.png 8 True\n");
  auto opened = open_checked_project_archive(target);
  auto bytes = read_archive_entry(opened, "resources/noise.bin", kMaxEmbeddedReadBytes);
  // The noise depends only on its size and seed, so it can be made again here instead of being
  // kept.
  EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == noise_bytes(200000, 3));
}

TEST(WriteProjectArchive, FailuresLeaveTheTargetAndFolderAsTheyWere) {
  TempFolder tmp;
  write_file(tmp / "disk/a.jpg", noise_bytes(5000));
  fs::path target = tmp / "p.nubo";
  // The file that each failed write below must leave untouched, kept as bytes in before.
  write_project_archive(target, build_archive_manifest(2, 1, 1), "{}", {{"a.jpg", tmp / "disk/a.jpg"}}, {});
  std::string before = read_file(target);
  auto listing = [&] {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(tmp.path())) names.push_back(e.path().filename().string());
    // A directory is read in no fixed order, so the names are sorted to make two listings
    // comparable. Only the top folder is listed: a temporary file left beside the target would
    // show, while the files this test adds under disk do not.
    std::sort(names.begin(), names.end());
    return names;
  };
  auto names_before = listing();

  // Carrying a name the source (the target itself) lacks.
  Outcome o = attempt([&] {
    write_project_archive(target, build_archive_manifest(2, 2, 1), "{}", {}, CarryPlan{target, {"missing.jpg"}});
  });
  EXPECT_EQ(o.code, ErrorCode::CorruptArchive);
  EXPECT_EQ(o.message, "Cannot carry missing.jpg over from " + target.string() + ": entry not found");
  // An embedded source that vanished.
  Outcome gone = attempt([&] {
    // The missing file is noticed during the write, when the target already exists, so this also
    // covers a failure after the work has begun.
    write_project_archive(target, build_archive_manifest(2, 2, 1), "{}", {{"b.jpg", tmp / "disk/gone.jpg"}}, {});
  });
  EXPECT_EQ(gone.code, ErrorCode::NotFound);
  EXPECT_EQ(gone.message.rfind("Cannot read " + (tmp / "disk/gone.jpg").string() + ": ", 0), 0u) << gone.message;
  // A carry source that is damaged.
  write_file(tmp / "disk/bad.nubo", "garbage");
  Outcome bad = attempt([&] {
    // The plan names no entry to carry, yet the damaged source is still an error and not ignored.
    write_project_archive(target, build_archive_manifest(2, 2, 0), "{}", {}, CarryPlan{tmp / "disk/bad.nubo", {}});
  });
  EXPECT_EQ(bad.code, ErrorCode::CorruptArchive);
  // Checked once after three failed writes: the target has its old bytes, and no partly written
  // file remains next to it.
  EXPECT_EQ(read_file(target), before);
  EXPECT_EQ(listing(), names_before);

  // A folder that does not exist: nothing is created anywhere.
  Outcome nofolder = attempt([&] {
    write_project_archive(tmp / "no/such/p.nubo", build_archive_manifest(2, 2, 0), "{}", {}, {});
  });
  EXPECT_FALSE(nofolder.ok);
  EXPECT_FALSE(fs::exists(tmp / "no"));

  // Carrying from the file being replaced works and installs only at the end.
  write_project_archive(target, build_archive_manifest(3, 3, 1), "{ }", {}, CarryPlan{target, {"a.jpg"}});
  auto a = open_checked_project_archive(target);
  ASSERT_EQ(a.embedded().size(), 1u);
  EXPECT_EQ(listing(), names_before);

  // No-replace installs refuse an existing file and leave it alone.
  std::string current = read_file(target);
  Outcome exists = attempt([&] {
    // Without the last argument the same call would replace the target, as the write above did.
    write_project_archive(target, build_archive_manifest(2, 2, 0), "{}", {}, {}, InstallMode::NoReplace);
  });
  EXPECT_EQ(exists.code, ErrorCode::AlreadyExists);
  EXPECT_EQ(read_file(target), current);
  EXPECT_EQ(listing(), names_before);
  // With no file in the way, the same mode installs as usual.
  write_project_archive(tmp / "fresh.nubo", build_archive_manifest(2, 2, 0), "{}", {}, {}, InstallMode::NoReplace);
  EXPECT_TRUE(fs::exists(tmp / "fresh.nubo"));
}

// A size that lies costs no more than the cap: the buffer is held at the
// declared size and the read stops one byte past the cap. The peak memory of
// each read is measured in a child process. (A cap of 16 MiB keeps the test
// quick; the document's 64 MiB and the entries' 256 MiB go the same way.)
TEST(ReadArchiveEntry, ALyingSizeCostsAtMostTheCap) {
  TempFolder tmp;
  const std::uint64_t cap = 16u << 20;
  // Holds 20 MiB of zeros, 4 MiB more than the cap, while both headers claim 100 bytes.
  RawEntry low = raw_zeros_entry("document.json", cap + (4u << 20));
  low.local.uncompressed = low.central.uncompressed = 100;
  // Declared at the cap, the compressed bytes padded so that the ratio test passes.
  RawEntry near = raw_zeros_entry("document.json", cap + (4u << 20));
  near.local.uncompressed = near.central.uncompressed = cap;
  // 16777216 / 150 is 111848 bytes, so the declared ratio is about 150:1 and stays under the limit
  // of 200:1. Without the padding the ratio test would refuse the entry before its size was put to
  // the test.
  near.payload.resize(cap / 150, '\0');
  // Both headers have to give the padded length, or they would no longer describe the data that
  // follows.
  near.local.compressed = near.central.compressed = near.payload.size();
  // An honest entry at the cap, read straight into its text.
  RawEntry honest = raw_entry("document.json", noise_bytes(cap, 4));

  // The table points at the entries above instead of copying them, so they must live until the
  // loop ends.
  struct Case {
    const char* what;
    const RawEntry* document;
    std::string error;          // the read's failure, or empty
    // The first entry may cost only 4 MiB, as its claim of 100 bytes calls for no large buffer.
    // The other two may take the 16 MiB of the cap and 4 MiB more; a second full copy of the text
    // would come to 32 MiB and fail.
    std::uint64_t most_memory;  // bytes the read may take above where it began
  } cases[] = {
      {"claims 100 bytes, inflates past the cap", &low, "document.json is larger than allowed", 4u << 20},
      {"claims the cap, inflates past it", &near, "document.json is larger than allowed", cap + (4u << 20)},
      {"an honest entry at the cap", &honest, "", cap + (4u << 20)},
  };
  for (const auto& c : cases) {
    fs::path p = put(tmp, "lie.nubo", raw_zip({raw_entry("manifest.json", manifest_text(), true), *c.document}));
    // Opens the archive anew in each run, since it is called once here for the outcome and again
    // in the child process for the memory.
    auto read = [&] {
      auto archive = open_project_archive(p);
      read_archive_entry_text(archive, kDocumentEntry, cap);
    };
    Outcome o = attempt(read);
    EXPECT_EQ(o.ok, c.error.empty()) << c.what << ": " << o.message;
    if (!c.error.empty()) {
      EXPECT_EQ(o.message, c.error) << c.what;
    }
    auto grew = peak_memory_growth(read);
    // By now the error of this case has been checked, so what is skipped is the memory limit and
    // the cases that remain.
    if (!grew) GTEST_SKIP() << "this system cannot tell a process's peak memory";
    EXPECT_LE(*grew, c.most_memory) << c.what << ": " << (*grew >> 20) << " MiB";
  }
}
