// Export sources and subject masks: through the developer tool as a separate
// program (files checked with exiftool, identify and pngcheck), and in process
// for the stored-copy rules that need a look inside.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "core/error.hpp"
#include "core/json.hpp"
#include "export_sources/export_image.hpp"
#include "export_sources/source_folders.hpp"
#include "image_fixtures.hpp"
#include "vision_app.hpp"

using fixtures::have_tool;
using fixtures::read_file;
using fixtures::run;
using fixtures::shell_quote;
using fixtures::trim;
namespace fs = std::filesystem;

namespace {

// A home for the tool: its own cache and data folders and a photo folder.
struct CmdHome {
  // The order of these members matters: photos and cache are built from root, and C++ initialises
  // members in the order they are declared. Moving root below them would make both read an
  // unconstructed TempDir.
  fixtures::TempDir root;
  fs::path photos = root / "photos";
  fs::path cache = root / "cache";
  CmdHome() { fs::create_directories(photos); }

  // Where the tool is expected to keep one job's copies. It has to match the XDG_CACHE_HOME that
  // cmd passes, since the tests look into this folder directly instead of asking the tool.
  fs::path sources(const std::string& job) const { return cache / "com.nubo.album" / "export-sources" / job; }

  // Runs nubo-cmd with the photo folder granted (unless told otherwise) and
  // answers its output lines.
  std::string cmd(const std::string& args, bool grant = true) const {
    // env -i starts the tool with an empty environment, so only the variables listed here reach it
    // and the developer's real cache and data folders stay out of the test. stderr is joined to
    // stdout so that error lines are part of the returned text as well.
    std::string line = "env -i PATH=/usr/bin:/bin HOME=" + shell_quote(root.path().string()) +
                       " XDG_CACHE_HOME=" + shell_quote(cache.string()) +
                       " XDG_DATA_HOME=" + shell_quote((root / "data").string()) + " " +
                       shell_quote(std::string(NUBO_BIN_DIR) + "/nubo-cmd") +
                       (grant ? " --grant " + shell_quote(photos.string()) : std::string()) + " " + args + " 2>&1";
    return run(line);
  }
  // The arguments travel as one shell-quoted JSON word after the command name. The answer is
  // returned raw, so a test can compare a whole "error: ..." or "rejected: ..." line, including
  // its newline.
  std::string call(const std::string& command, const nubo::Json& args, bool grant = true) const {
    return cmd(command + " " + shell_quote(args.dump()), grant);
  }
  // The result object of a call that must succeed.
  nubo::Json ok(const std::string& command, const nubo::Json& args) const {
    // rfind with position 0 is a "starts with" test. The prefix "result: " is 8 characters long,
    // hence substr(8) below. Any other answer is recorded as a test failure and a null Json is
    // returned, so callers that index the result first assert that it is an object.
    std::string out = call(command, args);
    EXPECT_EQ(out.rfind("result: ", 0), 0u) << out;
    if (out.rfind("result: ", 0) != 0) return nullptr;
    return nubo::Json::parse(trim(out.substr(8)));
  }
};

// Builds the argument object shared by the image and mask commands. Keys in extra are copied last,
// so they can add a field such as quality or replace one of the three standard ones. The edge is a
// signed int on purpose of use: a test can send -1 to see it refused.
nubo::Json prepare_args(const fs::path& photo, int edge, const std::string& job, const nubo::Json& extra = nubo::Json::object()) {
  nubo::Json r = {{"originalPath", photo.string()}, {"longEdgePx", edge}, {"jobId", job}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return {{"request", r}};
}

// Runs a command and trims its output, so a single printed value can be compared without its
// trailing newline.
std::string sh(const std::string& command) { return trim(run(command)); }

// The colour of one pixel as ImageMagick prints it ("srgb(255,0,0)" and the like).
std::string pixel(const fs::path& image, int x, int y) {
  // Crops a single pixel and prints its channels as whole numbers from 0 to 255 joined by commas,
  // for example 254,0,0. Callers rely on that shape: they take the first three characters or the
  // text before the first comma as red.
  return sh("convert " + shell_quote(image.string()) + " -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
            " -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:");
}

// Keeps the nanosecond part, because a file rewritten within the same second would look untouched
// if only whole seconds were compared. A file that cannot be examined gives -1.
std::int64_t mtime_ns(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return -1;
  return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The error_code form makes a missing folder come back as an empty list instead of an exception.
// Directory order is unspecified, so the names are sorted to be comparable.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A wide-gamut RGB profile made here (Adobe-like primaries), without "sRGB" in it.
std::string wide_profile() {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  // One curve serves all three channels, which is why it is freed only once at the end.
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsMLU* desc = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(desc, "en", "US", "Wide test RGB");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, desc);
  cmsUInt32Number size = 0;
  // Saving without a buffer only reports the needed size; the second call then fills a string of
  // exactly that length.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  // The profile holds its own copy of the description and the curve, so both can be released here,
  // before the profile is closed.
  cmsMLUfree(desc);
  cmsFreeToneCurve(gamma);
  cmsCloseProfile(profile);
  return bytes;
}

// Fixture for the tests that run the tool as a separate program. GoogleTest builds a new fixture
// object for each test, so each one starts with an empty home and no stored copies from another
// test.
class ExportSources : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at the first missing program, and GoogleTest then leaves the
    // test body out. The result is a skipped test rather than a row of confusing failures from
    // empty command output.
    for (const char* tool : {"convert", "exiftool", "identify", "pngcheck"}) {
      if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
  }
  CmdHome home;
};

}  // namespace

