// Resampling: exact area averaging for proxies and thumbnails and separable
// kernels (triangle, Lanczos3, Catmull-Rom) for the analyses. Rows stream
// through a small ring, so memory stays near one output image.
#include <algorithm>
#include <cmath>

#include "imaging_engine/image.hpp"

namespace nubo {

namespace {

// One output pixel's share of the source along one axis: `weights[k]` belongs to source index
// `start + k`. Both builders below leave at least one weight, summing to about 1, which keeps flat
// areas at their value.
struct Contrib {
  std::uint32_t start = 0;
  std::vector<float> weights;
};

// Weighs each source pixel by how much of it the output pixel's span covers. For 5 pixels to 2 the
// step is 2.5: output 0 spans 0 to 2.5 and gets 0.4, 0.4, 0.2; output 1 starts at source 2 with
// 0.2, 0.4, 0.4.
std::vector<Contrib> area_contribs(std::uint32_t in, std::uint32_t out) {
  std::vector<Contrib> c(out);
  const double s = static_cast<double>(in) / out;
  for (std::uint32_t x = 0; x < out; ++x) {
    double a = x * s, b = (x + 1) * s;
    // Rounding in the product can push the last span slightly past the source edge.
    if (b > in) b = in;
    auto first = static_cast<std::uint32_t>(std::floor(a));
    auto last = static_cast<std::uint32_t>(std::ceil(b));
    if (last > in) last = in;
    if (last <= first) last = first + 1;
    c[x].start = first;
    double total = 0;
    for (std::uint32_t j = first; j < last; ++j) {
      double lo = std::max<double>(a, j), hi = std::min<double>(b, j + 1.0);
      double wgt = std::max(0.0, hi - lo);
      c[x].weights.push_back(static_cast<float>(wgt));
      total += wgt;
    }
    // A span that rounding has left without any overlap takes its first pixel whole, which also
    // avoids dividing by zero.
    if (total <= 0) {
      c[x].weights.assign(last - first, 0.f);
      c[x].weights[0] = 1.f;
      total = 1;
    }
    for (float& wv : c[x].weights) wv = static_cast<float>(wv / total);
  }
  return c;
}

// Kernel value at distance `x` from the centre. Lanczos3 and Catmull-Rom dip below zero
// (Catmull-Rom gives -0.0625 at 1.5), so filtered values can leave the 0 to 255 range.
double kernel(ResampleFilter f, double x) {
  x = std::fabs(x);
  switch (f) {
    case ResampleFilter::Triangle: return x < 1 ? 1 - x : 0;
    case ResampleFilter::Lanczos3: {
      // The formula becomes 0/0 at the centre; its limit there is 1.
      if (x < 1e-8) return 1;
      if (x >= 3) return 0;
      double px = M_PI * x;
      return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
    }
    case ResampleFilter::CatmullRom: {
      // Keys cubic with B = 0, C = 0.5.
      if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
      if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
      return 0;
    }
  }
  return 0;
}

// Radius beyond which `kernel` returns 0. The two must agree: a smaller radius here would cut off
// part of the kernel.
double support_of(ResampleFilter f) {
  switch (f) {
    case ResampleFilter::Triangle: return 1;
    case ResampleFilter::Lanczos3: return 3;
    case ResampleFilter::CatmullRom: return 2;
  }
  return 1;
}

// Samples the kernel at source pixel centres around each output centre. Triangle from 8 pixels to
// 4: the step is 2, output 1 has its centre at 3.0 and reads pixels 1 to 4 with raw values 0.25,
// 0.75, 0.75, 0.25, which become 0.125, 0.375, 0.375, 0.125.
std::vector<Contrib> kernel_contribs(std::uint32_t in, std::uint32_t out, ResampleFilter f) {
  std::vector<Contrib> c(out);
  const double s = static_cast<double>(in) / out;
  // When shrinking, the kernel widens with the step so that no source pixel is skipped; when
  // enlarging, it keeps its natural width.
  const double scale = std::max(1.0, s);
  const double support = support_of(f) * scale;
  for (std::uint32_t x = 0; x < out; ++x) {
    double centre = (x + 0.5) * s;
    long lo = static_cast<long>(std::floor(centre - support));
    long hi = static_cast<long>(std::ceil(centre + support));
    // The window is clipped at the image edges; dividing by the remaining total makes up for the
    // lost weights, so borders don't darken.
    lo = std::max(lo, 0L);
    hi = std::min(hi, static_cast<long>(in));
    if (hi <= lo) hi = lo + 1;
    c[x].start = static_cast<std::uint32_t>(lo);
    double total = 0;
    std::vector<double> ws;
    for (long j = lo; j < hi; ++j) {
      double wv = kernel(f, (j + 0.5 - centre) / scale);
      ws.push_back(wv);
      total += wv;
    }
    // Negative and positive weights could cancel out; dividing by such a sum would blow up, so the
    // nearest pixel is used alone.
    if (std::fabs(total) < 1e-12) {
      ws.assign(ws.size(), 0);
      std::size_t nearest = std::min<std::size_t>(ws.size() - 1, static_cast<std::size_t>(std::max(0.0, centre - lo)));
      ws[nearest] = 1;
      total = 1;
    }
    for (double wv : ws) c[x].weights.push_back(static_cast<float>(wv / total));
  }
  return c;
}

// Filters rows horizontally on demand, then blends them vertically. `CH` must equal the image's
// channel count, and `cx` and `cy` need one entry per output column and row, with indices inside
// the source.
template <int CH>
Image run_separable_ch(const Image& im, std::uint32_t ow, std::uint32_t oh, const std::vector<Contrib>& cx, const std::vector<Contrib>& cy) {
  Image out = Image::blank(ow, oh, CH);
  // The ring holds as many rows as the tallest vertical window. Consecutive rows within one window
  // therefore fall into different slots and can't overwrite each other.
  std::size_t ring = 1;
  for (const auto& c : cy) ring = std::max(ring, c.weights.size());
  const std::size_t row_floats = std::size_t(ow) * CH;
  std::vector<float> rows(ring * row_floats);
  std::vector<long> slot_row(ring, -1);
  std::vector<float> acc(row_floats);
  // Returns source row `sy` filtered to the output width, computing it only if its slot holds
  // another row. Overlapping windows of neighbouring output rows thus share the work. The pointer
  // holds good until a row with the same slot is requested.
  auto hrow = [&](std::uint32_t sy) -> const float* {
    std::size_t slot = sy % ring;
    float* dst = rows.data() + slot * row_floats;
    if (slot_row[slot] == static_cast<long>(sy)) return dst;
    const std::uint8_t* src = im.pixels.data() + std::size_t(sy) * im.width * CH;
    for (std::uint32_t x = 0; x < ow; ++x) {
      const Contrib& c = cx[x];
      float v[CH] = {};
      const std::uint8_t* p = src + std::size_t(c.start) * CH;
      const float* wp = c.weights.data();
      const std::size_t n = c.weights.size();
      for (std::size_t k = 0; k < n; ++k, p += CH) {
        const float wv = wp[k];
        for (int q = 0; q < CH; ++q) v[q] += wv * static_cast<float>(p[q]);
      }
      for (int q = 0; q < CH; ++q) dst[std::size_t(x) * CH + q] = v[q];
    }
    slot_row[slot] = sy;
    return dst;
  };
  for (std::uint32_t y = 0; y < oh; ++y) {
    const Contrib& c = cy[y];
    float* a = acc.data();
    {
      // The first row is assigned rather than added, which wipes the previous output row from
      // `acc`.
      const float* r = hrow(c.start);
      const float wv = c.weights[0];
      for (std::size_t i = 0; i < row_floats; ++i) a[i] = wv * r[i];
    }
    for (std::size_t k = 1; k < c.weights.size(); ++k) {
      const float* r = hrow(c.start + static_cast<std::uint32_t>(k));
      const float wv = c.weights[k];
      for (std::size_t i = 0; i < row_floats; ++i) a[i] += wv * r[i];
    }
    std::uint8_t* d = out.pixels.data() + std::size_t(y) * row_floats;
    for (std::size_t i = 0; i < row_floats; ++i) {
      // Adding 0.5 before truncation rounds to nearest (99.6 becomes 100); the clamp catches
      // overshoot from negative weights.
      float v = a[i] + 0.5f;
      d[i] = static_cast<std::uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v);
    }
  }
  return out;
}

// Turns the run-time channel count into a template argument, so the innermost loops have a fixed
// length.
Image run_separable(const Image& im, std::uint32_t ow, std::uint32_t oh, const std::vector<Contrib>& cx, const std::vector<Contrib>& cy) {
  switch (im.channels) {
    case 1: return run_separable_ch<1>(im, ow, oh, cx, cy);
    case 2: return run_separable_ch<2>(im, ow, oh, cx, cy);
    case 3: return run_separable_ch<3>(im, ow, oh, cx, cy);
    default: return run_separable_ch<4>(im, ow, oh, cx, cy);
  }
}

}  // namespace

