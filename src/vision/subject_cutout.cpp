/*
 * Cuts the subject out of a picture and leaves the result as a PNG with transparency, described by
 * a SubjectCutout. run_vision_cutout derives one key from the source and tries the helper program
 * first; when that yields no usable picture, the matte computed here from colour, position and
 * skin takes over. Both routes use the same key with different suffixes, so neither overwrites the
 * other's file. Both also measure the subject from the final alpha through SubjectScan, though
 * with different thresholds.
 */
#include "vision/subject_cutout.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "core/tool_runner.hpp"
#include "imaging_engine/image.hpp"
#include "vision/vision_text.hpp"

namespace nubo::vision {
namespace {

// Loaded at the start of a helper run, so a change applies from the next run on.
std::atomic<unsigned> g_time_limit{kCutoutTimeLimitSeconds};

constexpr std::uint32_t kWorkEdge = 1280;
// The interpolation in heuristic_route writes the last grid index as a literal 159, which has to
// change together with this size.
constexpr int kMatte = 160;

// Gathers the extent and number of foreground pixels. The minimums start at the largest value so
// that the first pixel sets them; with no pixel added the box has no meaning, so callers check
// count before they use it.
struct SubjectScan {
  std::uint64_t count = 0;
  std::uint32_t min_x = UINT32_MAX, min_y = UINT32_MAX, max_x = 0, max_y = 0;
  void add(std::uint32_t x, std::uint32_t y) {
    ++count;
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
  }
  // The maximums are inclusive, hence the + 1: columns 10 to 19 of a 100 px picture give x 0.1 and
  // width 0.1.
  NormalizedRect box(std::uint32_t w, std::uint32_t h) const {
    return {static_cast<float>(min_x) / w, static_cast<float>(min_y) / h, static_cast<float>(max_x - min_x + 1) / w,
            static_cast<float>(max_y - min_y + 1) / h};
  }
  float coverage(std::uint32_t w, std::uint32_t h) const {
    double total = std::max<double>(static_cast<double>(w) * h, 1.0);
    return static_cast<float>(std::min(1.0, count / total));
  }
};

// The file's bytes; io_command_error "Cannot read <path>" on failure.
std::string read_whole_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw io_command_error("Cannot read " + path_text(path), errno);
  std::string bytes;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  // The error is taken before fclose, which may change errno; EIO stands in when the stream failed
  // without setting it.
  int err = std::ferror(f) ? (errno ? errno : EIO) : 0;
  std::fclose(f);
  if (err) throw io_command_error("Cannot read " + path_text(path), err);
  return bytes;
}

std::string data_url(std::string_view png) { return "data:image/png;base64," + base64_encode(png); }

// The skin likelihood of the saliency estimate.
float skin_likelihood(float r, float g, float b) {
  float y = 0.299f * r + 0.587f * g + 0.114f * b;
  // Too dark, too bright, or not reddish enough scores 0 before any chroma is worked out.
  if (!(y >= 28 && y <= 248 && r > b && r > 0.96f * g)) return 0;
  float cb = 128 - 0.168736f * r - 0.331264f * g + 0.5f * b;
  float cr = 128 + 0.5f * r - 0.418688f * g - 0.081312f * b;
  // Squared distance from an ellipse centred on Cb 106, Cr 150. For (200, 150, 130) Cb is about
  // 109.6 and Cr 154.6, so d is about 0.06 and the score about 0.92; it falls smoothly to 0 at d =
  // 1.6.
  float d = ((cb - 106) / 22) * ((cb - 106) / 22) + ((cr - 150) / 24) * ((cr - 150) / 24);
  if (d >= 1.6f) return 0;
  return std::min(1.0f, (1 - d / 1.6f) * (1 - d / 1.6f));
}

// An empty result means "use the other route": run_vision_cutout then calls heuristic_route with
// the same key.
std::optional<SubjectCutout> vision_route(const std::filesystem::path& source, const std::filesystem::path& out_folder,
                                          const std::string& key, const std::filesystem::path& helper) {
  auto out = out_folder / (key + "_vision.png");
  ToolCommand cmd;
  cmd.program = helper.string();
  cmd.args = {"cutout", source.string(), out.string()};
  try {
    ToolOutput run = run_tool_with_timeout(cmd, g_time_limit.load(), "Vision person segmentation");
    if (!run.status.success()) return std::nullopt;
  } catch (const CommandError&) {
    // A run that throws counts as no cut-out, so the command can still answer.
    return std::nullopt;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(out, ec)) return std::nullopt;

  Image rgba = to_rgba8(read_image_file(out));
  SubjectScan scan;
  for (std::uint32_t y = 0; y < rgba.height; ++y) {
    const std::uint8_t* row = &rgba.pixels[static_cast<std::size_t>(y) * rgba.width * 4];
    for (std::uint32_t x = 0; x < rgba.width; ++x)
      if (row[x * 4 + 3] > 32) scan.add(x, y);
  }
  // At least 65 pixels with alpha above 32 are needed, spread over more than one column and one
  // row; a speck or a one-pixel line is refused.
  if (scan.count <= 64 || scan.min_x == scan.max_x || scan.min_y == scan.max_y) return std::nullopt;

  // The data URL carries the helper's file byte for byte, not a second encoding of the decoded
  // pixels.
  std::string bytes = read_whole_file(out);

  SubjectCutout c;
  c.original_path = path_text(source);
  c.cutout_path = path_text(out);
  c.cutout_data_url = data_url(bytes);
  c.width = rgba.width;
  c.height = rgba.height;
  c.subject_box = scan.box(rgba.width, rgba.height);
  c.foreground_coverage = scan.coverage(rgba.width, rgba.height);
  c.method = "vision";
  return c;
}

SubjectCutout heuristic_route(const std::filesystem::path& source, const std::filesystem::path& out_folder,
                              const std::string& key) {
  auto out = out_folder / (key + "_matte.png");
  Image decoded = read_image_file(source);

  // The working image, at most 1280 x 1280.
  Image work;
  if (decoded.width > kWorkEdge || decoded.height > kWorkEdge) {
    // The smaller ratio keeps both sides within the limit: 4000 x 3000 gives 0.32 and so 1280 x
    // 960. The lower bound of 1 below keeps a very thin picture from rounding to a zero side.
    double s = std::min(static_cast<double>(kWorkEdge) / decoded.width, static_cast<double>(kWorkEdge) / decoded.height);
    auto nw = static_cast<std::uint32_t>(std::max<long long>(round_half_away(decoded.width * s), 1));
    auto nh = static_cast<std::uint32_t>(std::max<long long>(round_half_away(decoded.height * s), 1));
    work = to_rgba8(resize_filter(decoded, nw, nh, ResampleFilter::Lanczos3));
  } else {
    work = to_rgba8(decoded);
  }
  // Frees the full-size pixels; from here on only the working image and its size count.
  decoded = Image{};
  const std::uint32_t W = work.width, H = work.height;
  auto pixel = [&](std::uint32_t x, std::uint32_t y) { return &work.pixels[(static_cast<std::size_t>(y) * W + x) * 4]; };

  // Border samples: along the top (two rows) and down both sides.
  std::vector<std::array<float, 3>> samples;
  auto sample = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = pixel(x, y);
    samples.push_back(srgb_to_lab(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f));
  };
  // About 32 steps per side; the minimum of 1 lets the loops advance on pictures under 32 px. The
  // bottom edge is not sampled, so a body that runs out of the frame there is not learned as
  // background.
  std::uint32_t step_x = std::max(W / 32, 1u), step_y = std::max(H / 32, 1u);
  for (std::uint32_t x = 0; x < W; x += step_x) {
    sample(x, 0);
    if (H > 1) sample(x, std::min(H - 1, H / 12));
  }
  for (std::uint32_t y = 0; y < H; y += step_y) {
    sample(0, y);
    sample(W - 1, y);
  }

