/*
 * Runs the user template commands by name through an app fixture and checks both the replies and
 * the files they leave on disk. A save turns a JSON request into a folder named after the new id,
 * holding template.json, and an entry in the shared index.json. Images go in afterwards through a
 * raw call whose header names the template, so a test has to save first and use the id it gets
 * back. Listing works from the index, while loading also reads the folder. Several tests write
 * index.json by hand to reach states a save would refuse, and the last one moves damaged indexes
 * aside.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>
#include <glib.h>

#include "app/app.hpp"
#include "app_fixture.hpp"
#include "archive_test_support.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/json.hpp"
#include "user_library/library_reset.hpp"
#include "user_library/user_templates.hpp"

using namespace nubo;
using nubo::testing_support::read_file;
using nubo::testing_support::run_python;
using nubo::testing_support::shell_quote;
using nubo::testing_support::write_file;

namespace {

// Gives a test short calls into the commands and the path of the library on disk. The root member
// is built from home, which belongs to the base class and so exists by the time this initialiser
// runs.
struct TemplateLib : nubo::testing::TestApp {
  fs::path root = home / "data" / "user-templates";
  TemplateLib() : TestApp(false) {}
  // Hands back the bare Reply instead of parsed JSON, because callers need to tell Json replies
  // from Error ones by kind and sometimes search the body text.
  Reply write(const std::string& header, const std::string& body) {
    return raw("user_template_write_file", "nubo-export", header, body);
  }
  // Returns the error as JSON, from which the tests read the "code" and "message" keys.
  Json error(const std::string& name, Json args) { return error_json(name, std::move(args)); }
  Json save(Json request) { return ok("user_template_save", {{"request", std::move(request)}}); }
  std::string index_text() { return read_file(root / "index.json"); }
};

// Builds a request that passes the checks, then lays extra over it, so a test spells out just the
// part it cares about. The overlay works on top-level keys: passing "template" replaces the whole
// document and does not merge into the default one.
Json request(const std::string& name, Json extra = Json::object()) {
  Json r = {{"name", name}, {"pageMode", "spread"}, {"widthMm", 300}, {"heightMm", 200.5},
            {"template", {{"format", "nubo-template"}, {"version", 1}}}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return r;
}

// Makes the metadata that goes with a raw file body: a small JSON object, percent-encoded as a
// whole so that quotes, braces and non-ASCII names fit in a header value.
std::string header(const std::string& id, const std::string& file) {
  return percent_encode_component(json_dump(Json{{"templateId", id}, {"fileName", file}}));
}

}  // namespace

TEST(UserTemplates, SaveWritesSortedDocumentAndPythonShapedIndex) {
  TemplateLib lib;
  // Listing a library that has never been used gives an empty array and must not create the index
  // as a side effect.
  EXPECT_EQ(lib.ok("user_template_list", Json::object()), Json::array());
  EXPECT_FALSE(fs::exists(lib.root / "index.json"));

  // The keys are out of order at two levels, one object sits inside an array, and 1.0 is a float
  // that must not come back as 1. Sorting goes by bytes, so "A" comes before "b" and "a" before
  // "é".
  Json doc = parse_json_strict(R"({"z":1,"b":{"y":[1.5,{"é":"ảnh","a":null}],"a":1.0},"A":"x"})").value();
  Json item = lib.save(request("  Cưới Hạ Long  ", {{"group", "  Mùa thu "}, {"template", doc}, {"previewFile", "preview.jpg"}}));
  std::string id = item["id"];
  EXPECT_TRUE(id.starts_with("tpl-")) << id;
  EXPECT_EQ(item["name"], "Cưới Hạ Long");
  EXPECT_EQ(item["group"], "Mùa thu");
  EXPECT_EQ(item["pageMode"], "spread");
  EXPECT_EQ(item["previewPath"], nullptr);  // not written yet
  // The count guards against extra keys leaking into the reply. The stored previewFile name stays
  // in the index; callers get previewPath instead.
  EXPECT_EQ(item.size(), 9u);
  EXPECT_FALSE(item.contains("previewFile"));

  // template.json is the compact key-sorted form of itself; the index is what Python writes.
  fs::path doc_path = lib.root / id / "template.json";
  // Each file is parsed and dumped again by Python, and the text must match exactly, which covers
  // spacing, escapes and number format at once. Python dicts keep the order of the file, so
  // list(...) also checks the order of the keys. Sorting applies to the document only; the index
  // keeps its own fixed order.
  std::string check = R"(
import json, sys
doc = open(sys.argv[1], encoding='utf-8').read()
assert doc == json.dumps(json.loads(doc), separators=(',', ':'), sort_keys=True, ensure_ascii=False), doc
idx = open(sys.argv[2], encoding='utf-8').read()
assert idx == json.dumps(json.loads(idx), indent=2, ensure_ascii=False), idx
data = json.loads(idx)
assert list(data) == ['version', 'templates']
assert list(data['templates'][0]) == ['id','name','group','pageMode','widthMm','heightMm','createdMs','modifiedMs','previewFile']
assert data['templates'][0]['widthMm'] == 300.0 and '"widthMm": 300.0' in idx
print('ok')
)";
  // The two paths arrive in the script as sys.argv[1] and sys.argv[2], so their order here
  // matters.
  auto r = run_python(check, shell_quote(doc_path.string()) + " " + shell_quote((lib.root / "index.json").string()));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_file(doc_path), R"({"A":"x","b":{"a":1.0,"y":[1.5,{"a":null,"é":"ảnh"}]},"z":1})");

  // The preview becomes visible once written.
  Reply w = lib.write(header(id, "preview.jpg"), "jpeg bytes");
  // An assertion that stops the test, since the body is parsed as a success reply right after.
  ASSERT_EQ(w.kind, Reply::Kind::Json) << w.body;
  Json written = parse_json_strict(w.body).value();
  EXPECT_EQ(written["path"], (lib.root / id / "preview.jpg").string());
  // "jpeg bytes" is 10 bytes long. It is no real JPEG, so this also shows that the content is not
  // decoded on writing.
  EXPECT_EQ(written["sizeBytes"], 10);
  EXPECT_EQ(lib.ok("user_template_list", Json::object())[0]["previewPath"], (lib.root / id / "preview.jpg").string());
}

TEST(UserTemplates, SaveChecksRunInOrderAndLeaveNoTrace) {
  TemplateLib lib;
  std::string name120;
  // The letter takes several bytes in UTF-8, so 120 of them are far more than 120 bytes. The name
  // is accepted further down, which proves the limit counts characters.
  for (int i = 0; i < 120; ++i) name120 += "ệ";
  // Each row is laid over an otherwise good request, so the message it expects can only come from
  // the fields it sets.
  struct Case {
    Json extra;
    std::string code;
    std::string message;
  };
  // Blanks at the ends are trimmed first, the tab and the wide space U+3000 included, so the first
  // name counts as empty, while a tab between letters is a control character. The row with two bad
  // sides expects the width message, which fixes the order of those checks. An id with a space is
  // malformed; "tpl-1-0" is well formed but unknown, hence the different code.
  const std::vector<Case> cases = {
      {{{"name", " \t\u3000 "}}, "invalid_argument", "Template name must not be empty"},
      {{{"name", name120 + "a"}}, "invalid_argument", "Template name is longer than 120 characters"},
      {{{"name", "a\tb"}}, "invalid_argument", "Template name must not contain control characters"},
      {{{"group", std::string(121, 'g')}}, "invalid_argument", "Group name is longer than 120 characters"},
      {{{"widthMm", 5080.0001}, {"heightMm", -1}}, "invalid_argument", "widthMm must be between 0.1 and 5080 mm"},
      {{{"widthMm", 0}}, "invalid_argument", "widthMm must be between 0.1 and 5080 mm"},
      {{{"widthMm", -0.0}}, "invalid_argument", "widthMm must be between 0.1 and 5080 mm"},
      // Positive, yet no page: they lay out as nothing.
      {{{"widthMm", 4.9e-324}}, "invalid_argument", "widthMm must be between 0.1 and 5080 mm"},
      {{{"heightMm", 0.0999}}, "invalid_argument", "heightMm must be between 0.1 and 5080 mm"},
      {{{"heightMm", 5081}}, "invalid_argument", "heightMm must be between 0.1 and 5080 mm"},
      {{{"template", Json::array()}}, "invalid_argument", "template must be a JSON object"},
      {{{"template", nullptr}}, "invalid_argument", "template must be a JSON object"},
      {{{"previewFile", "preview.gif"}}, "path_rejected", "Export file \"preview.gif\" must end in one of [png, jpg, jpeg, webp]"},
      {{{"previewFile", "preview.svg"}}, "path_rejected", "Export file \"preview.svg\" must end in one of [png, jpg, jpeg, webp]"},
      {{{"previewFile", "../preview.jpg"}}, "path_rejected", "Invalid export file name \"../preview.jpg\": use a plain name without folders"},
      {{{"id", "a b"}}, "invalid_argument", "Invalid library id \"a b\""},
      {{{"id", "tpl-1-0"}}, "not_found", "No template \"tpl-1-0\""},
  };
  for (const auto& c : cases) {
    Json e = lib.error("user_template_save", {{"request", request("Good", c.extra)}});
    EXPECT_EQ(e["code"], c.code) << c.message;
    EXPECT_EQ(e["message"], c.message);
  }
  EXPECT_FALSE(fs::exists(lib.root / "index.json"));
  // is_empty throws if the folder does not exist, so this expects the library folder itself to be
  // there, with no template folder or temporary file left by the refused saves.
  EXPECT_TRUE(fs::is_empty(lib.root));

  // Edges that pass.
  Json ok = lib.save(request(name120, {{"widthMm", 5080}, {"heightMm", 0.1}, {"group", "   "},
                                       {"template", Json::object()}, {"previewFile", "PREVIEW.JPG"}}));
  EXPECT_EQ(ok["name"], name120);
  EXPECT_EQ(ok["group"], nullptr);

  // The command layer refuses unknown and missing keys before any check.
  Reply extra = lib.call("user_template_save", {{"request", request("", {{"colour", 1}})}});
  EXPECT_EQ(extra.kind, Reply::Kind::Rejected);
  Json missing = request("x");
  missing.erase("template");
  EXPECT_EQ(lib.call("user_template_save", {{"request", missing}}).kind, Reply::Kind::Rejected);
  // Page modes are matched exactly: "album" is a known one, "Album" is not.
  Reply mode = lib.call("user_template_save", {{"request", request("x", {{"pageMode", "Album"}})}});
  EXPECT_EQ(mode.kind, Reply::Kind::Rejected);
  EXPECT_NE(mode.body.find("unknown variant `Album`"), std::string::npos) << mode.body;
}

TEST(UserTemplates, TemplateJsonSizeLimitIsExact) {
  TemplateLib lib;
  // {"a":"<n x>"} is n + 8 bytes.
  const std::size_t limit = kMaxTemplateJsonBytes;
  Json at = request("Big", {{"template", {{"a", std::string(limit - 8, 'x')}}}});
  Json item = lib.save(at);
  EXPECT_EQ(fs::file_size(lib.root / item["id"].get<std::string>() / "template.json"), limit);
  std::string before = lib.index_text();
  // One more letter than before: limit - 7 letters plus 8 bytes of JSON is limit + 1. The index is
  // compared with its earlier text to show that a refused save does not touch the library.
  Json over = request("Big", {{"template", {{"a", std::string(limit - 7, 'x')}}}});
  Json e = lib.error("user_template_save", {{"request", over}});
  EXPECT_EQ(e["code"], "file_too_large");
  EXPECT_EQ(e["message"], "The template JSON is larger than 64 MB");
  EXPECT_EQ(lib.index_text(), before);
}

namespace {

// A page or spread template of `n` small layers.
Json page_of_layers(std::size_t n) {
  Json nodes = Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    nodes.push_back({{"id", fmt::format("n{}", i)}, {"type", "shape"},
                     {"transform", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}, {"rotation", 0}}}});
  }
  return {{"format", "nubo-template"}, {"version", 1}, {"pageMode", "spread"}, {"nodes", std::move(nodes)}};
}

// Each number in spreads becomes one inner spread with that many layers. A cover of 0 leaves out
// the frontCover key altogether instead of adding an empty page.
Json album_of(std::vector<std::size_t> spreads, std::size_t cover = 0) {
  Json inner = Json::array();
  for (std::size_t n : spreads) inner.push_back(page_of_layers(n));
  Json doc = {{"format", "nubo-album-template"}, {"version", 1}, {"innerSpreads", std::move(inner)}};
  if (cover) doc["frontCover"] = page_of_layers(cover);
  return doc;
}

}  // namespace

// What a template may hold is what a page can use: the layers of one page or
// spread, the layers of all parts together and the JSON values; the walk over
// a text and the one over a document read agree, and a save past them leaves
// nothing behind.
TEST(UserTemplates, TemplatesPastWhatAPageCanUseAreRefused) {
  const std::string one = "Template holds more than 2000 layers in one page or spread";
  const std::string all = "Template holds more than 20000 layers in all";
  const std::string values = "Template holds more than 2000000 JSON values";
  // The two million zeros already reach the bound alone, and the other values push the total past
  // it. The layer list is empty so that neither layer limit can be the one that fires.
  Json many_values = {{"format", "nubo-template"}, {"version", 1}, {"nodes", Json::array()},
                      {"pad", Json::array_t(2'000'000, Json(0))}};  // with the rest: past the bound
  Json nested_nodes = page_of_layers(3);
  // The outer list has 3 layers and the one inside the first layer has 2001, so the refusal shows
  // that nested lists are checked too.
  nested_nodes["nodes"][0]["nodes"] = page_of_layers(2001)["nodes"];  // a layer list inside a layer
  // The album at the bounds has 9 x 2000 + 1999 + 1 = 20000 layers and passes. The one over in all
  // has 10 x 2000 + 1 = 20001, with no single part above 2000, so only the total can refuse it. An
  // object under "nodes" is not a layer list, so the 2001 entries under its key "a" do not count
  // as layers.
  struct Case {
    const char* what;
    Json doc;
    std::string message;  // empty: accepted
  } cases[] = {
      {"2000 layers", page_of_layers(2000), ""},
      {"2001 layers", page_of_layers(2001), one},
      {"album at the bounds", album_of({2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 1999}, 1), ""},
      {"one album spread over", album_of({10, 2001, 10}), one},
      {"album cover over", album_of({10}, 2001), one},
      {"album over in all", album_of({2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000}, 1), all},
      {"nested layer list", nested_nodes, one},
      {"nodes that are not a list", {{"nodes", {{"a", page_of_layers(2001)["nodes"]}}}}, ""},
      {"values", many_values, values},
  };
  TemplateLib lib;
  for (const auto& c : cases) {
    // Both stay empty unless a check throws, and an empty message in the table means accepted. One
    // comparison therefore covers passing and failing rows alike.
    std::string from_text, from_document;
    try {
      check_template_text_bounds(json_dump(c.doc));
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), ErrorCode::FileTooLarge) << c.what;
      from_text = e.message();
    }
    try {
      // The same document goes through the second walk, this time without being turned into text,
      // and must end with the same message.
      check_template_bounds(c.doc);
    } catch (const CommandError& e) {
      from_document = e.message();
    }
    EXPECT_EQ(from_text, c.message) << c.what;
    EXPECT_EQ(from_document, c.message) << c.what;
  }
  // Through the command: refused before anything is written.
  Json e = lib.error("user_template_save", {{"request", request("Busy", {{"template", page_of_layers(2001)}})}});
  EXPECT_EQ(e["code"], "file_too_large");
  EXPECT_EQ(e["message"], one);
  EXPECT_FALSE(fs::exists(lib.root / "index.json"));
  // A page exactly at the limit is saved after the refusal, so the command and the two check
  // functions agree on the bound.
  EXPECT_EQ(lib.save(request("Full", {{"template", page_of_layers(2000)}}))["name"], "Full");
}

TEST(UserTemplates, ReplaceKeepsPlaceCreatedTimeAndHiddenFiles) {
  TemplateLib lib;
  Json a = lib.save(request("A", {{"previewFile", "preview.jpg"}}));
  Json b = lib.save(request("B"));
  EXPECT_NE(a["id"], b["id"]);
  std::string id = a["id"];
  // Two images are written, one of them the preview named in the save, so that the replacement has
  // something to clear out.
  for (const char* f : {"preview.jpg", "image-1.png"}) {
    ASSERT_EQ(lib.write(header(id, f), "data").kind, Reply::Kind::Json);
  }
  write_file(lib.root / id / ".DS_Store", "mac");
  fs::create_directories(lib.root / id / "sub");
  write_file(lib.root / id / "sub" / "x.png", "x");
  // Passing an existing id replaces that template. This request names no previewFile, so the
  // preview is dropped from the index as well as from the folder. Plain visible files go, while
  // the dot file and the subfolder stay, so images have to be written again after a replacing
  // save.
  Json replaced = lib.save(request("A2", {{"id", id}, {"pageMode", "album"}}));
  EXPECT_EQ(replaced["id"], id);
  EXPECT_EQ(replaced["createdMs"], a["createdMs"]);
  EXPECT_EQ(replaced["previewPath"], nullptr);
  EXPECT_FALSE(fs::exists(lib.root / id / "preview.jpg"));
  EXPECT_FALSE(fs::exists(lib.root / id / "image-1.png"));
  EXPECT_TRUE(fs::exists(lib.root / id / ".DS_Store"));
  EXPECT_TRUE(fs::exists(lib.root / id / "sub" / "x.png"));
  Json index = parse_json_strict(lib.index_text()).value();
  // The entry is overwritten where it stood. B was saved later and must not move ahead of it in
  // the index.
  EXPECT_EQ(index["templates"][0]["id"], id);  // kept its place
  EXPECT_EQ(index["templates"][0]["name"], "A2");
  EXPECT_EQ(index["templates"][0]["previewFile"], nullptr);

  // Replacing a template whose folder was removed by hand recreates it.
  fs::remove_all(lib.root / b["id"].get<std::string>());
  lib.save(request("B2", {{"id", b["id"]}}));
  EXPECT_TRUE(fs::exists(lib.root / b["id"].get<std::string>() / "template.json"));
}

TEST(UserTemplates, WriteFileChecksHeaderSizeNameAndTemplate) {
  TemplateLib lib;
  std::string id = lib.save(request("A"))["id"];
  // Whether a template exists is decided by the index. The folder here must not be enough to make
  // a write succeed.
  fs::create_directories(lib.root / "tpl-9-9");  // a folder without an entry
  struct Case {
    std::string header;
    std::string message;
  };
  // Unlike a preview name in a save, a written file may be an svg. The extension rule also keeps
  // template.json from being overwritten this way. The encoded header near the end reads
  // {"templateId":"a"}, which is valid JSON but lacks the file name.
  const std::vector<Case> cases = {
      {header(id, "image-1.gif"), "Export file \"image-1.gif\" must end in one of [png, jpg, jpeg, webp, svg]"},
      {header(id, "template.json"), "Export file \"template.json\" must end in one of [png, jpg, jpeg, webp, svg]"},
      {header(id, "notes"), "Export file \"notes\" must end in one of [png, jpg, jpeg, webp, svg]"},
      {header(id, "sub/image.png"), "Invalid export file name \"sub/image.png\": use a plain name without folders"},
      {header(id, ".image.png"), "Invalid export file name \".image.png\": use a plain name without folders"},
      {header(id, ""), "Invalid export file name \"\": use a plain name without folders"},
      {header("tpl-9-9", "a.png"), "No template \"tpl-9-9\""},
      {header("../x", "a.png"), "Invalid library id \"../x\""},
      {"%7B%22templateId%22%3A%22a%22%7D", "Invalid nubo-export header: missing field `fileName`"},
      {"%ZZ", "Malformed percent-encoding in nubo-export"},
  };
  for (const auto& c : cases) {
    Reply r = lib.write(c.header, "x");
    ASSERT_EQ(r.kind, Reply::Kind::Error) << c.message;
    EXPECT_EQ(parse_json_strict(r.body).value()["message"], c.message);
  }
  // The encoded header starts with %7B, the opening brace. Replacing those 3 characters with the
  // encoded form of {"x":1, puts an unknown field in front and leaves the rest of the object
  // valid.
  Reply r = lib.write(header(id, "a.png").replace(0, 3, "%7B%22x%22%3A1%2C"), "x");
  EXPECT_NE(r.body.find("Invalid nubo-export header: unknown field `x`"), std::string::npos) << r.body;
  EXPECT_FALSE(fs::exists(lib.root / "tpl-9-9" / "a.png"));

  // Accepted names, an empty body, and the size limit before the name is looked at.
  for (const char* f : {"IMAGE-1.PNG", "logo.svg"}) EXPECT_EQ(lib.write(header(id, f), "").kind, Reply::Kind::Json);
  EXPECT_EQ(fs::file_size(lib.root / id / "logo.svg"), 0u);
  std::string big(kMaxTemplateFileBytes + 1, '\0');
  // The name has a disallowed extension as well, so getting the size message is what proves the
  // order.
  Reply too_big = lib.write(header(id, "bad name.gif"), big);
  EXPECT_EQ(parse_json_strict(too_big.body).value()["message"], "A template file is limited to 256 MB");
  // Dropping one byte brings the same buffer to exactly the limit, which is accepted.
  big.pop_back();
  EXPECT_EQ(lib.write(header(id, "big.png"), big).kind, Reply::Kind::Json);
  EXPECT_EQ(fs::file_size(lib.root / id / "big.png"), kMaxTemplateFileBytes);
}

TEST(UserTemplates, ListOrderAndLoadFiles) {
  TemplateLib lib;
  // A hand-written index with what a reader has to tolerate: an older version number, unknown
  // keys, and entries without group or previewFile.
  write_file(lib.root / "index.json", R"({"version":0,"extra":true,"templates":[
    {"id":"t1","name":"One","pageMode":"single","widthMm":200,"heightMm":200,"createdMs":5,"modifiedMs":10},
    {"id":"t2","name":"Two","group":"G","pageMode":"album","widthMm":1.5,"heightMm":2,"createdMs":5,"modifiedMs":10,"previewFile":"preview.jpg","more":1},
    {"id":"t3","name":"Three","pageMode":"spread","widthMm":1,"heightMm":2,"createdMs":5,"modifiedMs":11,"previewFile":"never.jpg"}]})");
  Json list = lib.ok("user_template_list", Json::object());
  ASSERT_EQ(list.size(), 3u);
  // The latest modifiedMs comes first: t3 has 11. The other two tie at 10, and t1 stays ahead of
  // t2.
  EXPECT_EQ(list[0]["id"], "t3");
  EXPECT_EQ(list[1]["id"], "t1");
  EXPECT_EQ(list[2]["id"], "t2");
  // The index names never.jpg, but no such file is on disk, so no path is given out.
  EXPECT_EQ(list[0]["previewPath"], nullptr);

  fs::path f = lib.root / "t1";
  // A save would refuse an array as the template, yet loading hands back whatever valid JSON the
  // file holds.
  write_file(f / "template.json", "[1,2]");
  for (const char* n : {"preview.jpg", "image-10.png", "image-2.png", "Image-3.png", ".DS_Store"}) write_file(f / n, "x");
  fs::create_directories(f / "sub");
  // The link leads to a real image in the same folder, but links are not listed as files.
  fs::create_symlink(f / "image-2.png", f / "link.png");
  Json loaded = lib.ok("user_template_load", {{"id", "t1"}});
  EXPECT_EQ(loaded["template"], Json::parse("[1,2]"));
  std::vector<std::string> names;
  for (const auto& file : loaded["files"]) {
    names.push_back(file["fileName"]);
    EXPECT_EQ(file["path"], (f / file["fileName"].get<std::string>()).string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Image-3.png", "image-10.png", "image-2.png", "preview.jpg"}));
  EXPECT_EQ(loaded["item"]["id"], "t1");

  Json missing = lib.error("user_template_load", {{"id", "t2"}});
  EXPECT_EQ(missing["code"], "not_found");
  // Only the start is compared, so the reason after the colon may vary.
  EXPECT_TRUE(missing["message"].get<std::string>().starts_with("Cannot read " + (lib.root / "t2" / "template.json").string() + ": "));
  // The three failures differ: no document to read is not_found, a document that does not parse is
  // decode_failed, and an id missing from the index has a message of its own.
  write_file(lib.root / "t3" / "template.json", "{nope");
  EXPECT_EQ(lib.error("user_template_load", {{"id", "t3"}})["code"], "decode_failed");
  EXPECT_EQ(lib.error("user_template_load", {{"id", "t4"}})["message"], "No template \"t4\"");

  // A rename rewrites the index at version 1 without the extra keys and moves the template up.
  Json renamed = lib.ok("user_template_rename", {{"id", "t2"}, {"name", " Hai "}});
  EXPECT_EQ(renamed["name"], "Hai");
  EXPECT_EQ(lib.ok("user_template_list", Json::object())[0]["id"], "t2");
  std::string text = lib.index_text();
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"templates\": [")) << text;
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("more"), std::string::npos);
  // The width was the integer 200 in the file above. Rewriting the index turns it into a float,
  // the form Python would write.
  EXPECT_NE(text.find("\"widthMm\": 200.0"), std::string::npos);
}

// A page no save writes (an edited or damaged index or document) lays out as
// nothing: such a template is not listed, and loading or exporting it is
// refused as damaged. The document is read only when the template is used.
TEST(UserTemplates, APageUnderATenthOfAMillimetreIsDamage) {
  TemplateLib lib;
  // The entry "ok" sits exactly on both limits. For "tiny" and "wide" the index itself is wrong;
  // for "doc" and "album" the index is fine and the bad size is in the document. The document of
  // "tiny" has a good size, so its refusal must come from the index.
  write_file(lib.root / "index.json", R"({"version":1,"templates":[
    {"id":"ok","name":"Ok","pageMode":"single","widthMm":0.1,"heightMm":5080,"createdMs":1,"modifiedMs":1},
    {"id":"tiny","name":"Tiny","pageMode":"single","widthMm":0.09,"heightMm":200,"createdMs":1,"modifiedMs":2},
    {"id":"wide","name":"Wide","pageMode":"spread","widthMm":300,"heightMm":5080.5,"createdMs":1,"modifiedMs":3},
    {"id":"doc","name":"Doc","pageMode":"single","widthMm":200,"heightMm":200,"createdMs":1,"modifiedMs":4},
    {"id":"album","name":"Album","pageMode":"album","widthMm":250,"heightMm":350,"createdMs":1,"modifiedMs":5}]})");
  write_file(lib.root / "ok" / "template.json", R"({"format":"nubo-template","widthMm":0.1,"heightMm":5080})");
  write_file(lib.root / "tiny" / "template.json", R"({"format":"nubo-template","widthMm":200,"heightMm":200})");
  write_file(lib.root / "doc" / "template.json", R"({"format":"nubo-template","widthMm":0.05,"heightMm":200})");
  write_file(lib.root / "album" / "template.json", R"({"format":"nubo-album-template","pageWidthMm":250,"pageHeightMm":-1})");

  std::vector<std::string> listed;
  for (const auto& item : lib.ok("user_template_list", Json::object())) listed.push_back(item["id"]);
  // The order is by modifiedMs, 5, 4, 1. "doc" and "album" still appear because listing does not
  // open their documents.
  EXPECT_EQ(listed, (std::vector<std::string>{"album", "doc", "ok"}));

  EXPECT_EQ(lib.ok("user_template_load", {{"id", "ok"}})["item"]["id"], "ok");
  const std::string bound = "; each side must be from 0.1 to 5080 mm";
  struct Case {
    std::string id, message;
  };
  // No template.json was written for "wide", so its message shows that the index entry is checked
  // before the document is read. An album document gives its size as pageWidthMm and pageHeightMm,
  // and the same bound applies to them.
  for (const Case& c : std::vector<Case>{
           {"tiny", "Template \"tiny\" is damaged: its index entry gives a page of 0.09 x 200 mm" + bound},
           {"wide", "Template \"wide\" is damaged: its index entry gives a page of 300 x 5080.5 mm" + bound},
           {"doc", "Template \"doc\" is damaged: its template.json gives a page of 0.05 x 200 mm" + bound},
           {"album", "Template \"album\" is damaged: its template.json gives a page of 250 x -1 mm" + bound},
       }) {
    Json e = lib.error("user_template_load", {{"id", c.id}});
    EXPECT_EQ(e["code"], "decode_failed") << c.id;
    EXPECT_EQ(e["message"], c.message) << c.id;
  }
  fs::path work = lib.home / "work";
  fs::create_directories(work);
  // With the folder granted, the export can fail only because of the damaged page, not because of
  // the destination.
  lib.grants().grant_folder(work.string(), true);
  fs::path archive = work / "tiny.nubo-tpl";
  Json exported = lib.error("user_template_export_archive", {{"id", "tiny"}, {"archivePath", archive.string()}});
  EXPECT_EQ(exported["code"], "decode_failed");
  EXPECT_FALSE(fs::exists(archive));
}

TEST(UserTemplates, BadIndexesBlockEveryCommandAndStayAsTheyWere) {
  TemplateLib lib;
  fs::create_directories(lib.root);
  // Besides broken JSON, these count as corrupt: a missing version, an unknown page mode, a
  // repeated key and an id that would lead out of the folder. A version above 1 gets its own code,
  // since that file is intact and merely newer.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "index_corrupt"},
      {"{\"version\":1,\"templates\":[", "index_corrupt"},
      {"12", "index_corrupt"},
      {R"({"templates":[]})", "index_corrupt"},
      {R"({"version":1,"templates":[{"id":"t","name":"n","pageMode":"book","widthMm":1,"heightMm":1,"createdMs":1,"modifiedMs":1}]})", "index_corrupt"},
      {R"({"version":1,"templates":[{"id":"t","id":"u","name":"n","pageMode":"single","widthMm":1,"heightMm":1,"createdMs":1,"modifiedMs":1}]})", "index_corrupt"},
      {R"({"version":1,"templates":[{"id":"../../x","name":"n","pageMode":"single","widthMm":1,"heightMm":1,"createdMs":1,"modifiedMs":1}]})", "index_corrupt"},
      {R"({"version":2,"templates":[]})", "unsupported_format_version"},
  };
  for (const auto& [text, code] : cases) {
    write_file(lib.root / "index.json", text);
    // Reading and writing commands are mixed on purpose. The code is the same for each, so the
    // index is judged before the id is looked up and before a save writes its entry.
    for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
             {"user_template_list", Json::object()},
             {"user_template_load", {{"id", "t"}}},
             {"user_template_delete", {{"id", "t"}}},
             {"user_template_set_group", {{"id", "t"}, {"group", "g"}}},
             {"user_template_save", {{"request", request("x")}}}}) {
      Json e = lib.error(cmd, args);
      EXPECT_EQ(e["code"], code) << cmd << " " << text;
    }
    // A save that went on with an empty list here would wipe the user's entries, so the file must
    // still hold the same bytes.
    EXPECT_EQ(lib.index_text(), text);
  }
  // The templates key is missing too, yet the message is about the newer version: the version is
  // judged before the rest of the shape.
  write_file(lib.root / "index.json", R"({"version":2})");
  EXPECT_EQ(lib.error("user_template_list", Json::object())["message"],
            "The template library was written by a newer Nubo Album (version 2).");
  write_file(lib.root / "index.json", "12");
  EXPECT_TRUE(lib.error("user_template_list", Json::object())["message"].get<std::string>().starts_with(
      "The template library file " + (lib.root / "index.json").string() + " cannot be read ("));
}

TEST(UserTemplates, GroupRenameAndDelete) {
  TemplateLib lib;
  Json a = lib.save(request("A", {{"group", "G"}}));
  std::string id = a["id"];
  std::string doc_before = read_file(lib.root / id / "template.json");

  // Three ways to ask for no group, stored alike as null.
  for (Json g : {Json(nullptr), Json(""), Json("   ")}) {
    EXPECT_EQ(lib.ok("user_template_set_group", {{"id", id}, {"group", g}})["group"], nullptr);
  }
  EXPECT_EQ(lib.ok("user_template_set_group", {{"id", id}})["group"], nullptr);  // absent counts as null
  Json g = lib.ok("user_template_set_group", {{"id", id}, {"group", " Tết "}});
  EXPECT_EQ(g["group"], "Tết");
  EXPECT_EQ(g["createdMs"], a["createdMs"]);
  EXPECT_EQ(g["name"], "A");

  // Taken after the successful changes, so the comparison below covers just the failing calls.
  std::string before = lib.index_text();
  EXPECT_EQ(lib.error("user_template_set_group", {{"id", id}, {"group", "a\nb"}})["message"],
            "Group name must not contain control characters");
  // Both arguments are wrong here; the name is checked before the id.
  EXPECT_EQ(lib.error("user_template_rename", {{"id", "bad id"}, {"name", "  "}})["message"],
            "Template name must not be empty");
  EXPECT_EQ(lib.error("user_template_rename", {{"id", "tpl-0-0"}, {"name", "x"}})["message"],
            "No template \"tpl-0-0\"");
  EXPECT_EQ(lib.error("user_template_delete", {{"id", "tpl-0-0"}})["code"], "not_found");
  EXPECT_EQ(lib.index_text(), before);
  // Changing the group rewrites the index alone and leaves the document as it was.
  EXPECT_EQ(read_file(lib.root / id / "template.json"), doc_before);

  // Delete moves the folder to the Trash; a template whose folder is gone is still removable.
  Json b = lib.save(request("B"));
  fs::remove_all(lib.root / b["id"].get<std::string>());
  EXPECT_EQ(lib.ok("user_template_delete", {{"id", b["id"]}}), Json(nullptr));
  // This one still has its folder, which goes to the Trash and can be looked up there.
  EXPECT_EQ(lib.ok("user_template_delete", {{"id", id}}), Json(nullptr));
  EXPECT_FALSE(fs::exists(lib.root / id));
  // GLib reads the data folder once per process, so the Trash is where the first test of the run put it.
  fs::path data_home = g_get_user_data_dir();
  fs::path trashed = data_home / "Trash" / "files" / id;
  EXPECT_TRUE(fs::exists(trashed / "template.json")) << trashed;
  // The child process is given the same data folder, so that gio looks into the Trash GLib used
  // here. The check is skipped where the command is absent or fails.
  auto listed = nubo::testing_support::run_shell("XDG_DATA_HOME=" + shell_quote(data_home.string()) + " gio trash --list");
  if (listed.status == 0) {
    EXPECT_NE(listed.output.find(id), std::string::npos) << listed.output;
  }
  std::error_code ec;
  // The Trash may outlive this test, so the folder and its .trashinfo record are both removed. The
  // error code overloads keep a failed clean-up from throwing.
  fs::remove_all(trashed, ec);
  fs::remove(data_home / "Trash" / "info" / (id + ".trashinfo"), ec);
  EXPECT_EQ(lib.index_text(), "{\n  \"version\": 1,\n  \"templates\": []\n}");
}

TEST(LibraryReset, MovesOnlyACorruptIndexAside) {
  TemplateLib lib;
  fs::path tpl_index = lib.root / "index.json";
  fs::path asset_index = lib.home / "data" / "user-assets" / "index.json";
  // A library without an index counts as readable. The refused reset must not create the file
  // either.
  Json e = lib.error("user_library_reset_corrupt_index", {{"library", "templates"}});
  EXPECT_EQ(e["code"], "invalid_argument");
  EXPECT_EQ(e["message"], "The template library is readable; nothing to reset");
  EXPECT_FALSE(fs::exists(tpl_index));
  EXPECT_EQ(lib.error("user_library_reset_corrupt_index", {{"library", "assets"}})["message"],
            "The decoration and logo library is readable; nothing to reset");
  // An unknown library name and a missing one are turned away by the command layer as Rejected,
  // unlike the error for a readable library.
  EXPECT_EQ(lib.call("user_library_reset_corrupt_index", {{"library", "fonts"}}).kind, Reply::Kind::Rejected);
  EXPECT_EQ(lib.call("user_library_reset_corrupt_index", Json::object()).kind, Reply::Kind::Rejected);

  lib.save(request("A"));
  std::string good = lib.index_text();
  lib.error("user_library_reset_corrupt_index", {{"library", "templates"}});
  // A working index must survive a reset request byte for byte.
  EXPECT_EQ(lib.index_text(), good);

  // A newer version is unreadable here but not corrupt, so the reset refuses it and the file stays
  // for the program that can read it.
  write_file(tpl_index, R"({"version":2,"templates":[]})");
  EXPECT_EQ(lib.error("user_library_reset_corrupt_index", {{"library", "templates"}})["code"],
            "unsupported_format_version");
  EXPECT_TRUE(fs::exists(tpl_index));

  fs::create_directories(asset_index.parent_path());
  // Both indexes are cut off in the middle, so that resetting one can be shown to leave the other
  // alone.
  write_file(asset_index, "{\"version\":1,\"assets\":[");
  write_file(tpl_index, "{\"version\":1,\"templ");
  // The reply is the path of the backup as a plain string. The damaged text is kept there in the
  // same folder, so nothing is lost by the reset.
  Json backup = lib.ok("user_library_reset_corrupt_index", {{"library", "templates"}});
  std::string name = fs::path(backup.get<std::string>()).filename().string();
  EXPECT_EQ(fs::path(backup.get<std::string>()).parent_path(), lib.root);
  EXPECT_TRUE(name.starts_with("index.corrupt-") && name.ends_with(".json")) << name;
  EXPECT_EQ(read_file(backup.get<std::string>()), "{\"version\":1,\"templ");
  EXPECT_FALSE(fs::exists(tpl_index));
  EXPECT_EQ(read_file(asset_index), "{\"version\":1,\"assets\":[");  // the other library is untouched
  // With the index moved away the library reads as empty, and the next save starts a new file at
  // version 1.
  EXPECT_EQ(lib.ok("user_template_list", Json::object()), Json::array());
  lib.save(request("B"));
  EXPECT_TRUE(lib.index_text().starts_with("{\n  \"version\": 1,"));

  Json asset_backup = lib.ok("user_library_reset_corrupt_index", {{"library", "assets"}});
  EXPECT_EQ(fs::path(asset_backup.get<std::string>()).parent_path(), asset_index.parent_path());
  EXPECT_EQ(lib.ok("user_asset_list", {{"kind", "logo"}}), Json::array());
  // The number goes between stem and extension. A name that starts with a dot has no extension for
  // std::filesystem, so the whole of .hidden is kept as the stem and .json is added.
  EXPECT_EQ(corrupt_index_backup_path("/a/index.json", 12), fs::path("/a/index.corrupt-12.json"));
  EXPECT_EQ(corrupt_index_backup_path("/a/.hidden", 1), fs::path("/a/.hidden.corrupt-1.json"));
}