TEST_F(ExportSources, AnOrientation6JpegComesBackUprightFittedWith72DpiAndSrgbAndNoOrientationTag) {
  // Stored 300×200 with a red band along the stored top; orientation 6 turns it
  // a quarter clockwise, so the band lands on the right edge of a 200×300 picture.
  fs::path photo = home.photos / "portrait.jpg";
  // The band covers stored rows 0 to 39. After the quarter turn it fills columns 160 to 199 of the
  // upright 200×300 picture, which become columns 80 to 99 once that is halved to 100×150.
  sh("convert -size 300x200 xc:'#3060a0' -fill red -draw 'rectangle 0,0 299,39' -quality 95 " + shell_quote(photo.string()));
  sh("exiftool -q -overwrite_original -n -Orientation=6 " + shell_quote(photo.string()));
  // Guards the setup: if the tag had not been written, the rest of the test would examine an
  // ordinary landscape photo and say nothing about orientation.
  ASSERT_EQ(sh("exiftool -s3 -n -Orientation " + shell_quote(photo.string())), "6");

  nubo::Json r = home.ok("prepare_export_image", prepare_args(photo, 150, "job_1"));
  ASSERT_TRUE(r.is_object());
  // The five keys in their order, and the upright sizes.
  std::vector<std::string> keys;
  // The expected list is not alphabetical, so this also pins that the result keeps its keys in the
  // order they were inserted.
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "widthPx", "heightPx", "sourceWidthPx", "sourceHeightPx"}));
  // The long edge is measured on the upright picture: 300 becomes 150, a factor of 0.5, and 200
  // becomes 100. Fitting the stored 300×200 instead would swap the two numbers.
  EXPECT_EQ(r["widthPx"], 100);
  EXPECT_EQ(r["heightPx"], 150);
  EXPECT_EQ(r["sourceWidthPx"], 200);
  EXPECT_EQ(r["sourceHeightPx"], 300);

  fs::path out = r["path"].get<std::string>();
  EXPECT_EQ(out.parent_path(), home.sources("job_1"));
  EXPECT_EQ(out.extension(), ".jpg");
  // Key: 32 hex digits of the content hash, the long edge and the default quality tag.
  std::string sha = sh("sha256sum " + shell_quote(photo.string()) + " | cut -c1-32");
  EXPECT_EQ(out.filename().string(), sha + "-150-q95.jpg");
  // The record shares the stem of the image and differs only in its extension; other tests find it
  // by swapping .jpg for .json.
  EXPECT_TRUE(fs::exists(home.sources("job_1") / (sha + "-150-q95.json")));

  EXPECT_EQ(sh("identify -format '%w %h' " + shell_quote(out.string())), "100 150");
  EXPECT_EQ(sh("exiftool -s3 -JFIF:XResolution -JFIF:YResolution -JFIF:ResolutionUnit " + shell_quote(out.string())),
            "72\n72\ninches");
  EXPECT_EQ(sh("exiftool -s3 -ICC_Profile:ProfileDescription " + shell_quote(out.string())), "sRGB IEC61966-2.1");
  // The pixels are already turned, so a tag left behind would make viewers turn the picture a
  // second time.
  EXPECT_EQ(sh("exiftool -s3 -Orientation " + shell_quote(out.string())), "");
  // Upright: the band is on the right, the left is the blue of the photo.
  EXPECT_EQ(pixel(out, 95, 75).substr(0, 3), "254") << pixel(out, 95, 75);
  // Red in the photo's blue is 0x30, that is 48, against about 254 in the band. The limit of 90
  // leaves room for resampling and JPEG loss while still telling the two apart.
  std::string left = pixel(out, 3, 75);
  EXPECT_LT(std::stoi(left.substr(0, left.find(','))), 90) << left;
}

