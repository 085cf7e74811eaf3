/*
 * Analyses one photo, from the text a helper program prints when its run succeeds, and otherwise
 * from the built-in estimate alone. The helper's lines are walked twice, once for faces and once
 * for the scene print. Faces become one merged box and a sorted list, while the scene print is
 * projected to a short byte string that also carries the photo's mean colour. The built-in
 * estimate is the starting point in both cases, so helper results only add to it or replace parts
 * of it.
 */
#include "vision/photo_analysis.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/json.hpp"
#include "core/tool_runner.hpp"
#include "vision/vision_text.hpp"

namespace nubo::vision {
namespace {

std::atomic<unsigned> g_time_limit{kAnalyzeTimeLimitSeconds};

// "+"? digits, 0..255
std::optional<int> parse_revision(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checking inside the loop stops a long run of digits before value can overflow.
    if (value > 255) return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace

void set_analyze_time_limit_for_test(unsigned seconds) { g_time_limit = seconds ? seconds : kAnalyzeTimeLimitSeconds; }

// Advances index past every line it looks at, including rejected ones, so repeated calls walk the
// output once and end with no value.
std::optional<NormalizedRect> parse_face_line(const std::vector<std::string_view>& lines, std::size_t& index) {
  while (index < lines.size()) {
    std::string_view line = lines[index++];
    if (line.rfind("FACE ", 0) != 0) continue;
    std::vector<float> numbers;
    for (auto piece : split_unicode_whitespace(line.substr(5))) {
      // Pieces that are not numbers are dropped rather than spoiling the line; what counts is that
      // exactly four numbers remain.
      if (auto v = parse_f32(piece)) numbers.push_back(*v);
    }
    if (numbers.size() != 4) continue;
    float x = numbers[0], y = numbers[1], w = numbers[2], h = numbers[3];
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !(w > 0) || !std::isfinite(h) || !(h > 0)) continue;
    return NormalizedRect{x, y, w, h};
  }
  return std::nullopt;
}

// Encloses the faces that have at least a quarter of the largest face's area, so small background
// faces do not widen the box. With a largest area of 0.04, faces under 0.01 are left out.
std::optional<NormalizedRect> merge_faces(const std::vector<NormalizedRect>& faces) {
  float largest = 0;
  for (const auto& f : faces) largest = std::max(largest, f.width * f.height);
  float min_x = 1, min_y = 1, max_x = 0, max_y = 0;
  bool any = false;
  for (const auto& f : faces) {
    if (!(f.width * f.height >= 0.25f * largest)) continue;
    any = true;
    min_x = std::min(min_x, f.x);
    min_y = std::min(min_y, f.y);
    max_x = std::max(max_x, f.x + f.width);
    max_y = std::max(max_y, f.y + f.height);
  }
  if (!any || !(min_x < max_x) || !(min_y < max_y)) return std::nullopt;
  NormalizedRect u;
  u.x = std::clamp(min_x, 0.0f, 1.0f);
  u.y = std::clamp(min_y, 0.0f, 1.0f);
  u.width = std::min(std::max(max_x - min_x, 0.02f), std::max(1.0f - u.x, 0.02f));
  u.height = std::min(std::max(max_y - min_y, 0.02f), std::max(1.0f - u.y, 0.02f));
  return u;
}

std::vector<NormalizedRect> listed_faces(const std::vector<NormalizedRect>& faces) {
  std::vector<NormalizedRect> out;
  // One side of a box inside [0, 1]: kept as it is when it lies inside, else clipped.
  auto clip = [](float start, float size, float& out_start, float& out_size) {
    // Returning the original size avoids the rounding that start + size - start would bring. A
    // side that starts at -0.1 with size 0.3 is clipped to start 0 and size 0.2.
    if (start >= 0.0f && start + size <= 1.0f) {
      out_start = start;
      out_size = size;
    } else {
      out_start = std::clamp(start, 0.0f, 1.0f);
      out_size = std::clamp(start + size, 0.0f, 1.0f) - out_start;
    }
    return out_size > 0.0f;
  };
  for (const auto& f : faces) {
    NormalizedRect r;
    if (clip(f.x, f.width, r.x, r.width) && clip(f.y, f.height, r.y, r.height)) out.push_back(r);
  }
  // Sorting before the cut keeps the largest faces, and the stable sort leaves equal areas in the
  // helper's order.
  std::stable_sort(out.begin(), out.end(),
                   [](const NormalizedRect& a, const NormalizedRect& b) { return a.width * a.height > b.width * b.height; });
  if (out.size() > kMaxListedFaces) out.resize(kMaxListedFaces);
  return out;
}

// Expects a revision followed by at least 64 finite numbers. Unlike a face line, one bad piece
// rejects the whole print, because a dropped value would shift all later ones.
std::optional<ScenePrint> parse_scene_line(const std::vector<std::string_view>& lines) {
  for (std::string_view line : lines) {
    if (line.rfind("SCENE ", 0) != 0) continue;
    // Only the first SCENE line is ever looked at.
    auto pieces = split_unicode_whitespace(line.substr(6));
    if (pieces.empty()) return std::nullopt;
    auto revision = parse_revision(pieces[0]);
    if (!revision) return std::nullopt;
    ScenePrint print;
    print.revision = *revision;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      auto v = parse_f32(pieces[i]);
      if (!v || !std::isfinite(*v)) return std::nullopt;
      print.values.push_back(*v);
    }
    if (print.values.size() < 64) return std::nullopt;
    return print;
  }
  return std::nullopt;
}

// Adds or subtracts every value by a pseudo-random sign, 64 times over, to get 64 sums. The seed
// and the loop order fix which sign each value gets, so changing either makes new vectors
// incomparable with old ones. The layout is a leading 1, the revision, 64 signed bytes, then mean
// L, a and b.
std::string scene_vector_bytes(const ScenePrint& print, const Image& image) {
  std::array<double, 64> acc{};
  SplitMix64 gen{kProjectionSeed};
  for (std::size_t i = 0; i < 64; ++i) {
    for (float p : print.values) {
      std::uint64_t draw = gen.next();
      if ((draw >> 63) == 0) acc[i] += static_cast<double>(p);
      else acc[i] -= static_cast<double>(p);
    }
  }
  double q = 0;
  for (double a : acc) q += a * a;
  // An all-zero print divides by 1 and yields zero bytes.
  double norm = q > 0 ? std::sqrt(q) : 1.0;

  std::string out(69, '\0');
  out[0] = 1;
  out[1] = static_cast<char>(static_cast<std::uint8_t>(print.revision));
  for (std::size_t i = 0; i < 64; ++i) {
    float f = static_cast<float>(acc[i] / norm);
    // Components beyond about 0.5 saturate: 0.1 gives 25, while 0.6 would give 152 and is cut to
    // 127.
    long long c = std::clamp<long long>(round_half_away(static_cast<double>(f * 254.0f)), -127, 127);
    out[2 + i] = static_cast<char>(static_cast<std::int8_t>(c));
  }

  // The mean colour of a 48 x 48 resample.
  Image small = to_rgb8(resize_filter(to_rgb8(image), 48, 48, ResampleFilter::Triangle));
  float sl = 0, sa = 0, sb = 0;
  std::size_t count = static_cast<std::size_t>(small.width) * small.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &small.pixels[i * 3];
    auto lab = srgb_to_lab(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f);
    sl += lab[0];
    sa += lab[1];
    sb += lab[2];
  }
  float denom = static_cast<float>(std::max<std::size_t>(count, 1));
  float ml = sl / denom, ma = sa / denom, mb = sb / denom;
  out[66] = static_cast<char>(static_cast<std::uint8_t>(
      std::clamp<long long>(round_half_away(static_cast<double>(ml / 100.0f * 255.0f)), 0, 255)));
  out[67] = static_cast<char>(static_cast<std::int8_t>(std::clamp<long long>(round_half_away(ma), -127, 127)));
  out[68] = static_cast<char>(static_cast<std::int8_t>(std::clamp<long long>(round_half_away(mb), -127, 127)));
  return out;
}