  // The subject's centre: below the faces, else where the eye goes.
  PhotoAnalysis estimate = estimate_saliency(work, true);
  float cx = estimate.saliency_x, cy = estimate.saliency_y;
  if (estimate.face_union) {
    const auto& f = *estimate.face_union;
    cx = f.x + f.width / 2;
    // Moves from the face towards the body: a face at y 0.1 with height 0.2 has its centre at 0.2,
    // which becomes 0.34.
    cy = std::clamp(f.y + f.height / 2 + 0.14f, 0.25f, 0.72f);
  }

  // The matte on a 160 x 160 grid.
  Image grid = to_rgba8(resize_filter(work, kMatte, kMatte, ResampleFilter::Triangle));
  std::vector<float> matte(kMatte * kMatte, 0.0f);
  for (int y = 0; y < kMatte; ++y) {
    for (int x = 0; x < kMatte; ++x) {
      const std::uint8_t* p = &grid.pixels[(static_cast<std::size_t>(y) * kMatte + x) * 4];
      float xc = (x + 0.5f) / kMatte, yc = (y + 0.5f) / kMatte;
      // Centre prior: 1 up to 0.18 of the ellipse's radius from the centre, then falling to 0 at
      // 1.18. The ellipse is taller than wide.
      float C = std::clamp(1.18f - std::sqrt(((yc - cy) / 0.46f) * ((yc - cy) / 0.46f) + ((xc - cx) / 0.36f) * ((xc - cx) / 0.36f)),
                           0.0f, 1.0f);
      auto lab = srgb_to_lab(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f);
      float best = INFINITY;
      for (const auto& s : samples) {
        float dl = lab[0] - s[0], da = lab[1] - s[1], db = lab[2] - s[2];
        // Distance to the nearest border colour, with lightness weighted down so that shading
        // counts less than hue.
        best = std::min(best, std::sqrt(0.65f * dl * dl + da * da + db * db));
      }
      float Q = std::clamp((best - 9.5f) / 22.0f, 0.0f, 1.0f);
      float K = skin_likelihood(p[0], p[1], p[2]) * 0.55f;
      // The centre prior alone reaches 0.42, under the 0.46 cut-off, so position without colour or
      // skin evidence stays background. Border contrast alone can reach 0.68, which maps to about
      // 0.94.
      float s = std::clamp(0.42f * C + 0.68f * Q + K, 0.0f, 1.0f);
      // Just above the cut-off the matte starts at 0.25, not 0, and it is full from 0.70.
      matte[static_cast<std::size_t>(y * kMatte + x)] = s <= 0.46f ? 0.0f : std::clamp((s - 0.38f) / 0.32f, 0.0f, 1.0f);
    }
  }
  // The 3 x 3 mean reads matte and writes a copy, so smoothed cells do not feed their neighbours.
  // The outermost cells keep their raw value.
  std::vector<float> smooth = matte;
  for (int y = 1; y < kMatte - 1; ++y) {
    for (int x = 1; x < kMatte - 1; ++x) {
      float sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += matte[static_cast<std::size_t>((y + dy) * kMatte + (x + dx))];
      smooth[static_cast<std::size_t>(y * kMatte + x)] = std::clamp(sum / 9.0f, 0.0f, 1.0f);
    }
  }

