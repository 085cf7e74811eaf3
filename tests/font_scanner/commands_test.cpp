/*
 * The tests here drive the font commands in two ways: in process through TestApp, where reply
 * bodies and error texts are compared directly, and as the built nubo-cmd program, started in a
 * temporary home and watched from outside with jq, find, strace and time. The command-line tests
 * depend on their order, because every run is a new process and what one scan learns reaches the
 * next only through files below that home. Small helpers turn program output into JSON, lines or
 * opened paths before anything is compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "app_fixture.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "font_fixtures.hpp"
#include "font_scanner/font_analysis.hpp"

using namespace nubo;
using namespace nubo::testing;
namespace fs = std::filesystem;

namespace {

// Joins code and message into one string, such as "decode_failed: ...", so that a single
// comparison checks both. A body that is not strict JSON comes back unchanged and shows up whole
// in the failed comparison.
std::string message_of(const std::string& error_body) {
  auto j = parse_json_strict(error_body);
  return j ? j->value("code", std::string()) + ": " + j->value("message", std::string()) : error_body;
}

// The list starts as a JSON array, so an empty vector gives {"paths":[]} and not null. The empty
// import request depends on that.
Json paths_arg(const std::vector<fs::path>& paths) {
  Json list = Json::array();
  for (const auto& p : paths) list.push_back(p.string());
  return Json{{"paths", list}};
}

// ----- the real program from the command line, over the machine's own fonts -----

struct CommandLine {
  // Shared by all runs of one CommandLine: the index and the imported fonts written by one process
  // are there for the next. Another CommandLine starts from nothing.
  TempDir home;
  fs::path cache() const { return home / "cache" / "com.nubo.album"; }
  fs::path data() const { return home / "data" / "com.nubo.album"; }
  // This folder lies directly in the data home, beside the app's own data folder. Fonts placed
  // here are answered with the source "user", imported ones with "custom".
  fs::path user_fonts() const { return home / "data" / "fonts"; }
  std::string nubo_cmd() const { return std::string(NUBO_BIN_DIR) + "/nubo-cmd"; }

  // HOME and both XDG variables point below the temporary home, which is what lets the tests find
  // the index and the imported copies at the paths above.
  ToolOutput run(const std::string& program, std::vector<std::string> args) const {
    ToolCommand cmd{program, std::move(args)};
    cmd.env = std::map<std::string, std::string>{{"HOME", home.path().string()},
                                                 {"XDG_CACHE_HOME", (home / "cache").string()},
                                                 {"XDG_DATA_HOME", (home / "data").string()},
                                                 {"PATH", "/usr/bin:/bin"}};
    return run_tool_with_timeout(cmd, 300, program);
  }
  // Keeps standard output alone and drops the exit status, so a refused command is recognised by
  // its "error: " line.
  std::string cmd(std::vector<std::string> args) const { return run(nubo_cmd(), std::move(args)).stdout_bytes; }
};

// "result: <json>" (the first line) -> the JSON.
Json result_of(const std::string& output) {
  // Without a line break find gives npos, and substr then takes the whole output as the first
  // line.
  std::string line = output.substr(0, output.find('\n'));
  EXPECT_EQ(line.rfind("result: ", 0), 0u) << line.substr(0, 300);
  // The prefix "result: " is 8 characters long, so the JSON begins at index 8. A shorter line or
  // unreadable JSON gives null; the EXPECT above does not stop the test, so callers check the size
  // or type before they index.
  return line.size() > 8 ? parse_json_strict(line.substr(8)).value_or(Json()) : Json();
}

// A final line break adds no empty entry: "a\nb\n" gives two lines and an empty text gives none.
// The counts taken from find and from script output rely on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The font files a trace shows opened.
std::vector<std::string> opened_fonts(const std::string& trace) {
  // Failed opens are collected too, because the result of the call is not looked at. An empty list
  // therefore means that no font file was even tried.
  std::vector<std::string> out;
  for (const auto& line : lines_of(trace)) {
    auto q = line.find('"');
    // Trace lines without a quoted path, such as the exit notes of a process, name no file.
    if (q == std::string::npos) continue;
    // The path is the text between the first two quotes. In openat(AT_FDCWD, "/a.ttf", ...) the
    // quotes are at 17 and 24, so 24 - 17 - 1 = 6 characters are taken from index 18.
    std::string path = line.substr(q + 1, line.find('"', q + 1) - q - 1);
    if (has_allowed_extension(path, {"ttf", "otf", "ttc", "otc"})) out.push_back(path);
  }
  return out;
}

// The pointer leads into the list that was passed in, so that list must stay alive and unchanged
// while it is used. The first match wins, and callers must test for nullptr.
const Json* find_face(const Json& list, const std::string& family, const std::string& style) {
  for (const auto& f : list) {
    if (f["family"] == family && f["style"] == style) return &f;
  }
  return nullptr;
}

}  // namespace

TEST(FontLibraryCommands, ImportCopiesNamesAndServesAtOnce) {
  TestApp app;
  TempDir src;
  // Three different fonts share the stem MyFont and lie in separate folders, so their copies
  // compete for one name in the library. The upper-case extension shows that copies get a
  // lower-case one.
  fs::copy_file(fixture("basic.ttf"), src / "MyFont.TTF");
  fs::create_directories(src / "other");
  fs::copy_file(fixture("basic-bold.ttf"), src / "other" / "MyFont.TTF");
  fs::create_directories(src / "third");
  fs::copy_file(fixture("viet-full.ttf"), src / "third" / "MyFont.ttf");
  fs::copy_file(fixture("hidden-family.ttf"), src / "ui.otf");
  // Must come before the first import, since files that were not granted are refused.
  app.grants().grant_folder(src.path().string(), false);
  fs::path fonts = app.app->dirs.data_dir / "fonts";

  Json first = app.ok("font_import_files", paths_arg({src / "MyFont.TTF"}));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["filePath"], (fonts / "MyFont.ttf").string());  // the stem keeps its case
  EXPECT_EQ(first[0]["source"], "custom");
  EXPECT_EQ(first[0]["family"], "Fixture Sans");
  // Pins the number of fields in a face record. A field added to or removed from the answer needs
  // a change here and in the scan tests.
  EXPECT_EQ(first[0].size(), 13u);
  // The same file again, twice in one request: the first copy is reused.
  Json again = app.ok("font_import_files", paths_arg({src / "MyFont.TTF", src / "MyFont.TTF"}));
  EXPECT_EQ(again[0]["filePath"], first[0]["filePath"]);
  EXPECT_EQ(again[1]["filePath"], first[0]["filePath"]);
  // Other content under the same name gets the next free number.
  Json other = app.ok("font_import_files", paths_arg({src / "other" / "MyFont.TTF", src / "third" / "MyFont.ttf"}));
  EXPECT_EQ(other[0]["filePath"], (fonts / "MyFont 2.ttf").string());
  // "MyFont 2.ttf" was taken by the file just before it in the same request, so the search for a
  // free number has to see copies made moments ago.
  EXPECT_EQ(other[1]["filePath"], (fonts / "MyFont 3.ttf").string());
  EXPECT_EQ(read_file(fonts / "MyFont 2.ttf"), read_file(src / "other" / "MyFont.TTF"));
  EXPECT_EQ(sha256_hex(read_file(fonts / "MyFont.ttf")), sha256_hex(read_file(src / "MyFont.TTF")));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fonts)) names.push_back(e.path().filename().string());
  // A folder is listed in no fixed order. After sorting, "MyFont 2.ttf" stands before "MyFont.ttf"
  // because a space sorts before a dot.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MyFont 2.ttf", "MyFont 3.ttf", "MyFont.ttf"}));  // no temporaries left

  // A folder or a link under a name is never written through or replaced.
  fs::copy_file(fixture("basic.ttf"), src / "Other.ttf");
  // The folder takes the plain name and the link takes number 2. The link leads to the very bytes
  // being imported, so a comparison that followed it would wrongly reuse it as an existing copy;
  // the import has to go on to number 3.
  fs::create_directory(fonts / "Other.ttf");
  fs::create_symlink(src / "Other.ttf", fonts / "Other 2.ttf");
  EXPECT_EQ(app.ok("font_import_files", paths_arg({src / "Other.ttf"}))[0]["filePath"],
            (fonts / "Other 3.ttf").string());
  // is_symlink looks at the entry itself and not at its target, so this fails if the link was
  // replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(fonts / "Other 2.ttf"));

  // An imported face is readable without a scan; hidden families are answered too.
  Reply bytes = app.call("read_font_file", {{"path", (fonts / "MyFont 2.ttf").string()}});
  // The test stops here for any other kind of reply, and the body is printed because it then holds
  // the error text.
  ASSERT_EQ(bytes.kind, Reply::Kind::Binary) << bytes.body;
  EXPECT_EQ(bytes.body, read_file(src / "other" / "MyFont.TTF"));
  Json hidden = app.ok("font_import_files", paths_arg({src / "ui.otf"}));
  EXPECT_EQ(hidden[0]["family"], ".Hidden UI");
  EXPECT_EQ(hidden[0]["filePath"], (fonts / "ui.otf").string());

  // A library font that grew past the cap since is refused before it is read.
  fs::resize_file(fonts / "ui.otf", 67'108'865);
  EXPECT_EQ(message_of(app.error("read_font_file", {{"path", (fonts / "ui.otf").string()}})),
            "invalid_argument: Font file is larger than 64 MB");
}

// All refusals run against one app, so the check for an empty fonts folder at the end covers every
// case together.
TEST(FontLibraryCommands, ImportRefusalsCopyNothing) {
  TestApp app;
  TempDir src;
  fs::copy_file(fixture("basic.ttf"), src / "a.ttf");
  fs::copy_file(fixture("basic-bold.ttf"), src / "b.ttf");
  write_file(src / "c.ttf", "no font here");
  // The stem is three spaces, which leaves no name for the copy although the font itself is good.
  fs::copy_file(fixture("basic.ttf"), src / "   .ttf");
  fs::copy_file(fixture("basic.ttf"), src / ".secret.ttf");
  fs::copy_file(fixture("basic.ttf"), src / "big.ttf");
  fs::resize_file(src / "big.ttf", 67'108'865);
  // A second folder that is never granted; its font is valid, so the missing grant is the one
  // reason for its refusal.
  TempDir ungranted;
  fs::copy_file(fixture("basic.ttf"), ungranted / "u.ttf");
  app.grants().grant_folder(src.path().string(), false);
  // Repeated 501 times below, so that the count is the only thing wrong with that request.
  std::string a = (src / "a.ttf").string();

  const std::pair<Json, std::string> cases[] = {
      {paths_arg({}), "invalid_argument: paths must contain 1-500 font files"},
      {Json{{"paths", std::vector<std::string>(501, a)}}, "invalid_argument: paths must contain 1-500 font files"},
      {[&] {  // with too many paths, a bad path is reported first
         std::vector<std::string> many(501, a);
         many[300] = "fonts/x.ttf";
         return Json{{"paths", many}};
       }(),
       "path_rejected: Path must be absolute: fonts/x.ttf"},
      {paths_arg({ungranted / "u.ttf"}), "path_rejected: Path has not been granted by the user: " +
                                             (ungranted / "u.ttf").string()},
      {paths_arg({src / ".secret.ttf"}),
       "path_rejected: Reading files from a hidden folder or file is not allowed: " + (src / ".secret.ttf").string()},
      {paths_arg({src / "a.ttf", src / "b.ttf", src / "c.ttf"}),
       "decode_failed: " + (src / "c.ttf").string() + " is not a usable font: Not a readable font file"},
      {paths_arg({src / "big.ttf"}), "invalid_argument: " + (src / "big.ttf").string() + " is larger than 64 MB"},
      {paths_arg({src / "   .ttf"}), "invalid_argument: Name must not be empty"},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(message_of(app.error("font_import_files", args)), expected);
  }
  // In one request two good fonts stand before the broken c.ttf. The empty folder shows that they
  // leave no copy behind when a later file fails. is_empty throws when the folder is missing, so
  // the folder itself must exist.
  EXPECT_TRUE(fs::is_empty(app.app->dirs.data_dir / "fonts"));
  // The argument has the wrong type here, a string for a list, so the kind of the reply is checked
  // and not a code with a message.
  EXPECT_EQ(app.call("font_import_files", {{"paths", "a.ttf"}}).kind, Reply::Kind::Rejected);
}

TEST(FontLibraryCommands, ReadAndScanArgumentRefusals) {
  TestApp app;
  TempDir t;
  // Used twice: as a file with a font extension outside the library, and as an extra folder that
  // is no folder.
  write_file(t / "file.ttf", "x");
  fs::create_directories(t / "fonts");
  const std::pair<std::string, std::string> reads[] = {
      {"fonts/x.ttf", "path_rejected: Path must be absolute: fonts/x.ttf"},
      {"/tmp/x.woff", "path_rejected: File must have one of the extensions [ttf, otf, ttc, otc]: /tmp/x.woff"},
      // A system font before any scan, and a font file outside the library.
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
       "path_rejected: /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf is not in the font library; scan or import "
       "it first"},
      {(t / "file.ttf").string(),
       "path_rejected: " + (t / "file.ttf").string() + " is not in the font library; scan or import it first"},
  };
  for (const auto& [path, expected] : reads) {
    EXPECT_EQ(message_of(app.error("read_font_file", {{"path", path}})), expected);
  }

  app.grants().grant_folder("/usr/share/fonts", false);
  // The temporary folder is never granted, yet its file.ttf is answered with "Not a folder", so
  // that check comes before the one for grants. The blank entry in front of it draws no error of
  // its own.
  const std::pair<Json, std::string> scans[] = {
      {Json::array({"  ", (t / "file.ttf").string()}), "path_rejected: Not a folder: " + (t / "file.ttf").string()},
      {Json::array({(t / "fonts").string()}),
       "path_rejected: Path has not been granted by the user: " + (t / "fonts").string()},
      // Granted, but a system location all the same.
      {Json::array({"/usr/share/fonts"}),
       "path_rejected: Reading files from a system location is not allowed: /usr/share/fonts"},
      {Json::array({"relative/fonts"}), "path_rejected: Path must be absolute: relative/fonts"},
  };
  for (const auto& [dirs, expected] : scans) {
    EXPECT_EQ(message_of(app.error("scan_system_and_custom_fonts", {{"extraDirs", dirs}})), expected);
  }
  EXPECT_EQ(app.call("scan_system_and_custom_fonts", {{"extraDirs", "/x"}}).kind, Reply::Kind::Rejected);
  EXPECT_EQ(app.call("read_font_file", Json::object()).kind, Reply::Kind::Rejected);
}

// The acceptance run: fonts-dejavu-core through nubo-cmd, checked with fontTools,
// jq, sha256sum, find and strace.
TEST(FontCommandLine, DebianFontsScannedCachedReadAndShadowed) {
  // All steps below share this home and build on each other: the refusal needs a home without an
  // index, the warm scans need the index of the cold one, and the import comes last because it
  // changes which DejaVu Sans is answered.
  CommandLine cl;
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  ASSERT_TRUE(fs::exists(dejavu));
  // A user font: a copy of DejaVu Serif in the user's font folder.
  fs::create_directories(cl.user_fonts());
  // The copy keeps the family and style names inside the font, so it competes with the installed
  // DejaVu Serif whatever its file is called.
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", cl.user_fonts() / "MySerif.ttf");

  // Refused before a scan.
  EXPECT_EQ(cl.cmd({"read_font_file", Json{{"path", dejavu}}.dump()}),
            "error: {\"code\":\"path_rejected\",\"message\":\"" + dejavu +
                " is not in the font library; scan or import it first\"}\n");

  // A null extraDirs counts like a missing one: the later scans pass {} and must give the same
  // bytes.
  std::string cold_out = cl.cmd({"scan_system_and_custom_fonts", "{\"extraDirs\":null}"});
  Json cold = result_of(cold_out);
  ASSERT_TRUE(cold.is_array());
  // Faces that support Vietnamese are sorted to the front, so the first entry is enough to see the
  // order.
  EXPECT_TRUE(cold[0]["supportsVietnamese"].get<bool>());

  // jq reads the compact index; it holds every font file below the folders.
  fs::path index = cl.cache() / "font-index.json";
  // The comma in the filter makes jq print two results on two lines, first the version and then
  // the number of files.
  auto jq = cl.run("jq", {"-c", ".version, (.files|length)", index.string()});
  // The options repeat the rules of the walk: four levels deep, regular files, no hidden names,
  // and fewer than 67,108,865 bytes, which still admits exactly 64 MB. A file that cannot be
  // analysed would be counted here but be absent from the index, so the comparison expects every
  // installed font to be readable.
  auto found = cl.run("find", {"/usr/share/fonts", "/usr/local/share/fonts", cl.user_fonts().string(), "-maxdepth",
                               "4", "-type", "f", "(", "-iname", "*.ttf", "-o", "-iname", "*.otf", "-o", "-iname",
                               "*.ttc", "-o", "-iname", "*.otc", ")", "-size", "-67108865c", "!", "-name", ".*"});
  EXPECT_EQ(jq.stdout_bytes, "1\n" + std::to_string(lines_of(found.stdout_bytes).size()) + "\n") << jq.stderr_bytes;
  EXPECT_EQ(read_file(index).find('\n'), std::string::npos);

  // Every field of every fonts-dejavu-core face equals the fontTools reading, in the index and in the answer.
  auto files = package_fonts("fonts-dejavu-core");
  // With an empty list the loops below would check nothing and still pass.
  ASSERT_FALSE(files.empty());
  Json oracle = oracle_faces(files);
  // jq walks the paths in the order given, so faces[i] belongs to files[i]. A path missing from
  // the index gives null in its place and does not shift the others.
  auto indexed = cl.run("jq", {"-c", "[.files[$f[]].faces]", "--argjson", "f", Json(files).dump(), index.string()});
  Json faces = parse_json_strict(indexed.stdout_bytes).value_or(Json());
  ASSERT_EQ(faces.size(), files.size()) << indexed.stderr_bytes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Records in the index hold neither filePath nor source. Those two are added to the expected
    // record below, before it is compared with the answer.
    EXPECT_EQ(faces[i], oracle[files[i]]) << files[i];
    for (const auto& face : oracle[files[i]]) {
      const Json* answered = find_face(cold, face["family"], face["style"]);
      ASSERT_NE(answered, nullptr) << files[i];
      Json expected = face;
      // The user's copy wins over the installed DejaVu Serif. Only the path and source differ,
      // since both files hold the same bytes.
      bool shadowed = files[i] == "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
      expected["filePath"] = shadowed ? (cl.user_fonts() / "MySerif.ttf").string() : files[i];
      expected["source"] = shadowed ? "user" : "system";
      EXPECT_EQ(*answered, expected);
    }
  }

  // A warm scan opens no font file and answers the same bytes; a touched file is the one file read.
  fs::path trace = cl.home / "trace.txt";
  // The trace goes to a file of its own, so standard output stays that of nubo-cmd and can be
  // compared with the cold run. The -f option also follows child processes and threads.
  auto traced = cl.run("strace", {"-f", "-e", "trace=open,openat", "-o", trace.string(), cl.nubo_cmd(),
                                  "scan_system_and_custom_fonts", "{}"});
  EXPECT_EQ(traced.stdout_bytes, cold_out);
  EXPECT_EQ(opened_fonts(read_file(trace)), std::vector<std::string>{});
  // Changes the time but not the content or size, so the time alone must cause the file to be read
  // again.
  cl.run("touch", {"-d", "2001-02-03 04:05:06", (cl.user_fonts() / "MySerif.ttf").string()});
  traced = cl.run("strace", {"-f", "-e", "trace=open,openat", "-o", trace.string(), cl.nubo_cmd(),
                             "scan_system_and_custom_fonts", "{}"});
  EXPECT_EQ(opened_fonts(read_file(trace)), std::vector<std::string>{(cl.user_fonts() / "MySerif.ttf").string()});

  // After the scan (in another process) the bytes are served; nubo-cmd shows their SHA-256.
  Json read = result_of(cl.cmd({"read_font_file", Json{{"path", dejavu}}.dump()}));
  // sha256sum prints 64 hex digits and then the file name; only the digits are kept.
  std::string sum = cl.run("sha256sum", {dejavu}).stdout_bytes.substr(0, 64);
  EXPECT_EQ(read["sha256"], sum);
  EXPECT_EQ(read["binaryBytes"], fs::file_size(dejavu));

  // An imported copy hides the system face; an extra folder's fonts come as "extra".
  TempDir src;
  fs::copy_file(dejavu, src / "DejaVuSans.ttf");
  fs::copy_file(fixture("basic.ttf"), src / "basic.ttf");
  // One command per line, answered by one line each. The import has to come first so that the scan
  // after it finds the copy. The second folder scan names a granted system location and is still
  // refused.
  write_file(src.path() / "script.jsonl",
             Json{{"command", "font_import_files"}, {"args", paths_arg({src / "DejaVuSans.ttf"})}}.dump() + "\n" +
                 Json{{"command", "scan_system_and_custom_fonts"},
                      {"args", {{"extraDirs", Json::array({" ", src.path().string()})}}}}
                     .dump() +
                 "\n" + Json{{"command", "scan_system_and_custom_fonts"}, {"args", {{"extraDirs", {"/usr/share"}}}}}.dump() +
                 "\n");
  auto lines = lines_of(cl.cmd({"--grant", src.path().string(), "--grant", "/usr/share", "--script",
                                (src / "script.jsonl").string()}));
  ASSERT_EQ(lines.size(), 3u);
  Json imported = result_of(lines[0]);
  std::string copy = (cl.data() / "fonts" / "DejaVuSans.ttf").string();
  EXPECT_EQ(imported[0]["filePath"], copy);
  Json merged = result_of(lines[1]);
  // Three files now carry this face: the installed one, the one in the extra folder and the
  // imported copy. Only the imported one may remain.
  std::size_t count = std::count_if(merged.begin(), merged.end(), [](const Json& f) {
    return f["family"] == "DejaVu Sans" && f["style"] == "Book";
  });
  EXPECT_EQ(count, 1u);
  const Json* sans = find_face(merged, "DejaVu Sans", "Book");
  ASSERT_NE(sans, nullptr);
  EXPECT_EQ((*sans)["filePath"], copy);
  EXPECT_EQ((*sans)["source"], "custom");
  const Json* extra = find_face(merged, "Fixture Sans", "Regular");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ((*extra)["source"], "extra");
  EXPECT_EQ((*extra)["filePath"], (src / "basic.ttf").string());
  EXPECT_EQ(lines[2], "error: {\"code\":\"path_rejected\",\"message\":\"Reading files from a system location is not "
                      "allowed: /usr/share\"}");
}

namespace {

// A nubo-cmd run under /usr/bin/time -v: its output, processor time (user and system, so the
// machine's load does not count) and peak memory.
struct Measured {
  std::string out;
  double seconds = 0;
  // Zero means that no figure was found in the report.
  std::uint64_t peak_kb = 0;
};

// The time program writes its report to standard error, so standard output still holds just what
// nubo-cmd printed.
Measured measured(const CommandLine& cl, std::vector<std::string> args) {
  args.insert(args.begin(), {"-v", cl.nubo_cmd()});
  ToolOutput run = cl.run("/usr/bin/time", std::move(args));
  Measured m{run.stdout_bytes};
  for (const auto& line : lines_of(run.stderr_bytes)) {
    // The figure follows the last space: "User time (seconds): 0.42" gives "0.42".
    std::string value = line.substr(line.rfind(' ') + 1);
    if (line.find("User time (seconds)") != std::string::npos || line.find("System time (seconds)") != std::string::npos) {
      // User and system time stand on separate lines and are added: 0.42 and 0.08 give 0.50.
      m.seconds += std::stod(value);
    } else if (line.find("Maximum resident set size") != std::string::npos) {
      m.peak_kb = std::stoull(value);
    }
  }
  // A missing report would leave both figures at zero, and the upper limits of the callers would
  // then pass without having measured anything.
  EXPECT_GT(m.peak_kb, 0u) << run.stderr_bytes;
  return m;
}

}  // namespace

// Fonts whose tables declare huge counts, as a received package may bring them: each import and the scan
// after them take at most 5 s of processor time and 200 MB, and the index that scan writes is read back by the next one.
TEST(FontCommandLine, HostileFontsImportAndScanWithinBounds) {
  CommandLine cl;
  // Without this first scan, the measured one below would also pay for analysing every font
  // installed on the machine.
  result_of(cl.cmd({"scan_system_and_custom_fonts", "{}"}));  // the machine's fonts, already indexed
  const fs::path dir = hostile_fixture("huge-gsub.ttf").parent_path();

  struct Case {
    const char* file;
    // The last face must have the index faces - 1, so 1024 faces end at 1023.
    std::size_t faces;
    const char* family;
    // Compared for equality with the last face's tag count, so a list cut too short fails as well
    // as one that is too long.
    std::size_t tags;
  };
  const Case cases[] = {
      {"shared-face.ttc", 1024, "Huge Gsub", kMaxFeatureTags},
      {"copied-faces.ttc", 1024, "Huge Gsub", kMaxFeatureTags},
      {"huge-gsub.ttf", 1, "Huge Gsub", kMaxFeatureTags},
      {"many-names-cmaps.ttc", 1024, "Many Names", 0},
  };
  std::vector<std::string> copies;
  for (const auto& c : cases) {
    // One process for each file, so the time and the peak memory belong to that import alone.
    Measured m = measured(cl, {"--grant", dir.string(), "font_import_files", paths_arg({dir / c.file}).dump()});
    EXPECT_LT(m.seconds, 5.0) << c.file;
    // The peak is in kilobytes: 200 * 1024 = 204,800.
    EXPECT_LT(m.peak_kb, 200u * 1024) << c.file;
    Json faces = result_of(m.out);
    // Must stop the test on a mismatch, because back() below is not allowed on an empty list.
    ASSERT_EQ(faces.size(), c.faces) << c.file;
    EXPECT_EQ(faces.back()["faceIndex"], c.faces - 1) << c.file;
    EXPECT_EQ(faces.back()["family"], c.family) << c.file;
    EXPECT_EQ(faces.back()["featureTags"].size(), c.tags) << c.file;
    // Kept in the order of the cases, which the jq check below relies on.
    copies.push_back(faces.back()["filePath"]);
  }

  Measured scan = measured(cl, {"scan_system_and_custom_fonts", "{}"});
  EXPECT_LT(scan.seconds, 5.0);
  EXPECT_LT(scan.peak_kb, 200u * 1024);
  Json list = result_of(scan.out);
  const Json* huge = find_face(list, "Huge Gsub", "Regular");
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ((*huge)["source"], "custom");
  // jq reads every face of the imported files from the index.
  fs::path index = cl.cache() / "font-index.json";
  // The index keeps every face of every file, while the answer merges faces of the same name. The
  // counts follow the order of the cases: 1024, 1024, 1 and 1024.
  auto jq = cl.run("jq", {"-c", "[.files[$f[]].faces|length]", "--argjson", "f", Json(copies).dump(), index.string()});
  EXPECT_EQ(jq.stdout_bytes, "[1024,1024,1,1024]\n") << jq.stderr_bytes;

  // The next scan takes them from the index: it opens no font file and answers the same.
  fs::path trace = cl.home / "trace.txt";
  auto traced = cl.run("strace", {"-f", "-e", "trace=open,openat", "-o", trace.string(), cl.nubo_cmd(),
                                  "scan_system_and_custom_fonts", "{}"});
  EXPECT_EQ(traced.stdout_bytes, scan.out);
  EXPECT_EQ(opened_fonts(read_file(trace)), std::vector<std::string>{});
}
