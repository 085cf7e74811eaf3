/*
 * Exports and imports templates as ZIP archives through the app's commands and checks the archive
 * bytes, the library folder and the replies. ArchiveLib gives a test its own library and a granted
 * work folder. Archives come from the exporter itself, from Python's zipfile by way of build_zip,
 * or from the raw writer when headers have to lie. A refusal is usually tested by taking a
 * snapshot of the library, importing the bad archive, comparing code and message, and requiring
 * the same snapshot again. Some tests also call read_template_archive directly, to measure its
 * memory or to run it under a file size limit.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app_fixture.hpp"
#include "archive_test_support.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/path_grants.hpp"
#include "imaging_engine/image.hpp"
#include "child_process.hpp"
#include "peak_memory.hpp"
#include "raw_zip.hpp"
#include "user_library/user_template_archive.hpp"

using namespace nubo;
using nubo::testing_support::read_file;
using nubo::testing_support::run_python;
using nubo::testing_support::run_shell;
using nubo::testing_support::shell_quote;
using nubo::testing_support::TempFolder;
using nubo::testing_support::write_file;

namespace {

// A drawing that the importer accepts, for cases where the SVG itself must not be the reason for a
// refusal.
const char* kSafeSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="red"/></svg>)";

struct ArchiveLib : nubo::testing::TestApp {
  fs::path root = home / "data" / "user-templates";
  fs::path work = home / "work";
  ArchiveLib() : TestApp(false) {
    fs::create_directories(work);
    // Archives are read from and written to this folder, and a path outside a granted folder is
    // refused, as ExportRefusalsLeaveTheOldArchive shows.
    grants().grant_folder(work.string(), true);
  }
  Json error(const std::string& name, Json args) { return error_json(name, std::move(args)); }
  // Writes straight into a template's folder, past the save command, so the exporter can be given
  // files that a save would not have put there.
  void put_file(const std::string& id, const std::string& name, const std::string& bytes) {
    write_file(root / id / name, bytes);
  }
  // Every file below the library root with its bytes.
  std::map<std::string, std::string> snapshot() {
    // Folders are recorded with a marker in place of bytes, so a leftover empty folder changes the
    // snapshot as well. The root must exist, because the iterator throws on a missing folder.
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
      out[e.path().string()] = e.is_regular_file() ? read_file(e.path()) : std::string("<dir>");
    }
    return out;
  }
};

// The template's keys are deliberately out of order and one value is not ASCII, which lets the
// export test see that keys are sorted and text is left unescaped. Members of extra overwrite the
// defaults.
Json page_request(const std::string& name, Json extra = Json::object()) {
  Json r = {{"name", name},
            {"pageMode", "spread"},
            {"widthMm", 210},
            {"heightMm", 297.5},
            {"template", {{"format", "nubo-template"}, {"version", 1}, {"pageMode", "spread"}, {"zeta", "ảnh"}, {"alpha", {3, 1.5}}}}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return r;
}

// Builds a ZIP with Python's zipfile from a JSON list of entries
// {name, data (text) | file (path) | zeros (count), deflate, encrypt, badcrc, folder}.
const char* kBuildZip = R"(
import json, sys, zipfile, struct
out, spec = sys.argv[1], json.loads(open(sys.argv[2]).read())
with zipfile.ZipFile(out, 'w') as z:
    for e in spec:
        if 'file' in e: data = open(e['file'], 'rb').read()
        elif 'zeros' in e: data = b'\0' * e['zeros']
        else: data = e.get('data', '').encode('utf-8')
        info = zipfile.ZipInfo(e['name'], (1980, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED if e.get('deflate') else zipfile.ZIP_STORED
        z.writestr(info, data)
buf = bytearray(open(out, 'rb').read())
with zipfile.ZipFile(out) as z:
    infos = z.infolist()
eocd = buf.rfind(b'PK\x05\x06')
cd = struct.unpack('<I', buf[eocd + 16:eocd + 20])[0]
for i, e in enumerate(spec):
    info = infos[i]
    if e.get('encrypt'):
        for off in (info.header_offset + 6,):
            buf[off] |= 1
        p = cd
        for j in range(i + 1):
            if j == i: buf[p + 8] |= 1
            n, x, c = struct.unpack('<HHH', buf[p + 28:p + 34])
            p += 46 + n + x + c
    if e.get('badcrc'):
        n, x = struct.unpack('<HH', buf[info.header_offset + 26:info.header_offset + 30])
        buf[info.header_offset + 30 + n + x] ^= 0xFF
open(out, 'wb').write(bytes(buf))
)";

// The spec goes through a file next to the archive. The script first writes a normal ZIP and then
// patches its bytes: encrypt sets bit 0 of the flags in both the local header and the directory
// record, and badcrc flips the first byte of the entry's data, so the stored checksum no longer
// matches. The data begins after the 30-byte local header, the name and the extra field.
fs::path build_zip(const fs::path& dir, const std::string& file, const Json& spec) {
  fs::path out = dir / file;
  fs::path spec_path = dir / (file + ".spec.json");
  write_file(spec_path, spec.dump());
  auto r = run_python(kBuildZip, shell_quote(out.string()) + " " + shell_quote(spec_path.string()));
  // A failing script is reported but the path is still returned, so the test goes on and is likely
  // to report a second failure at the import.
  EXPECT_EQ(r.status, 0) << r.output;
  return out;
}

// The defaults agree with kSingleDoc, so a case that overrides one field is refused for that field
// alone.
Json meta_json(Json extra = Json::object()) {
  Json m = {{"format", "nubo-template-archive"}, {"version", 1}, {"name", "Imported"}, {"group", nullptr},
            {"pageMode", "single"}, {"widthMm", 200.0}, {"heightMm", 200.0}, {"previewFile", nullptr}};
  for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
  return m;
}

const Json kSingleDoc = {{"format", "nubo-template"}, {"version", 1}, {"pageMode", "single"}};

}  // namespace

TEST(TemplateArchive, ExportLayoutAndRoundTrip) {
  ArchiveLib lib;
  // The preview is named before it exists; put_file adds it to the template's folder afterwards.
  Json item = lib.ok("user_template_save", {{"request", page_request("Cưới", {{"previewFile", "preview.jpg"}, {"group", "Mùa hè"}})}});
  std::string id = item["id"];
  lib.put_file(id, "preview.jpg", encode_jpeg(Image::blank(8, 6, 3), 80));
  lib.put_file(id, "a.png", encode_png(Image::blank(5, 4, 3)));
  lib.put_file(id, "B.svg", kSafeSvg);
  lib.put_file(id, "Meta.JSON", "{}");  // left out of the archive
  // Hidden files and subfolders are skipped silently, unlike a visible file with a foreign
  // extension, which stops the export.
  lib.put_file(id, ".hidden.png", "x");
  fs::create_directories(lib.root / id / "sub");

  // The extension is accepted in any mix of case, and the file already at this path is to be
  // replaced.
  fs::path archive = lib.work / "Wedding.NUBO-TPL";
  write_file(archive, "old archive");
  Json out = lib.ok("user_template_export_archive", {{"id", id}, {"archivePath", archive.string()}});
  EXPECT_EQ(out["archivePath"], archive.string());
  EXPECT_EQ(out["bytesWritten"], fs::file_size(archive));
  // A name starting with a dot would be a temporary file that the export failed to rename or
  // remove.
  for (auto& e : fs::directory_iterator(lib.work)) EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();

  auto test = run_shell("unzip -t " + shell_quote(archive.string()));
  EXPECT_EQ(test.status, 0) << test.output;
  auto info = run_shell("zipinfo -v " + shell_quote(archive.string()));
  EXPECT_EQ(info.status, 0) << info.output;
  // The fixed date keeps the clock out of the archive's bytes.
  EXPECT_NE(info.output.find("1980 Jan 1 00:00:00"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("(100644 octal)"), std::string::npos);
  // The two JSON files lead and the others follow in byte order, which puts the capital B before
  // a. Text entries are deflated (8), while PNG and JPEG are stored (0) because they are
  // compressed already. The script also serialises both JSON files again and compares the text:
  // meta.json is indented with its keys in a fixed order, and template.json is compact with sorted
  // keys. The width was given as 210 and is written as 210.0.
  std::string check = R"(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = [i.filename for i in z.infolist()]
assert names == ['meta.json', 'template.json', 'B.svg', 'a.png', 'preview.jpg'], names
kinds = {i.filename: i.compress_type for i in z.infolist()}
assert kinds == {'meta.json': 8, 'template.json': 8, 'B.svg': 8, 'a.png': 0, 'preview.jpg': 0}, kinds
for i in z.infolist():
    assert i.date_time == (1980, 1, 1, 0, 0, 0), i.date_time
    assert i.external_attr >> 16 == 0o100644, oct(i.external_attr >> 16)
    assert not i.filename.endswith('/')
assert z.comment == b''
meta = z.read('meta.json').decode('utf-8')
assert meta == json.dumps(json.loads(meta), indent=2, ensure_ascii=False), meta
m = json.loads(meta)
assert list(m) == ['format','version','name','group','pageMode','widthMm','heightMm','previewFile'], list(m)
assert m['format'] == 'nubo-template-archive' and m['version'] == 1 and m['name'] == 'Cưới' and m['group'] == 'Mùa hè'
assert '"widthMm": 210.0' in meta and m['previewFile'] == 'preview.jpg'
doc = z.read('template.json').decode('utf-8')
assert doc == json.dumps(json.loads(doc), separators=(',', ':'), sort_keys=True, ensure_ascii=False), doc
print('ok')
)";
  auto r = run_python(check, shell_quote(archive.string()));
  EXPECT_EQ(r.status, 0) << r.output;

  // Import gives a new template with identical files.
  Json imported = lib.ok("user_template_import_archive", {{"archivePath", archive.string()}});
  std::string nid = imported["id"];
  EXPECT_NE(nid, id);
  EXPECT_EQ(imported["name"], "Cưới");
  EXPECT_EQ(imported["group"], "Mùa hè");
  EXPECT_EQ(imported["widthMm"], 210.0);
  // The preview must point into the new template's folder, so that deleting the original cannot
  // break it.
  EXPECT_EQ(imported["previewPath"], (lib.root / nid / "preview.jpg").string());
  for (const char* f : {"template.json", "preview.jpg", "a.png", "B.svg"}) {
    // Compared byte for byte, which also covers template.json: import has to write it exactly as
    // the save did.
    auto cmp = run_shell("cmp " + shell_quote((lib.root / id / f).string()) + " " + shell_quote((lib.root / nid / f).string()));
    EXPECT_EQ(cmp.status, 0) << f << cmp.output;
  }
  EXPECT_FALSE(fs::exists(lib.root / nid / "Meta.JSON"));
  // Importing again makes another template.
  EXPECT_NE(lib.ok("user_template_import_archive", {{"archivePath", archive.string()}})["id"], nid);
}

TEST(TemplateArchive, ExportRefusalsLeaveTheOldArchive) {
  ArchiveLib lib;
  std::string id = lib.ok("user_template_save", {{"request", page_request("A")}})["id"];
  // This extension is not on the export list. The export refuses as a whole and names the file,
  // since dropping it would give an archive that silently lacks something.
  lib.put_file(id, "notes.txt", "x");
  fs::path archive = lib.work / "a.nubo-tpl";
  write_file(archive, "old");
  Json e = lib.error("user_template_export_archive", {{"id", id}, {"archivePath", archive.string()}});
  EXPECT_EQ(e["code"], "path_rejected");
  EXPECT_EQ(e["message"], "Export file \"notes.txt\" must end in one of [png, jpg, jpeg, webp, svg]");
  EXPECT_EQ(read_file(archive), "old");
  std::size_t count = 0;
  // Adds 1 for each regular file, so the old archive alone gives 1 and a leftover temporary would
  // make it 2.
  for (auto& x : fs::directory_iterator(lib.work)) count += x.is_regular_file();
  EXPECT_EQ(count, 1u);  // no temporary file left

  // A well-formed id that is unknown, a malformed id, a wrong extension and a folder without a
  // grant are each refused with their own reason or code.
  EXPECT_EQ(lib.error("user_template_export_archive", {{"id", "tpl-0-0"}, {"archivePath", archive.string()}})["message"],
            "No template \"tpl-0-0\"");
  EXPECT_EQ(lib.error("user_template_export_archive", {{"id", "a/b"}, {"archivePath", archive.string()}})["message"],
            "Invalid library id \"a/b\"");
  EXPECT_EQ(lib.error("user_template_export_archive", {{"id", id}, {"archivePath", (lib.work / "a.zip").string()}})["code"],
            "path_rejected");
  TempFolder other;
  EXPECT_EQ(lib.error("user_template_export_archive", {{"id", id}, {"archivePath", (other / "x.nubo-tpl").string()}})["code"],
            "path_rejected");
}

TEST(TemplateArchive, HostileArchivesChangeNothing) {
  ArchiveLib lib;
  // Gives the snapshot something to lose: a refused import must neither add to the library nor
  // touch what is there.
  lib.ok("user_template_save", {{"request", page_request("Existing")}});
  const auto before = lib.snapshot();
  // Compared once more after the refusals, so an import that cleaned up by moving its files into
  // this folder would be noticed.
  const std::string trash_before = run_shell("ls -R " + shell_quote((lib.home / "xdg").string())).output;

  std::string png = encode_png(Image::blank(4, 4, 3));
  fs::path png_path = lib.work / "img.png";
  write_file(png_path, png);
  // Brackets this deep would exhaust the stack of a parser that recurses without a limit.
  std::string nest(100000, '[');
  Json meta = {{"name", "meta.json"}, {"data", meta_json().dump()}};
  Json doc = {{"name", "template.json"}, {"data", kSingleDoc.dump()}};
  Json many = Json::array({meta, doc});
  // Two files and 511 folder entries make 513, one more than the 512 that are allowed. Folder
  // entries count although they hold no data.
  for (int i = 0; i < 511; ++i) many.push_back(Json{{"name", fmt::format("d{}/", i)}});

  struct Case {
    std::string label;
    Json spec;
    std::string code;
    std::string message;  // a prefix
  };
  // Some rows depend on their size or spelling. The nested document is 100,000 bytes, below the 1
  // MiB where the ratio check starts, so it reaches the JSON parser, while the 2 MiB of zeros
  // deflate far past 200:1. A.PNG counts as a duplicate of a.png because names are compared
  // without case there, but the preview name must match exactly. The version 1.0 is refused since
  // a whole number is required.
  const std::vector<Case> cases = {
      {"too many", many, "decode_failed", "Template archive has too many entries"},
      {"parent", Json::array({meta, doc, {{"name", "../x.png"}, {"file", png_path.string()}}}), "path_rejected",
       "Invalid export file name \"../x.png\""},
      {"folder file", Json::array({meta, doc, {{"name", "images/a.png"}, {"file", png_path.string()}}}), "path_rejected",
       "Invalid export file name"},
      {"duplicate", Json::array({meta, doc, {{"name", "a.png"}, {"file", png_path.string()}}, {{"name", "A.PNG"}, {"file", png_path.string()}}}),
       "decode_failed", "Duplicate archive entry A.PNG"},
      {"encrypted", Json::array({meta, doc, {{"name", "a.png"}, {"file", png_path.string()}, {"encrypt", true}}}),
       "decode_failed", "Cannot read archive entry 2: "},
      {"bad crc", Json::array({meta, doc, {{"name", "a.png"}, {"file", png_path.string()}, {"badcrc", true}}}),
       "decode_failed", "Cannot read a.png from template archive: "},
      {"bomb", Json::array({meta, doc, {{"name", "bomb.png"}, {"zeros", 2 * 1048576}, {"deflate", true}}}),
       "decode_failed", "Archive entry bomb.png exceeds safe compression ratio"},
      // The image check's refusal names the entry it refused.
      {"svg script", Json::array({meta, doc, {{"name", "x.svg"}, {"data", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>"}}}),
       "invalid_argument", "x.svg: The SVG contains disallowed element <script>; remove it and import again"},
      {"not a picture", Json::array({meta, doc, {{"name", "leaf.png"}, {"data", "GIF89a not a png"}}}), "decode_failed",
       "leaf.png: Unsupported image content (Some(Gif)); use PNG, JPEG, WebP or SVG"},
      {"nesting", Json::array({meta, {{"name", "template.json"}, {"data", nest}, {"deflate", true}}}), "decode_failed",
       "Invalid template.json: "},
      {"no meta", Json::array({doc}), "decode_failed", "Template archive is missing meta.json"},
      {"empty", Json::array(), "decode_failed", "Template archive is missing meta.json"},
      {"no doc", Json::array({meta}), "decode_failed", "Template archive is missing template.json"},
      {"upper meta", Json::array({{{"name", "META.JSON"}, {"data", "{}"}}, meta, doc}), "path_rejected", "Export file \"META.JSON\""},
      {"newer archive", Json::array({{{"name", "meta.json"}, {"data", meta_json({{"version", 2}}).dump()}}, doc}),
       "unsupported_format_version", "Template archive version 2 is newer than this app"},
      {"zero version", Json::array({{{"name", "meta.json"}, {"data", meta_json({{"version", 0}}).dump()}}, doc}),
       "decode_failed", "Template archive version must be positive"},
      {"format", Json::array({{{"name", "meta.json"}, {"data", meta_json({{"format", "zip"}}).dump()}}, doc}),
       "decode_failed", "Not a Nubo template archive"},
      {"mode mismatch", Json::array({{{"name", "meta.json"}, {"data", meta_json({{"pageMode", "spread"}}).dump()}}, doc}),
       "decode_failed", "Template archive pageMode does not match template.json"},
      {"album no spreads", Json::array({{{"name", "meta.json"}, {"data", meta_json({{"pageMode", "album"}}).dump()}},
                                        {{"name", "template.json"}, {"data", R"({"format":"nubo-album-template","version":1,"innerSpreads":[]})"}}}),
       "decode_failed", "Full-album template archive has no inner spreads"},
      {"doc version 1.0", Json::array({meta, {{"name", "template.json"}, {"data", R"({"format":"nubo-template","version":1.0,"pageMode":"single"})"}}}),
       "decode_failed", "template.json is missing a valid version"},
      {"preview case", Json::array({{{"name", "meta.json"}, {"data", meta_json({{"previewFile", "preview.jpg"}}).dump()}}, doc,
                                    {{"name", "Preview.jpg"}, {"data", encode_jpeg(Image::blank(2, 2, 3), 80)}}}),
       "", ""},
      {"svg preview", Json::array({{{"name", "meta.json"}, {"data", meta_json({{"previewFile", "p.svg"}}).dump()}}, doc,
                                   {{"name", "p.svg"}, {"data", kSafeSvg}}}),
       "path_rejected", "Export file \"p.svg\" must end in one of [png, jpg, jpeg, webp]"},
      {"bad name", Json::array({{{"name", "meta.json"}, {"data", meta_json({{"name", "  "}}).dump()}}, doc}),
       "invalid_argument", "Template name must not be empty"},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path archive;
    if (c.label == "preview case") {
      // JPEG bytes are not text: write that one through a file.
      fs::path jpg = lib.work / "p.jpg";
      write_file(jpg, encode_jpeg(Image::blank(2, 2, 3), 80));
      // The replacement has to happen before build_zip, which dumps the spec as JSON and would
      // fail on bytes that are not valid UTF-8.
      Json spec = c.spec;
      spec[2] = {{"name", "Preview.jpg"}, {"file", jpg.string()}};
      archive = build_zip(lib.work, fmt::format("case{}.nubo-tpl", n++), spec);
    } else {
      archive = build_zip(lib.work, fmt::format("case{}.nubo-tpl", n++), c.spec);
    }
    Json e = lib.error("user_template_import_archive", {{"archivePath", archive.string()}});
    if (!c.code.empty()) {
      EXPECT_EQ(e["code"], c.code) << c.label << ": " << e.dump();
    }
    if (!c.message.empty()) {
      EXPECT_TRUE(e["message"].get<std::string>().starts_with(c.message)) << c.label << ": " << e.dump();
    }
    if (c.label == "preview case") {
      EXPECT_EQ(e["message"], "Template archive is missing preview file preview.jpg");
    }
    // Checked after each case, so a change is blamed on the archive that caused it.
    EXPECT_EQ(lib.snapshot(), before) << c.label;
  }
  // Not a ZIP at all.
  write_file(lib.work / "junk.nubo-tpl", "not a zip");
  Json e = lib.error("user_template_import_archive", {{"archivePath", (lib.work / "junk.nubo-tpl").string()}});
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("Not a valid template archive: ")) << e.dump();
  EXPECT_EQ(lib.snapshot(), before);
  EXPECT_EQ(run_shell("ls -R " + shell_quote((lib.home / "xdg").string())).output, trash_before);

  // 512 entries are fine; only the metadata and document here.
  Json five_twelve = many;
  // Dropping the last folder leaves 2 + 510 = 512 entries, exactly the limit.
  five_twelve.erase(five_twelve.size() - 1);
  Json ok = lib.ok("user_template_import_archive",
                   {{"archivePath", build_zip(lib.work, "ok512.nubo-tpl", five_twelve).string()}});
  EXPECT_EQ(ok["name"], "Imported");
  EXPECT_EQ(ok["previewPath"], nullptr);
}

TEST(TemplateArchive, SizeChecks) {
  // The columns are the claimed size, the packed size, the limit and the expected message. The
  // ratio check starts at 1,048,576 bytes, so one byte less passes even when packed into a single
  // byte. Both bounds are inclusive: a ratio of exactly 200 passes, and so does a size equal to
  // the limit. An empty entry passes with packed size and limit both 0.
  const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::string>> cases = {
      {2 * 1048576, 10 * 1024, 1u << 30, "Archive entry e exceeds safe compression ratio"},  // 204:1
      {1048575, 1, 1u << 30, ""},                                                             // below 1 MiB
      {1048576, 5000, 1u << 30, "Archive entry e exceeds safe compression ratio"},           // 209:1
      {2 * 1048576, 2 * 1048576, 1u << 30, ""},                                              // stored
      {1048576 * 200, 1048576, 1u << 30, ""},                                                // exactly 200:1
      {11, 1, 10, "Archive entry e exceeds size limit"},
      {10, 1, 10, ""},
      {1, 1, 0, "Archive entry e exceeds size limit"},
      {0, 0, 0, ""},
  };
  for (const auto& [size, packed, limit, message] : cases) {
    // Stays empty when nothing is thrown, which is what the rows without a message expect.
    std::string got;
    try {
      check_archive_entry_size("e", size, packed, limit);
    } catch (const CommandError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, message) << size << "/" << packed;
  }
}

namespace {

// A PNG header followed by noise: passes the importer's header check and does
// not compress.
std::string png_like(std::size_t size, unsigned seed) {
  std::string png = encode_png(Image::blank(8, 8, 3));
  // The comparison guards the unsigned subtraction, which would wrap to a huge count for a size
  // below that of the real PNG. In that case the result is the PNG alone, longer than asked for.
  return png + nubo::testing_support::noise_bytes(size > png.size() ? size - png.size() : 0, seed);
}

// An archive written by the raw writer from (name, bytes, deflate) entries.
fs::path raw_archive(const fs::path& dir, const std::string& file,
                     const std::vector<nubo::testing_support::RawEntry>& entries) {
  fs::path out = dir / file;
  write_file(out, nubo::testing_support::raw_zip(entries));
  return out;
}

}  // namespace

// A wide template document (200,000 members) is saved, exported and imported
// in linear time: keys are sorted and appended, never searched one by one.
TEST(TemplateArchive, AWideTemplateDocumentMakesTheRoundTrip) {
  ArchiveLib lib;
  Json doc = {{"format", "nubo-template"}, {"version", 1}, {"pageMode", "spread"}};
  Json wide = Json::object();
  // Counts down, so the keys go in far from their final order and the save really has to sort
  // them.
  for (int i = 199999; i >= 0; --i) json_append_member(wide, "k" + std::to_string(i), i);
  doc["wide"] = std::move(wide);
  Json request = page_request("Wide");
  // Replaces the whole document from page_request and does not merge with it.
  request["template"] = doc;
  std::string id = lib.ok("user_template_save", {{"request", request}})["id"];
  fs::path archive = lib.work / "wide.nubo-tpl";
  lib.ok("user_template_export_archive", {{"id", id}, {"archivePath", archive.string()}});
  std::string nid = lib.ok("user_template_import_archive", {{"archivePath", archive.string()}})["id"];
  Json loaded = lib.ok("user_template_load", {{"id", nid}});
  const Json& back = loaded["template"]["wide"];
  ASSERT_EQ(back.size(), 200000u);
  // Sorting is by bytes and not by number, so k0 is followed by k1 and then k10.
  EXPECT_EQ(back.begin().key(), "k0");  // ascending byte order
  EXPECT_EQ(back["k123456"], 123456);
  auto cmp = run_shell("cmp " + shell_quote((lib.root / id / "template.json").string()) + " " +
                       shell_quote((lib.root / nid / "template.json").string()));
  EXPECT_EQ(cmp.status, 0) << cmp.output;
}

// A template document that deflates past the importer's 200:1 is exported
// stored, so its own archive imports again.
TEST(TemplateArchive, ATemplateThatDeflatesTooWellIsExportedStored) {
  ArchiveLib lib;
  Json request = page_request("Repetitive");
  // 3 MiB of one letter is above the 1 MiB where the ratio check starts and deflates at close to
  // 1000:1, so a deflated entry would be refused on import.
  request["template"]["pad"] = std::string(3u << 20, 'x');
  std::string id = lib.ok("user_template_save", {{"request", request}})["id"];
  // The padding sits in an SVG comment: the drawing stays valid, but the file has the same problem
  // as the document.
  lib.put_file(id, "blank.svg", std::string(kSafeSvg) + "<!--" + std::string(2u << 20, ' ') + "-->");
  fs::path archive = lib.work / "rep.nubo-tpl";
  lib.ok("user_template_export_archive", {{"id", id}, {"archivePath", archive.string()}});
  auto kinds = run_python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(' '.join('%s:%d' % (i.filename, i.compress_type) for i in z.infolist()))
)", shell_quote(archive.string()));
  // The choice is made per entry: the small meta.json is still deflated, while the other two,
  // which are text and would normally be deflated too, are stored. The script's testzip call has
  // also checked each entry's checksum.
  EXPECT_EQ(kinds.output, "meta.json:8 template.json:0 blank.svg:0\n");
  Json imported = lib.ok("user_template_import_archive", {{"archivePath", archive.string()}});
  EXPECT_EQ(imported["name"], "Repetitive");
}

// A file entry that claims a small size but inflates past its cap costs no
// more memory than its claim: the read counts what comes after it.
TEST(TemplateArchive, ALyingEntrySizeCostsNoMemory) {
  using namespace nubo::testing_support;
  ArchiveLib lib;
  // Four MiB more than the largest template file allowed, so the inflated data passes the cap
  // whatever the headers say.
  RawEntry bomb = raw_zeros_entry("big.png", kMaxTemplateFileBytes + (4u << 20));
  // Both headers tell the same lie, so comparing them with each other cannot reveal it; the excess
  // shows only while inflating.
  bomb.local.uncompressed = bomb.central.uncompressed = 1000;
  fs::path archive = raw_archive(lib.work, "lie.nubo-tpl",
                                 {raw_entry("meta.json", meta_json().dump(), true),
                                  raw_entry("template.json", kSingleDoc.dump(), true), bomb});
  const auto before = lib.snapshot();
  Json e = lib.error("user_template_import_archive", {{"archivePath", archive.string()}});
  EXPECT_EQ(e["code"], "file_too_large");
  EXPECT_EQ(e["message"], "Archive entry big.png exceeds size limit");
  EXPECT_EQ(lib.snapshot(), before);
  // The body of the command, on this thread (a forked child has no worker threads).
  auto& store = *lib.app->context.state<UserTemplateStore>("store");
  auto grew = peak_memory_growth([&] { read_template_archive(store, archive.string()); });
  // The refusal itself has been checked by now, so a system without the measurement skips nothing
  // but the memory bound.
  if (!grew) GTEST_SKIP() << "this system cannot tell a process's peak memory";
  // The allowance is 16 MiB for the whole call, counted as growth of the peak and not as memory
  // still held at the end.
  EXPECT_LE(*grew, 16u << 20) << (*grew >> 20) << " MiB";
}

// Overlapping records and local names that differ are refused before any
// entry is read.
TEST(TemplateArchive, EntriesThatShareBytesAreRefused) {
  using namespace nubo::testing_support;
  ArchiveLib lib;
  const auto before = lib.snapshot();
  std::string png = png_like(4000, 1);
  std::vector<RawEntry> base = {raw_entry("meta.json", meta_json().dump(), true),
                                raw_entry("template.json", kSingleDoc.dump(), true), raw_entry("a.png", png)};
  std::vector<RawEntry> shared = base;
  for (int i = 0; i < 300; ++i) {
    RawEntry e = raw_entry("copy" + std::to_string(i) + ".png", png);
    // The directory record has its own name but points at entry 2, the a.png of base. The 300
    // records together claim about 1.2 MB in a file that holds those 4000 bytes once, which the
    // sum of the compressed sizes gives away.
    e.central_points_at = 2;
    shared.push_back(e);
  }
  std::vector<RawEntry> renamed = base;
  // The directory still says a.png, so two readers of this archive could disagree about which file
  // they unpacked.
  renamed[2].local.name = "b.png";
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    std::string message;
  } cases[] = {
      {"300 records over one", shared, "Not a valid template archive: the entries' compressed sizes add up to more than the file holds"},
      {"local name differs", renamed, "Cannot read archive entry 2: the local header names another entry than the directory"},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path archive = raw_archive(lib.work, "shared" + std::to_string(n++) + ".nubo-tpl", c.entries);
    Json e = lib.error("user_template_import_archive", {{"archivePath", archive.string()}});
    EXPECT_EQ(e["code"], "decode_failed") << c.what;
    EXPECT_EQ(e["message"], c.message) << c.what;
    EXPECT_EQ(lib.snapshot(), before) << c.what;
  }
}

// An import whose file cannot be stored (here: the file size limit of the
// process) lists nothing and leaves no staging folder.
TEST(TemplateArchive, AFailedFileWriteLeavesNoTemplateAndNoTemporary) {
  using namespace nubo::testing_support;
  ArchiveLib lib;
  lib.ok("user_template_save", {{"request", page_request("Existing")}});
  const auto before = lib.snapshot();
  // a.png fits under the 1 MiB limit set below and b.png, at 3 MiB, does not. The failure can
  // therefore come after a file has been stored, which is when a staging folder would be left
  // over.
  fs::path archive = raw_archive(lib.work, "big.nubo-tpl",
                                 {raw_entry("meta.json", meta_json().dump(), true),
                                  raw_entry("template.json", kSingleDoc.dump(), true),
                                  raw_entry("a.png", png_like(1000, 1)), raw_entry("b.png", png_like(3u << 20, 2)),
                                  raw_entry("c.png", png_like(1000, 3))});
  // The body of the command, on the child's one thread.
  auto answer = run_in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit applies to the child process alone, so the test's own writes stay unaffected.
    // Going over it normally ends the process with SIGXFSZ; with that signal ignored, the write
    // fails with an error instead, whose text is "File too large".
    struct rlimit limit {1u << 20, 1u << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      read_template_archive(*lib.app->context.state<UserTemplateStore>("store"), archive.string());
    } catch (const CommandError& e) {
      // The outcome goes back to the parent as text, because an exception cannot cross from one
      // process to another.
      return "error " + std::string(error_code_text(e.code())) + " " + e.message();
    }
    return std::string("ok");
  });
  // Stops here when the child gave no answer, before the result is dereferenced.
  ASSERT_TRUE(answer);
  const std::string& got = *answer;
  EXPECT_EQ(got.rfind("error io Cannot write ", 0), 0u) << got;
  EXPECT_NE(got.find("File too large"), std::string::npos) << got;
  EXPECT_EQ(lib.snapshot(), before);
  // The one template is the one saved at the start; the failed import is not listed.
  EXPECT_EQ(lib.ok("user_template_list", Json::object()).size(), 1u);
}

// The start of the program sweeps what dead processes left in the template
// library: staging folders and temporary files; a live process's stay.
TEST(TemplateArchive, TheStartSweepsTemporariesOfProcessesThatAreGone) {
  nubo::testing::TempDir home;
  fs::path root = home / "data" / "user-templates";
  const std::string gone = "4294967294";  // no process can have this id
  // The number after the last dot before the hyphen is the process id that decides a temporary's
  // fate. The cases cover a staging folder, a temporary inside it, one beside the index and one
  // inside a finished template.
  write_file(root / (".template." + gone + "-3.tmp") / "a.png", "half an import");
  write_file(root / (".template." + gone + "-3.tmp") / ".b.png.4294967294-9.tmp", "x");
  write_file(root / (".index.json." + gone + "-1.tmp"), "x");
  write_file(root / "tpl-1-0" / (".a.png." + gone + "-2.tmp"), "x");
  write_file(root / "tpl-1-0" / "a.png", "kept");
  // Process 1 exists for as long as the system runs, so it stands in for a live owner.
  write_file(root / "tpl-1-0" / ".a.png.1-2.tmp", "process 1 still runs");
  write_file(root / ".template.1-4.tmp" / "a.png", "process 1 still runs");
  ::setenv("XDG_DATA_HOME", (home / "xdg").c_str(), 1);
  SetupOptions o;
  o.cache_dir = home / "cache";
  o.data_dir = home / "data";
  // The folder is read right after build_core_app returns, so the sweep has to be part of the
  // start itself and not left to a thread.
  o.start_background_threads = false;
  auto app = build_core_app(o);
  std::set<std::string> left;
  for (auto& e : fs::recursive_directory_iterator(root)) left.insert(fs::relative(e.path(), root).string());
  // Of the temporaries, both that belong to process 1 remain, and the finished a.png is untouched.
  // The staging folder of the dead process is gone together with its contents.
  EXPECT_EQ(left, (std::set<std::string>{"tpl-1-0", "tpl-1-0/a.png", "tpl-1-0/.a.png.1-2.tmp", ".template.1-4.tmp",
                                         ".template.1-4.tmp/a.png"}));
}

namespace {

// The text of a template whose layer lists hold `layers[i]` layers each: one
// list for a page, one per inner spread for a full album. Each layer is
// about 150 bytes and differs from the others, as a real one does.
std::string template_text(const std::vector<std::size_t>& layers, bool album) {
  auto list = [](std::size_t n, std::size_t part) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) {
      if (i) s += ',';
      // The multiplier is odd, so modulo 2 to the power 24 no two layers of a list below that
      // length share a fill. The different colours and positions keep the text from deflating as
      // well as plain repetition would. Doubled braces are how fmt writes a single one.
      s += fmt::format(R"({{"id":"p{}-n{}","type":"shape","name":"Layer {}","fill":"#{:06x}",)"
                       R"("transform":{{"x":{},"y":{},"width":{},"height":{},"rotation":0}}}})",
                       part, i, i, (i * 2654435761u) & 0xFFFFFF, i % 997, i % 991, 10 + i % 89, 10 + i % 83);
    }
    return s + "]";
  };
  // A page uses the first count alone, and at throws if the list is empty.
  if (!album) return R"({"format":"nubo-template","version":1,"pageMode":"single","nodes":)" + list(layers.at(0), 0) + "}";
  std::string inner;
  for (std::size_t p = 0; p < layers.size(); ++p) {
    if (p) inner += ',';
    // The number of the spread is part of the layer ids, so p0-n0 and p1-n0 stay distinct across
    // the album.
    inner += R"({"format":"nubo-template","version":1,"pageMode":"spread","nodes":)" + list(layers[p], p) + "}";
  }
  return R"({"format":"nubo-album-template","version":1,"innerSpreads":[)" + inner + "]}";
}

}  // namespace

// What an archive's template may hold is bounded by what a page can use, and
// its size by the smallest page; the refusals leave the library as it was.
TEST(TemplateArchive, TemplatesPastWhatAPageCanUseAreRefused) {
  using namespace nubo::testing_support;
  ArchiveLib lib;
  lib.ok("user_template_save", {{"request", page_request("Existing")}});
  const std::string album_meta = meta_json({{"pageMode", "album"}}).dump();
  struct Case {
    const char* what;
    std::string meta;
    std::string doc;
    bool doc_first;  // template.json before meta.json: read without knowing the page mode
    // The limit of 2000 applies to each page or spread and the one of 20000 to the whole album: 11
    // spreads of 1900 layers are each within bounds but add up to 20,900. The 5e-324 is the
    // smallest positive double, so a check for "greater than zero" would let it pass. Exactly 0.1
    // mm is accepted.
    std::string code, message;  // empty: imported
  } cases[] = {
      {"2000 layers", meta_json().dump(), template_text({2000}, false), false, "", ""},
      {"2001 layers", meta_json().dump(), template_text({2001}, false), false, "file_too_large",
       "Template holds more than 2000 layers in one page or spread"},
      {"2001 layers, document first", meta_json().dump(), template_text({2001}, false), true, "file_too_large",
       "Template holds more than 2000 layers in one page or spread"},
      {"album spread over", album_meta, template_text({5, 2001}, true), false, "file_too_large",
       "Template holds more than 2000 layers in one page or spread"},
      {"album over in all", album_meta, template_text(std::vector<std::size_t>(11, 1900), true), true,
       "file_too_large", "Template holds more than 20000 layers in all"},
      {"width below the smallest page", meta_json({{"widthMm", 5e-324}}).dump(), kSingleDoc.dump(), false,
       "invalid_argument", "widthMm must be between 0.1 and 5080 mm"},
      {"height below the smallest page", meta_json({{"heightMm", 0.05}}).dump(), kSingleDoc.dump(), false,
       "invalid_argument", "heightMm must be between 0.1 and 5080 mm"},
      {"the smallest page", meta_json({{"widthMm", 0.1}, {"heightMm", 0.1}}).dump(), kSingleDoc.dump(), false, "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    RawEntry meta = raw_entry("meta.json", c.meta, true);
    RawEntry doc = raw_entry("template.json", c.doc, true);
    // The order of the entries is the order in which they are met, so with the document first the
    // layer limits must hold before the page mode is known.
    fs::path archive = raw_archive(lib.work, fmt::format("bound{}.nubo-tpl", n++),
                                   c.doc_first ? std::vector<RawEntry>{doc, meta} : std::vector<RawEntry>{meta, doc});
    if (c.code.empty()) {
      EXPECT_EQ(lib.ok("user_template_import_archive", {{"archivePath", archive.string()}})["name"], "Imported") << c.what;
      continue;
    }
    // Taken anew for each refused case, because the accepted ones before it have added templates.
    const auto before = lib.snapshot();
    Json e = lib.error("user_template_import_archive", {{"archivePath", archive.string()}});
    EXPECT_EQ(e["code"], c.code) << c.what;
    EXPECT_EQ(e["message"], c.message) << c.what;
    EXPECT_EQ(lib.snapshot(), before) << c.what;
  }
}

// A small archive whose template.json holds 400,000 layers (55 MB) is refused
// as soon as its layers are counted past a page's: nothing of the document is
// built, so it costs about the text itself.
TEST(TemplateArchive, ARunawayTemplateIsRefusedBeforeItIsBuilt) {
  using namespace nubo::testing_support;
  ArchiveLib lib;
  const std::string text = template_text({400'000}, false);
  // Guards the test's own premise: with a much smaller text the memory bound below would prove
  // little.
  ASSERT_GT(text.size(), 50u << 20);
  fs::path archive = raw_archive(lib.work, "runaway.nubo-tpl",
                                 {raw_entry("meta.json", meta_json().dump(), true), raw_entry("template.json", text, true)});
  // The archive is small but its ratio stays far below 200:1, so the ratio check lets it through
  // and the layer count has to stop it.
  ASSERT_LT(fs::file_size(archive), 8u << 20);
  const auto before = lib.snapshot();
  Json e = lib.error("user_template_import_archive", {{"archivePath", archive.string()}});
  EXPECT_EQ(e["code"], "file_too_large");
  EXPECT_EQ(e["message"], "Template holds more than 2000 layers in one page or spread");
  EXPECT_EQ(lib.snapshot(), before);
  auto& store = *lib.app->context.state<UserTemplateStore>("store");
  // Runs the same import again without the command around it, so that the growth belongs to the
  // archive reader.
  auto grew = peak_memory_growth([&] { read_template_archive(store, archive.string()); });
  if (!grew) GTEST_SKIP() << "this system cannot tell a process's peak memory";
  // The inflated text and the reader's buffers; building it took over a gigabyte.
  EXPECT_LE(*grew, 2 * text.size()) << (*grew >> 20) << " MiB";
}
