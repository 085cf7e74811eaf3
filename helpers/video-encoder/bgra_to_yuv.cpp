/*
 * Converts BGRA rows to planar 4:2:0 with integer arithmetic. bgra_to_yuv420() cuts the height
 * into bands of row pairs, runs bgra_to_yuv420_rows() on them in parallel and joins the threads
 * before it returns. The bands need no lock, since each pair of rows writes its own luma and
 * chroma rows.
 */
#include "bgra_to_yuv.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace nubo::videoenc {

namespace {
// BT.709: Kr = 0.2126, Kb = 0.0722. Limited range: Y' 16..235 (219 steps),
// Cb/Cr 16..240 (224 steps). Coefficients scaled by 2^16 for 0..255 input.
constexpr double kR = 0.2126, kB = 0.0722, kG = 1.0 - kR - kB;
constexpr int fix(double v) { return static_cast<int>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }
constexpr int YR = fix(219.0 / 255.0 * kR), YG = fix(219.0 / 255.0 * kG), YB = fix(219.0 / 255.0 * kB);
constexpr double cb_scale = 224.0 / 255.0 / (2.0 * (1.0 - kB));
constexpr double cr_scale = 224.0 / 255.0 / (2.0 * (1.0 - kR));
constexpr int UR = fix(-kR * cb_scale), UG = fix(-kG * cb_scale), UB = fix((1.0 - kB) * cb_scale);
constexpr int VR = fix((1.0 - kR) * cr_scale), VG = fix(-kG * cr_scale), VB = fix(-kB * cr_scale);

inline std::uint8_t luma(int r, int g, int b) {
  // Adds the offset of 16 and a half for rounding. The three weights sum to 56284, so white gives
  // 235 and black 16, and no clamp is needed.
  return static_cast<std::uint8_t>((YR * r + YG * g + YB * b + (16 << 16) + (1 << 15)) >> 16);
}
// cr, cg and cb are the weights of red, green and blue. For grey they nearly cancel and give 128;
// pure blue with the U weights gives 240.
inline std::uint8_t chroma(int cr, int cg, int cb, int r4, int g4, int b4) {
  // r4, g4, b4 are sums of four pixels: divide by 4 through two more bits.
  int v = (cr * r4 + cg * g4 + cb * b4 + (128 << 18) + (1 << 17)) >> 18;
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}
}  // namespace

void bgra_to_yuv420_rows(const std::uint8_t* bgra, int bgra_stride, int width, int row_begin, int row_end,
                         const YuvPlanes& out) {
  for (int row = row_begin; row < row_end; row += 2) {
    const std::uint8_t* s0 = bgra + static_cast<std::ptrdiff_t>(row) * bgra_stride;
    const std::uint8_t* s1 = s0 + bgra_stride;
    std::uint8_t* y0 = out.y + static_cast<std::ptrdiff_t>(row) * out.y_stride;
    std::uint8_t* y1 = y0 + out.y_stride;
    std::uint8_t* u = out.u + static_cast<std::ptrdiff_t>(row / 2) * out.u_stride;
    std::uint8_t* v = out.v + static_cast<std::ptrdiff_t>(row / 2) * out.v_stride;
    for (int x = 0; x < width; x += 2) {
      const std::uint8_t* a = s0 + x * 4;
      const std::uint8_t* b = s1 + x * 4;
      y0[x] = luma(a[2], a[1], a[0]);
      y0[x + 1] = luma(a[6], a[5], a[4]);
      y1[x] = luma(b[2], b[1], b[0]);
      y1[x + 1] = luma(b[6], b[5], b[4]);
      int r4 = a[2] + a[6] + b[2] + b[6];
      int g4 = a[1] + a[5] + b[1] + b[5];
      int b4 = a[0] + a[4] + b[0] + b[4];
      u[x / 2] = chroma(UR, UG, UB, r4, g4, b4);
      v[x / 2] = chroma(VR, VG, VB, r4, g4, b4);
    }
  }
}

void bgra_to_yuv420(const std::uint8_t* bgra, int bgra_stride, int width, int height, const YuvPlanes& out,
                    int threads) {
  const int pairs = height / 2;
  // Leaves at least 16 row pairs to a thread: 1080 rows are 540 pairs, so 33 threads at most.
  threads = std::clamp(threads, 1, std::max(1, pairs / 16));
  if (threads == 1) {
    bgra_to_yuv420_rows(bgra, bgra_stride, width, 0, height, out);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(threads - 1));
  // Counts in pairs and doubles, so that each band starts on an even row: with 4 threads and 540
  // pairs, band(1) is 270.
  auto band = [&](int i) { return 2 * static_cast<int>(static_cast<long long>(pairs) * i / threads); };
  for (int i = 1; i < threads; ++i) {
    workers.emplace_back([&, i] { bgra_to_yuv420_rows(bgra, bgra_stride, width, band(i), band(i + 1), out); });
  }
  bgra_to_yuv420_rows(bgra, bgra_stride, width, 0, band(1), out);
  for (auto& w : workers) w.join();
}

}  // namespace nubo::videoenc