PhotoAnalysis analysis_from_helper_output(std::string_view output, const Image& image) {
  // Without a usable face the estimate's own face and framing fields stay, and by_vision is set
  // even then.
  PhotoAnalysis a = estimate_saliency(image, false);
  a.by_vision = true;
  std::string text = utf8_lossy(output);
  auto lines = split_output_lines(text);
  std::vector<NormalizedRect> faces;
  std::size_t index = 0;
  while (auto face = parse_face_line(lines, index)) faces.push_back(*face);
  if (auto u = merge_faces(faces)) {
    a.face_union = u;
    a.faces = listed_faces(faces);
    a.has_tiny_face = u->width < 0.065f || u->height < 0.085f;
    float cx = u->x + u->width / 2, cy = u->y + u->height / 2;
    // The merged box is off centre when its middle lies more than 0.17 from the frame's: (0.65,
    // 0.6) is about 0.18 away and counts.
    a.is_off_center = std::hypot(cx - 0.5f, cy - 0.5f) > 0.17f;
  }
  if (auto print = parse_scene_line(lines)) a.scene_vector = base64_encode(scene_vector_bytes(*print, image));
  return a;
}

std::map<std::string, std::string> analysis_environment() {
  // An analysis is a fresh process that takes some tens of megabytes for its
  // image pyramids; on a virtual machine each first touch of a page is dear.
  // glibc's malloc asks for transparent huge pages when told so: a 2 MiB page
  // is one fault instead of 512 (about half the helper's system time).
  std::map<std::string, std::string> env = inherited_environment();
  // Indexing creates an empty entry when the variable is absent. Existing tunables are kept and
  // joined with a colon, and a hugetlb setting already present wins.
  std::string& tunables = env["GLIBC_TUNABLES"];
  if (tunables.find("glibc.malloc.hugetlb=") == std::string::npos)
    tunables += (tunables.empty() ? "" : ":") + std::string("glibc.malloc.hugetlb=1");
  return env;
}

Image read_image_for_analysis(const std::filesystem::path& image) { return read_image_file(image, 128); }

PhotoAnalysis analyze_photo_with_helper(const std::filesystem::path& image_path,
                                        const std::optional<std::filesystem::path>& helper, int helper_nice) {
  std::optional<std::string> output;
  if (helper) {
    ToolCommand cmd;
    cmd.program = helper->string();
    cmd.args = {"analyze", image_path.string()};
    cmd.env = analysis_environment();
    cmd.nice = helper_nice;
    try {
      ToolOutput run = run_tool_with_timeout(cmd, g_time_limit.load(), "Vision photo analysis");
      // Output of a run that exits with failure is dropped, so partial results are not parsed.
      if (run.status.success()) output = std::move(run.stdout_bytes);
    } catch (const CommandError&) {
      // Not started, too slow or not awaited: the built-in analysis answers.
    }
  }
  // This read is outside the try block, so an error raised here reaches the caller instead of
  // being swallowed like a helper failure.
  Image image = read_image_for_analysis(image_path);
  if (!output) return estimate_saliency(image, true);
  return analysis_from_helper_output(*output, image);
}

}  // namespace nubo::vision