  // Apply to the alpha channel.
  SubjectScan scan;
  auto S = [&](std::uint32_t x, std::uint32_t y) { return smooth[static_cast<std::size_t>(y) * kMatte + x]; };
  for (std::uint32_t py = 0; py < H; ++py) {
    // Bilinear lookup into the grid: row 480 of 960 gives 79.5, halfway between grid rows 79 and
    // 80. The clamps keep both indices inside the grid.
    float fy = static_cast<float>(py) / H * 159.0f;
    auto y0 = static_cast<std::uint32_t>(std::floor(fy));
    std::uint32_t y1 = std::min(y0 + 1, 159u);
    y0 = std::min(y0, 159u);
    float ty = fy - y0;
    for (std::uint32_t px = 0; px < W; ++px) {
      float fx = static_cast<float>(px) / W * 159.0f;
      auto x0 = static_cast<std::uint32_t>(std::floor(fx));
      std::uint32_t x1 = std::min(x0 + 1, 159u);
      x0 = std::min(x0, 159u);
      float tx = fx - x0;
      float m = (1 - ty) * ((1 - tx) * S(x0, y0) + tx * S(x1, y0)) + ty * ((1 - tx) * S(x0, y1) + tx * S(x1, y1));
      m = std::clamp(m, 0.0f, 1.0f);
      std::uint8_t* p = pixel(px, py);
      // The matte scales the existing alpha, so pixels that were transparent stay so: 128 at matte
      // 0.5 becomes 64.
      auto alpha = static_cast<std::uint8_t>(std::min<long long>(round_half_away(p[3] / 255.0 * m * 255.0), 255));
      p[3] = alpha;
      if (alpha > 40) scan.add(px, py);
    }
  }