// An empty source or a zero side gives a blank image of the requested size, and an unchanged size
// gives a plain copy; neither reaches the weight builders, which divide by the output size.
Image resize_area(const Image& im, std::uint32_t w, std::uint32_t h) {
  if (im.empty() || w == 0 || h == 0) return Image::blank(w, h, im.channels ? im.channels : 3);
  if (w == im.width && h == im.height) return im;
  return run_separable(im, w, h, area_contribs(im.width, w), area_contribs(im.height, h));
}

Image resize_filter(const Image& im, std::uint32_t w, std::uint32_t h, ResampleFilter f) {
  if (im.empty() || w == 0 || h == 0) return Image::blank(w, h, im.channels ? im.channels : 3);
  if (w == im.width && h == im.height) return im;
  return run_separable(im, w, h, kernel_contribs(im.width, w, f), kernel_contribs(im.height, h, f));
}

// Size with both sides within `limit`, proportions kept, never enlarged. 6000x4000 with limit 2048
// gives 2048x1365. A very thin image keeps at least 1 pixel: 5000x1 with limit 100 gives 100x1.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t w, std::uint32_t h, std::uint32_t limit) {
  if (limit >= std::max(w, h)) return {w, h};
  double f = std::min(static_cast<double>(limit) / w, static_cast<double>(limit) / h);
  auto nw = static_cast<std::uint32_t>(std::max(1LL, round_half_away(w * f)));
  auto nh = static_cast<std::uint32_t>(std::max(1LL, round_half_away(h * f)));
  return {nw, nh};
}