TEST_F(ExportSources, TransparencyDecidesPngAndAPngRequestStaysRgbWhenOpaque) {
  fs::path clear = home.photos / "clear.png";
  fs::path opaque_rgba = home.photos / "opaque.png";
  // A filled circle of radius 20 on a transparent ground, so the picture has both opaque and fully
  // transparent pixels.
  sh("convert -size 64x48 xc:none -fill '#c02020' -draw 'circle 32,24 32,4' PNG32:" + shell_quote(clear.string()));
  sh("convert -size 64x48 xc:'#208040' -alpha on PNG32:" + shell_quote(opaque_rgba.string()));
  // The point of this file is an alpha channel in which no pixel is transparent. Were it written
  // as plain RGB, the opaque cases below would pass without testing anything.
  ASSERT_NE(sh("pngcheck -v " + shell_quote(opaque_rgba.string())).find("RGB+alpha"), std::string::npos);

  // One request and what it must yield. The tag follows what was asked for and the extension
  // follows what was written, so they can disagree: the transparent photo asked for as a JPEG of
  // quality 80 ends in "-32-q80.png".
  struct Case {
    fs::path photo;
    nubo::Json extra;
    std::string tag, ext, colour;
  } cases[] = {
      {clear, {{"format", "jpeg"}, {"quality", 80}}, "q80", ".png", "32-bit RGB+alpha"},
      {opaque_rgba, {{"format", "jpeg"}}, "q95", ".jpg", ""},
      {opaque_rgba, {{"format", "png"}}, "png", ".png", "24-bit RGB,"},
      {clear, nubo::Json::object(), "q95", ".png", "32-bit RGB+alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photo.filename().string() + " " + c.extra.dump());
    nubo::Json r = home.ok("prepare_export_image", prepare_args(c.photo, 32, "job-t", c.extra));
    ASSERT_TRUE(r.is_object());
    fs::path out = r["path"].get<std::string>();
    EXPECT_EQ(out.extension(), c.ext);
    EXPECT_NE(out.stem().string().find("-32-" + c.tag), std::string::npos) << out;
    // The photos are 64×48, so a long edge of 32 halves both sides to 32×24.
    EXPECT_EQ(r["widthPx"], 32);
    EXPECT_EQ(r["heightPx"], 24);
    if (c.ext == ".png") {
      std::string check = sh("pngcheck -v " + shell_quote(out.string()));
      EXPECT_NE(check.find(c.colour), std::string::npos) << check;
      // PNG stores its density per metre: 72 dots per inch divided by 0.0254 is 2834.6, rounded to
      // 2835.
      EXPECT_NE(check.find("2835 pixels/meter"), std::string::npos) << check;
      EXPECT_NE(check.find("chunk sRGB"), std::string::npos) << check;
      EXPECT_NE(check.find("No errors"), std::string::npos) << check;
    } else {
      EXPECT_EQ(sh("identify -format '%m %[colorspace] %x' " + shell_quote(out.string())), "JPEG sRGB 72");
    }
  }
}

TEST_F(ExportSources, TheSameRequestIsAnsweredFromTheStoredCopyUntilItsImageIsGone) {
  fs::path photo = home.photos / "a.jpg";
  sh("convert -size 400x300 gradient:'#102030-#e0c0a0' " + shell_quote(photo.string()));
  // Two calls in one process: the same record, and neither file is written again.
  fs::path script = home.root / "twice.jsonl";
  // A script holds one JSON object per line with the command and its arguments, which lets several
  // calls run inside a single process.
  std::string line = nubo::Json{{"command", "prepare_export_image"}, {"args", prepare_args(photo, 200, "job2")}}.dump();
  fixtures::write_file(script, line + "\n");
  // This run prepares the copy. Its answer and the times of both files are the baseline for
  // everything that follows.
  std::string first = home.cmd("--script " + shell_quote(script.string()));
  ASSERT_EQ(first.rfind("result: ", 0), 0u) << first;
  fs::path image = nubo::Json::parse(trim(first.substr(8)))["path"].get<std::string>();
  fs::path meta = fs::path(image).replace_extension(".json");
  std::int64_t image_time = mtime_ns(image), meta_time = mtime_ns(meta);

  fixtures::write_file(script, line + "\n" + line + "\n");
  std::string both = home.cmd("--script " + shell_quote(script.string()));
  // The output holds one line per call. Each of the two lines, newline included, must equal the
  // first run's answer byte for byte.
  auto nl = both.find('\n');
  EXPECT_EQ(both.substr(0, nl + 1), first);
  EXPECT_EQ(both.substr(nl + 1), first);
  // Equal answers alone would not prove reuse, since preparing again gives the same path and
  // sizes. The unchanged modification times do.
  EXPECT_EQ(mtime_ns(image), image_time);
  EXPECT_EQ(mtime_ns(meta), meta_time);

  // A renamed original keeps its key (the hash is over its bytes).
  fs::path renamed = home.photos / "renamed.jpg";
  fs::rename(photo, renamed);
  EXPECT_EQ(home.ok("prepare_export_image", prepare_args(renamed, 200, "job2"))["path"], image.string());
  EXPECT_EQ(mtime_ns(image), image_time);

  // Without the image the record no longer counts: prepared again.
  fs::remove(image);
  // The record is still on disk at this point but its image is not. The path comes out the same
  // because the key depends on the content, the edge and the tag, none of which changed.
  EXPECT_EQ(home.ok("prepare_export_image", prepare_args(renamed, 200, "job2"))["path"], image.string());
  EXPECT_TRUE(fs::exists(image));
}

TEST_F(ExportSources, BadRequestsAreRefusedBeforeAnythingIsWritten) {
  fs::path photo = home.photos / "b.jpg";
  sh("convert -size 40x30 xc:gray " + shell_quote(photo.string()));
  const std::string edge_msg = "error: {\"code\":\"invalid_argument\",\"message\":\"longEdgePx must be between 16 and 20000\"}\n";
  const std::string quality_msg = "error: {\"code\":\"invalid_argument\",\"message\":\"quality must be between 1 and 100\"}\n";
  struct Case {
    nubo::Json args;
    std::string expected;
  } cases[] = {
      {prepare_args(photo, 15, "j"), edge_msg},
      {prepare_args(photo, 20001, "j"), edge_msg},
      {prepare_args(photo, 40, "j", {{"quality", 0}}), quality_msg},
      {prepare_args(photo, 40, "j", {{"quality", 101}}), quality_msg},
      {prepare_args(photo, 40, "a/b"),
       "error: {\"code\":\"invalid_argument\",\"message\":\"jobId must match ^[A-Za-z0-9_-]{1,64}$, got a/b\"}\n"},
      {prepare_args(photo, 40, "..", {}),
       "error: {\"code\":\"invalid_argument\",\"message\":\"jobId must match ^[A-Za-z0-9_-]{1,64}$, got ..\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The whole line is compared, so the error code, the wording and the newline at the end are
    // all fixed.
    EXPECT_EQ(home.call("prepare_export_image", c.args), c.expected);
  }
  // The command layer refuses malformed values before the body runs.
  EXPECT_EQ(home.call("prepare_export_image", prepare_args(photo, 40, "j", {{"format", "gif"}})).rfind("rejected: ", 0), 0u);
  EXPECT_EQ(home.call("prepare_export_image", prepare_args(photo, -1, "j")).rfind("rejected: ", 0), 0u);
  EXPECT_EQ(home.call("prepare_export_image", prepare_args(photo, 40, "j", {{"quality", 256}})).rfind("rejected: ", 0), 0u);
  // Not granted: refused, nothing written.
  std::string ungranted = home.call("prepare_export_image", prepare_args(photo, 40, "j"), false);
  EXPECT_NE(ungranted.find("\"code\":\"path_rejected\""), std::string::npos) << ungranted;
  // A protected place, even when granted.
  std::string system_png = sh("find /usr/share -name '*.png' -size -200k 2>/dev/null | head -n1");
  // The check needs a real picture in a system folder; on a machine without a small PNG there it
  // is left out.
  if (!system_png.empty()) {
    std::string out = home.cmd("--grant /usr/share prepare_export_image " +
                               shell_quote(prepare_args(system_png, 40, "j").dump()));
    EXPECT_NE(out.find("\"code\":\"path_rejected\""), std::string::npos) << out;
  }
  // This has to come before the accepted calls below, since they use the same job id and create
  // the folder.
  EXPECT_FALSE(fs::exists(home.cache / "com.nubo.album" / "export-sources" / "j"));
  // The edges of the range are accepted (an image is never enlarged).
  EXPECT_EQ(home.ok("prepare_export_image", prepare_args(photo, 16, "j"))["widthPx"], 16);
  nubo::Json big = home.ok("prepare_export_image", prepare_args(photo, 20000, "j"));
  EXPECT_EQ(big["widthPx"], 40);
  EXPECT_EQ(big["heightPx"], 30);
}

TEST_F(ExportSources, ClearingRemovesOneJobsFolderAndRefusesBadIds) {
  fs::path photo = home.photos / "c.png";
  sh("convert -size 40x30 xc:orange " + shell_quote(photo.string()));
  // Two jobs hold a copy of the same photo at the same size, so removing one shows that copies are
  // kept per job and not shared.
  home.ok("prepare_export_image", prepare_args(photo, 20, "keep"));
  home.ok("prepare_export_image", prepare_args(photo, 20, "drop"));
  EXPECT_EQ(home.call("export_sources_clear", {{"jobId", "drop"}}), "result: null\n");
  EXPECT_FALSE(fs::exists(home.sources("drop")));
  EXPECT_FALSE(names_in(home.sources("keep")).empty());
  // Clearing a job that prepared nothing succeeds like any other clear, and must not create the
  // folder on the way.
  EXPECT_EQ(home.call("export_sources_clear", {{"jobId", "never-made"}}), "result: null\n");
  EXPECT_FALSE(fs::exists(home.sources("never-made")));
  // "keep/.." would resolve to the folder holding all jobs, and 65 characters is one more than the
  // pattern allows. The refusal repeats the id exactly as given.
  for (const std::string& bad : std::vector<std::string>{"keep/..", "a.b", std::string(65, 'x')}) {
    EXPECT_EQ(home.call("export_sources_clear", {{"jobId", bad}}),
              "error: {\"code\":\"invalid_argument\",\"message\":\"jobId must match ^[A-Za-z0-9_-]{1,64}$, got " + bad +
                  "\"}\n");
  }
  EXPECT_FALSE(names_in(home.sources("keep")).empty());
}

TEST_F(ExportSources, TheMaskIsGreyAtThePreparedSizeAndReused) {
  fs::path photo = home.photos / "person.jpg";
  // A warm figure on a plain background, larger than the heuristic matte's 1280 px.
  sh("convert -size 1500x1000 xc:'#6d8fb0' -fill '#d9a07a' -draw 'ellipse 750,520 220,380 0,360' " +
     shell_quote(photo.string()));
  nubo::Json args = prepare_args(photo, 1400, "maskjob");
  nubo::Json m = home.ok("prepare_subject_mask", args);
  ASSERT_TRUE(m.is_object());
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m["widthPx"], 1400);
  // 1000 × 1400 / 1500 is 933.3, so the height becomes 933.
  EXPECT_EQ(m["heightPx"], 933);
  fs::path mask = m["path"].get<std::string>();
  std::string sha = sh("sha256sum " + shell_quote(photo.string()) + " | cut -c1-32");
  EXPECT_EQ(mask, home.sources("maskjob") / (sha + "-1400-png-mask.png"));
  // The mask call also leaves a prepared image in the job folder, under the png tag although the
  // request named no format. The mask takes that image's stem plus "-mask".
  EXPECT_TRUE(fs::exists(home.sources("maskjob") / (sha + "-1400-png.png")));
  std::string check = sh("pngcheck -v " + shell_quote(mask.string()));
  EXPECT_NE(check.find("1400 x 933 image, 8-bit grayscale"), std::string::npos) << check;
  // White on the subject, black in a corner.
  EXPECT_EQ(pixel(mask, 700, 466).substr(0, 3), "255") << pixel(mask, 700, 466);
  EXPECT_EQ(pixel(mask, 5, 5), "0,0,0");

  // Reused: nothing in the job folder is written again.
  std::map<std::string, std::int64_t> before;
  // Records the time of each file in the folder, so the check below notices a rewritten prepared
  // image or record as well as a rewritten mask.
  for (const auto& n : names_in(home.sources("maskjob"))) before[n] = mtime_ns(home.sources("maskjob") / n);
  EXPECT_EQ(home.ok("prepare_subject_mask", args), m);
  for (const auto& [n, t] : before) EXPECT_EQ(mtime_ns(home.sources("maskjob") / n), t) << n;

  // A mask of another size (or not a PNG) is made anew.
  sh("convert -size 10x10 xc:gray " + shell_quote(mask.string()));
  EXPECT_EQ(home.ok("prepare_subject_mask", args), m);
  EXPECT_EQ(sh("identify -format '%w %h' " + shell_quote(mask.string())), "1400 933");
  fixtures::write_file(mask, "not a png");
  EXPECT_EQ(home.ok("prepare_subject_mask", args), m);
  EXPECT_EQ(sh("identify -format '%w %h' " + shell_quote(mask.string())), "1400 933");
}

TEST_F(ExportSources, TheMaskChecksThePathBeforeTheSize) {
  fs::path photo = home.photos / "d.jpg";
  sh("convert -size 40x30 xc:gray " + shell_quote(photo.string()));
  // This request is wrong in two ways, an ungranted path and an edge of 15. The path error must
  // win; with the grant in place the same edge gives the size error.
  std::string ungranted = home.call("prepare_subject_mask", prepare_args(photo, 15, "m"), false);
  EXPECT_NE(ungranted.find("\"code\":\"path_rejected\",\"message\":\"Path has not been granted by the user: "),
            std::string::npos)
      << ungranted;
  EXPECT_EQ(home.call("prepare_subject_mask", prepare_args(photo, 15, "m")),
            "error: {\"code\":\"invalid_argument\",\"message\":\"longEdgePx must be between 16 and 20000\"}\n");
  EXPECT_EQ(home.call("prepare_subject_mask", prepare_args(photo, 20001, "m")),
            "error: {\"code\":\"invalid_argument\",\"message\":\"longEdgePx must be between 16 and 20000\"}\n");
  EXPECT_FALSE(fs::exists(home.sources("m")));
}

// ----- in process -----

namespace {

// Fixture for tests that call the library directly, which lets them read the decode counter, hold
// a write guard and start threads. In folder(), app.cache() is already the application's own cache
// folder, so no application id is added as in CmdHome.
struct InProcess : ::testing::Test {
  vision_test::VisionApp app;
  fs::path folder(const std::string& job) const { return app.cache() / "export-sources" / job; }
  nubo::PrepareExportImageRequest request(const fs::path& photo, std::uint64_t edge, const std::string& job) {
    nubo::PrepareExportImageRequest r;
    r.original_path = photo.string();
    r.long_edge_px = edge;
    r.job_id = job;
    return r;
  }
};

}  // namespace

TEST_F(InProcess, AStoredRecordCountsOnlyWhenItNamesTheKeysOwnFile) {
  fs::path photo = app.photos / "e.jpg";
  ASSERT_EQ(std::system(("convert -size 120x80 xc:'#405060' " + vision_test::q(photo)).c_str()), 0);
  auto first = nubo::write_export_source_image(request(photo, 60, "own"), app.cache());
  fs::path meta = fs::path(first.path).replace_extension(".json");

  // A record that points elsewhere (here: at the original) is not trusted.
  nubo::PreparedExportImage forged = first;
  // The forged record is well formed and names an existing file, so only a comparison with the
  // path belonging to the key can expose it.
  forged.path = photo.string();
  fixtures::write_file(meta, nubo::json_dump(nubo::prepared_export_image_json(forged)));
  // The counter keeps running from call to call, so the tests compare it with a value read just
  // before instead of expecting a fixed number.
  auto decodes = nubo::export_source_decode_count();
  auto again = nubo::write_export_source_image(request(photo, 60, "own"), app.cache());
  EXPECT_EQ(again.path, first.path);
  EXPECT_EQ(nubo::export_source_decode_count(), decodes + 1);
  // The forged record has also been overwritten with the right one, so later calls can use it
  // again.
  EXPECT_EQ(fixtures::read_file(meta), nubo::json_dump(nubo::prepared_export_image_json(first)));

  // Broken or foreign meta files are prepared again too, silently.
  for (std::string text : {std::string("{"), std::string("[]"), std::string("{\"path\":1}")}) {
    fixtures::write_file(meta, text);
    EXPECT_EQ(nubo::write_export_source_image(request(photo, 60, "own"), app.cache()).path, first.path);
  }
  // And the intact record is answered without a decode.
  decodes = nubo::export_source_decode_count();
  nubo::write_export_source_image(request(photo, 60, "own"), app.cache());
  EXPECT_EQ(nubo::export_source_decode_count(), decodes);
}

TEST_F(InProcess, PreparationsOfOneKeyAtOnceDecodeOnce) {
  fs::path photo = app.photos / "f.png";
  ASSERT_EQ(std::system(("convert -size 900x600 plasma:fractal -seed 4 " + vision_test::q(photo)).c_str()), 0);
  auto decodes = nubo::export_source_decode_count();
  std::vector<std::thread> threads;
  // Sized before any thread starts. Each thread writes only its own element and the vector does
  // not grow, so the results need no lock. The index is captured by value because the loop goes on
  // changing it.
  std::vector<std::string> paths(6);
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] { paths[i] = nubo::write_export_source_image(request(photo, 300, "race"), app.cache()).path; });
  }
  for (auto& t : threads) t.join();
  // Six callers, one decode: whichever comes first does the work and the other five are answered
  // from its result.
  EXPECT_EQ(nubo::export_source_decode_count(), decodes + 1);
  for (const auto& p : paths) EXPECT_EQ(p, paths[0]);
  EXPECT_EQ(names_in(folder("race")).size(), 2u);  // the image and its record, no work file left
}

