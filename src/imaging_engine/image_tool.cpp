/*
 * Converts photos by running command line tools, libvips for ordinary files and LibRaw's programs
 * ahead of it for camera raws. A conversion probes the stored size, writes a reduced copy to a
 * work file, decodes that copy and returns its pixels with the upright full size and the capture
 * time. Work files are removed whether the conversion succeeds or throws. The folder of the tools
 * is the one piece of changeable state shared between calls apart from a name counter, and a mutex
 * guards it.
 */
#include "imaging_engine/image_tool.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/path_safety.hpp"
#include "core/tool_runner.hpp"
#include "imaging_engine/exif.hpp"

extern char** environ;

namespace nubo {

namespace {

constexpr unsigned kToolSeconds = 120;

std::mutex tool_folder_mutex;
fs::path tool_folder = "/usr/bin";

// Builds the path under the lock and returns it by value, so a later change of the folder does not
// affect a command being prepared.
fs::path tool(const char* name) {
  std::lock_guard lock(tool_folder_mutex);
  return tool_folder / name;
}

// The inherited environment plus the switch that keeps libvips away from its
// loaders that are not fuzzed for untrusted input (ImageMagick, PDF, ...).
std::map<std::string, std::string> tool_environment() {
  std::map<std::string, std::string> env = inherited_environment();
  env["VIPS_BLOCK_UNTRUSTED"] = "1";
  env["VIPS_WARNING"] = "0";
  return env;
}

// A failing exit status is not turned into an error here; callers have to check `status`
// themselves.
ToolOutput run_tool(const fs::path& program, std::vector<std::string> args, std::string_view label) {
  ToolCommand cmd;
  cmd.program = program.string();
  cmd.args = std::move(args);
  cmd.env = tool_environment();
  return run_tool_with_timeout(cmd, kToolSeconds, label);
}

// The error_code form does not throw when removal fails. The cleanup runs inside a catch block,
// where a new exception would replace the one being reported.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

bool is_plain_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "W x H" after "Image size:" in raw-identify's verbose output.
std::optional<std::pair<std::uint32_t, std::uint32_t>> raw_image_size(std::string_view text) {
  auto pos = text.find("Image size:");
  if (pos == std::string_view::npos) return std::nullopt;
  unsigned long w = 0, h = 0;
  // Cuts out the rest of the line after the 11-character label. Without a newline the length comes
  // out huge and substr clamps it to the end of the text. "Image size:  6000 x 4000" gives 6000
  // and 4000.
  std::string line(text.substr(pos + 11, text.find('\n', pos) - pos - 11));
  if (std::sscanf(line.c_str(), " %lu x %lu", &w, &h) != 2 || w == 0 || h == 0 || w > 0xFFFFFFFFul || h > 0xFFFFFFFFul) return std::nullopt;
  return std::make_pair(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
}

}  // namespace

// The native list plus heic, heif and the raw list of is_raw_photo_extension. The lists are
// separate, so a new raw extension has to be added to both.
const std::vector<std::string>& photo_extensions() {
  static const std::vector<std::string> list = {"jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp", "heic", "heif",
                                                "arw", "cr2", "cr3", "nef", "dng", "raf", "orf", "rw2"};
  return list;
}

const std::vector<std::string>& native_photo_extensions() {
  static const std::vector<std::string> list = {"jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp"};
  return list;
}

bool is_raw_photo_extension(const fs::path& path) {
  static const std::vector<std::string> raw = {"arw", "cr2", "cr3", "nef", "dng", "raf", "orf", "rw2"};
  return has_allowed_extension(path, raw);
}

void set_image_tool_folder_for_test(const fs::path& folder) {
  std::lock_guard lock(tool_folder_mutex);
  // An empty folder restores the default.
  tool_folder = folder.empty() ? fs::path("/usr/bin") : folder;
}

// Only makes up a name; no file is created. The process id separates running processes and the
// atomic counter separates calls and threads within one.
fs::path unique_work_file(const fs::path& folder, const std::string& stem, const std::string& ext) {
  static std::atomic<std::uint64_t> counter{0};
  return folder / fmt::format("{}-{}-{}.{}", stem, ::getpid(), counter.fetch_add(1), ext);
}

// `output` is a scratch path: once the probe has succeeded, it is deleted before the call ends,
// whatever the outcome. A failed probe throws earlier and leaves it untouched.
SipsConversion convert_with_sips(const fs::path& source, std::uint32_t limit, const fs::path& output, bool png) {
  const std::string src = source.string();
  const bool raw = is_raw_photo_extension(source);

  // 1. Probe the stored size.
  std::uint32_t pw = 0, ph = 0;
  if (raw) {
    ToolOutput probe = run_tool(tool("raw-identify"), {"-v", src}, "sips");
    if (!probe.status.success()) throw tool_failed_error("sips", probe.status, probe.stderr_bytes);
    auto size = raw_image_size(utf8_lossy(probe.stdout_bytes));
    if (!size) fail(ErrorCode::DecodeFailed, fmt::format("ImageIO cannot read {} (unsupported or corrupt)", path_text(source)));
    pw = size->first;
    ph = size->second;
  } else {
    ToolOutput probe = run_tool(tool("vipsheader"), {"-a", src}, "sips");
    if (!probe.status.success()) throw tool_failed_error("sips", probe.status, probe.stderr_bytes);
    std::string text = utf8_lossy(probe.stdout_bytes);
    auto w = parse_sips_number(text, "width:");
    auto h = parse_sips_number(text, "height:");
    if (!w || !h) fail(ErrorCode::DecodeFailed, fmt::format("ImageIO cannot read {} (unsupported or corrupt)", path_text(source)));
    pw = *w;
    ph = *h;
  }

  // 2. Convert; from here on the output never outlives the call.
  fs::path intermediate;
  // Captures by reference, so it sees the intermediate path that is assigned later; for other
  // photos that path stays empty and is skipped.
  auto cleanup = [&] {
    remove_quietly(output);
    if (!intermediate.empty()) remove_quietly(intermediate);
  };
  try {
    std::string input = src;
    if (raw) {
      // LibRaw demosaics at half size with the camera's white balance into an
      // 8-bit sRGB TIFF written to its standard output ("-Z -": its other
      // output rules name files beside the photo), which we keep beside the
      // output; vips then fits it like any photo.
      intermediate = output.parent_path() / (output.stem().string() + "-raw.tiff");
      ToolCommand dc;
      dc.program = tool("dcraw_emu").string();
      dc.args = {"-T", "-w", "-h", "-Z", "-", src};
      dc.env = tool_environment();
      dc.max_output_bytes = 1024u << 20;  // a half-size 100 MP frame as 8-bit RGB
      ToolOutput out = run_tool_with_timeout(dc, kToolSeconds, "ImageIO conversion");
      // A TIFF header alone takes 8 bytes, so less output is a failure even when the exit status
      // reports success.
      if (!out.status.success() || out.stdout_bytes.size() < 8) throw tool_failed_error("ImageIO conversion", out.status, out.stderr_bytes);
      {
        // The x mode makes fopen fail when the name already exists instead of overwriting that
        // file.
        std::FILE* f = std::fopen(intermediate.c_str(), "wbx");
        if (!f) throw io_command_error("Cannot create " + path_text(intermediate), errno);
        bool ok = std::fwrite(out.stdout_bytes.data(), 1, out.stdout_bytes.size(), f) == out.stdout_bytes.size();
        // fclose writes out what is still buffered, so its result counts as well. It stands first
        // in the expression so that the file is closed even after a short write.
        ok = (std::fclose(f) == 0) && ok;
        if (!ok) throw io_command_error("Cannot write " + path_text(intermediate), errno);
      }
      input = intermediate.string();
    }
    // The bracketed suffix is libvips' way to pass save options with a file name; here it sets the
    // JPEG quality.
    std::string target = output.string() + (png ? "" : "[Q=92]");
    // Width and height share the limit, so the picture fits a square box: 6000 x 4000 with limit
    // 1500 becomes 1500 x 1000. "down" keeps smaller pictures at their size.
    std::vector<std::string> args = {"thumbnail", input, target, std::to_string(limit), "--height", std::to_string(limit), "--size", "down"};
    if (png) {
      args.push_back("--export-profile");
      args.push_back("srgb");
    }
    ToolOutput conv = run_tool(tool("vips"), args, "ImageIO conversion");
    if (!conv.status.success()) throw tool_failed_error("ImageIO conversion", conv.status, conv.stderr_bytes);
    // A success status alone is not enough; the copy has to exist as a regular file before it is
    // decoded.
    if (!is_plain_file(output)) throw tool_failed_error("ImageIO conversion", conv.status, conv.stderr_bytes);

    // 3. Decode the copy and read its capture time.
    FileDecode d = decode_image_file(output);
    SipsConversion result;
    result.captured_at = read_exif_captured_at(output);
    // A raw photo's copy went through an intermediate TIFF, so when it carries no capture time the
    // original file is asked.
    if (!result.captured_at && raw) result.captured_at = read_exif_captured_at(source);
    // The probe gives the stored size while the copy is upright. When one is portrait and the
    // other is not, the probed sides are exchanged: 6000 x 4000 with a 1000 x 1500 copy is
    // reported as 4000 x 6000.
    bool copy_portrait = d.image.width < d.image.height;
    bool probe_portrait = pw < ph;
    result.width = copy_portrait == probe_portrait ? pw : ph;
    result.height = copy_portrait == probe_portrait ? ph : pw;
    result.image = std::move(d.image);
    // Must come after the decode and the capture time, which both read the output file.
    cleanup();
    return result;
  } catch (...) {
    cleanup();
    throw;
  }
}

}  // namespace nubo