Image fit_long_edge(const Image& im, std::uint32_t limit) {
  auto [w, h] = fitted_size(im.width, im.height, limit);
  if (w == im.width && h == im.height) return im;
  return resize_area(im, w, h);
}

// Relies on alpha being the last channel and stops at the first pixel below 255.
bool has_transparency(const Image& im) {
  if (!im.has_alpha()) return false;
  const std::size_t n = std::size_t(im.width) * im.height;
  const int c = im.channels;
  for (std::size_t i = 0; i < n; ++i)
    if (im.pixels[i * c + (c - 1)] < 255) return true;
  return false;
}

// Judges colour from a sparse grid, taking the spread between the largest and smallest of R, G and
// B as chroma. The mean catches a faint tint over the whole picture, the share a small but vivid
// area. Images with fewer than three channels have zero chroma and pass.
bool is_black_and_white(const Image& src) {
  if (src.empty()) return false;
  // About 48 steps per side: 6000x4000 is read every 125 columns and 83 rows, 2352 samples. The
  // minimum of 1 keeps the loops advancing on images smaller than 48 pixels.
  const std::uint32_t sx = std::max<std::uint32_t>(1, src.width / 48), sy = std::max<std::uint32_t>(1, src.height / 48);
  const int c = src.channels;
  float sum = 0;
  std::uint64_t n = 0, strong = 0;
  for (std::uint32_t y = 0; y < src.height; y += sy) {
    for (std::uint32_t x = 0; x < src.width; x += sx) {
      const std::uint8_t* p = src.pixels.data() + (std::size_t(y) * src.width + x) * c;
      int chroma = 0;
      if (c >= 3) chroma = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
      sum += static_cast<float>(chroma);
      if (chroma > 18) ++strong;
      ++n;
    }
  }
  float mean = sum / static_cast<float>(n);
  float share = static_cast<float>(strong) / static_cast<float>(n);
  return mean < 6.5f && share < 0.03f;
}

}  // namespace nubo