TEST_F(InProcess, OnlyUntaggedOrSrgbPhotosUseTheBuiltInDecoders) {
  fs::path plain = app.photos / "plain.jpg";
  fs::path srgb = app.photos / "srgb.jpg";
  fs::path wide = app.photos / "wide.jpg";
  fs::path icc = app.root / "wide.icc";
  // -strip removes any embedded profile, which makes this the untagged case. The other two photos
  // are made from it, so the three differ in their profile and not in their size.
  ASSERT_EQ(std::system(("convert -size 80x60 xc:'#806040' -strip " + vision_test::q(plain)).c_str()), 0);
  fixtures::write_file(icc, wide_profile());
  ASSERT_EQ(std::system(("convert " + vision_test::q(plain) + " -profile " + vision_test::q(icc) + " " + vision_test::q(wide)).c_str()), 0);
  // An sRGB profile in its UTF-16 form only (a v4-style description).
  std::string profile = wide_profile();
  // The length of 8 is needed because the text begins with a zero byte; built from the literal
  // alone, the string would be empty. Added to the wide profile, these bytes are what makes it
  // count as naming sRGB.
  std::string utf16("\0s\0R\0G\0B", 8);
  profile.append(utf16);
  fixtures::write_file(icc, profile);
  ASSERT_EQ(std::system(("convert " + vision_test::q(plain) + " -profile " + vision_test::q(icc) + " " + vision_test::q(srgb)).c_str()), 0);

  // decode_export_source is called directly here, so the test makes the folder for its work file
  // itself.
  fs::create_directories(folder("x"));
  EXPECT_FALSE(nubo::icc_profile_names_srgb(wide_profile()));
  EXPECT_TRUE(nubo::icc_profile_names_srgb(profile));
  // The second value says whether the image tool is expected: false for the untagged and the sRGB
  // photo, true for the wide one. The reported source size stays 80×60 although the picture is
  // fitted to 40.
  for (auto [photo, tool] : {std::pair{plain, false}, std::pair{srgb, false}, std::pair{wide, true}}) {
    SCOPED_TRACE(photo.filename().string());
    auto d = nubo::decode_export_source(photo, 40, folder("x") / "k.work.png");
    EXPECT_EQ(d.used_image_tool, tool);
    EXPECT_EQ(d.source_width, 80u);
    EXPECT_EQ(d.source_height, 60u);
  }
  // The work file must be gone afterwards, including after the wide photo, which went through the
  // image tool.
  EXPECT_FALSE(fs::exists(folder("x") / "k.work.png"));
  // A missing original keeps not_found, through either path.
  try {
    nubo::decode_export_source(app.photos / "gone.jpg", 40, folder("x") / "k.work.png");
    ADD_FAILURE() << "no error";
  } catch (const nubo::CommandError& e) {
    EXPECT_EQ(e.code(), nubo::ErrorCode::NotFound);
    EXPECT_EQ(e.message().rfind("Cannot open ", 0), 0u) << e.message();
  }
}