  std::string png;
  try {
    // Encoding finishes before the file is touched, so an encoding error leaves an earlier cut-out
    // in place.
    png = encode_png(work);
  } catch (const DecodeError& e) {
    fail(ErrorCode::DecodeFailed, "PNG encode error: " + e.message);
  }
  atomic_write_file(out, png);

  SubjectCutout c;
  c.original_path = path_text(source);
  c.cutout_path = path_text(out);
  c.cutout_data_url = data_url(png);
  c.width = W;
  c.height = H;
  // As the last route this one answers even when the matte is empty: the box then comes from the
  // saliency estimate, while the coverage still reports what was counted.
  c.subject_box = (scan.count > 0 && scan.min_x < scan.max_x && scan.min_y < scan.max_y) ? scan.box(W, H)
                                                                                          : estimate.subject_box;
  c.foreground_coverage = scan.coverage(W, H);
  c.method = "heuristic";
  return c;
}

}  // namespace

// Zero restores the default limit.
void set_cutout_time_limit_for_test(unsigned seconds) { g_time_limit = seconds ? seconds : kCutoutTimeLimitSeconds; }

Json subject_cutout_json(const SubjectCutout& c) {
  Json j = Json::object();
  j["originalPath"] = c.original_path;
  j["cutoutPath"] = c.cutout_path;
  j["cutoutDataUrl"] = c.cutout_data_url;
  j["width"] = c.width;
  j["height"] = c.height;
  j["subjectBox"] = normalized_rect_json(c.subject_box);
  j["foregroundCoverage"] = float_json(c.foreground_coverage);
  j["method"] = c.method;
  return j;
}

// The same path and modification time give the same key, so a repeated run reuses the file name,
// while an edited source gets a new one.
std::string cutout_key(const std::filesystem::path& source) {
  std::string text = path_text(source);
  std::uint64_t ms = 0;
  struct stat st{};
  // When stat fails the time stays 0 and the key rests on the path alone.
  if (::stat(source.c_str(), &st) == 0) ms = system_time_to_epoch_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // Shifting out the bytes makes the key independent of the machine's byte order: 0x0102 is
  // appended as 02 01 and six zeros.
  for (int i = 0; i < 8; ++i) text.push_back(static_cast<char>((ms >> (8 * i)) & 0xFF));
  return sha256_hex(text).substr(0, 24);
}

SubjectCutout run_vision_cutout(const std::filesystem::path& source, const std::filesystem::path& out_folder,
                                const std::optional<std::filesystem::path>& helper) {
  std::string key = cutout_key(source);
  if (helper) {
    if (auto c = vision_route(source, out_folder, key, *helper)) return *c;
  }
  return heuristic_route(source, out_folder, key);
}

}  // namespace nubo::vision