TEST_F(InProcess, AClearedJobIsPreparedForNoMoreAndItsClearWaitsForAWriteUnderWay) {
  fs::path photo = app.photos / "g.png";
  ASSERT_EQ(std::system(("convert -size 120x80 xc:'#806040' " + vision_test::q(photo)).c_str()), 0);
  nubo::write_export_source_image(request(photo, 60, "ended"), app.cache());
  nubo::remove_export_sources_of_job(nubo::export_sources_folder(app.cache()), "ended");
  // A preparation asked after its export ended (or still running when it ended) writes nothing.
  try {
    // The edge is 40 here and was 60 before, so this is a new key and not a repeat. The refusal
    // hangs on the job id, whatever is asked for it.
    nubo::write_export_source_image(request(photo, 40, "ended"), app.cache());
    ADD_FAILURE() << "prepared for an ended export";
  } catch (const nubo::CommandError& e) {
    EXPECT_EQ(e.code(), nubo::ErrorCode::Cancelled);
    EXPECT_EQ(e.message(), "The export that asked for ended's sources has ended");
  }
  EXPECT_FALSE(fs::exists(folder("ended")));

  // A clear that comes while a source is being written waits for it, then removes it
  // (a clear that did not wait would take the folder from under the write).
  std::atomic<bool> clearing{false};
  std::atomic<bool> cleared{false};
  std::thread clear;
  {
    // Stands in for a preparation that is busy writing. The guard lives until the end of this
    // block, and the clear started inside must not remove the folder before then.
    nubo::SourceWriteGuard writing("busy");
    fs::create_directories(folder("busy"));
    clear = std::thread([&] {
      clearing = true;
      nubo::remove_export_sources_of_job(nubo::export_sources_folder(app.cache()), "busy");
      cleared = true;
    });
    while (!clearing) std::this_thread::yield();
    // The clearing thread is known to be running by now. Twenty writes, each checked at once, give
    // a clear that does not wait many chances to show itself through a missing file.
    for (int i = 0; i < 20; ++i) {
      const fs::path late = folder("busy") / ("late-" + std::to_string(i) + ".png");
      fixtures::write_file(late, "written");
      EXPECT_TRUE(fs::exists(late)) << "the clear did not wait for the write";
    }
    // Checked while the guard is still held; after the block the clear is free to finish.
    EXPECT_FALSE(cleared) << "the clear did not wait for the write";
  }
  // The join has to stay outside the block: waiting here with the guard still held would block
  // forever, since the clear waits for that guard.
  clear.join();
  EXPECT_TRUE(cleared);
  EXPECT_FALSE(fs::exists(folder("busy")));
  // Clearing also ends the job, so a new guard for the same id is refused at construction.
  EXPECT_THROW(nubo::SourceWriteGuard("busy"), nubo::CommandError);
}
