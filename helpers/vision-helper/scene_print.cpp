// The scene print: a deterministic global descriptor of our own, 768 values.
//
//   128  HSV colour histogram of the whole picture (8 hue x 4 saturation x 4 value)
//    64  the same, coarser (4 x 2 x 2), for each quarter of a 2 x 2 grid
//   576  gradient orientation histograms (9 unsigned bins) of 8 x 8 cells of a
//        128 x 128 grey thumbnail
//
// Each histogram is turned into Hellinger form (square roots of its shares)
// and centred (the uniform histogram's value subtracted; for the gradient
// cells the cell's mean), so that unlike scenes point in unlike directions and
// a cosine or Euclidean comparison of two prints means something; each of the
// three groups is scaled to unit length and weighted, and the whole print is
// scaled to unit length. The main program projects it to 64 signed
// components; two photos of one scene land well under 0.4 of each other on
// the front end's scale, unrelated ones above 1.
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "vision_helper.hpp"

namespace vision {
namespace {

constexpr int kThumb = 128;
constexpr double kColourWeight = 0.62;
constexpr double kGridWeight = 0.45;
constexpr double kGradientWeight = 0.64;

int bin_of(int value, int range, int bins) { return std::min(bins - 1, value * bins / range); }

// Hellinger-centred values of a histogram appended to `out`.
void push_hellinger(std::vector<double>& out, const double* counts, int bins) {
  double total = 0;
  for (int i = 0; i < bins; ++i) total += counts[i];
  double centre = std::sqrt(1.0 / bins);
  for (int i = 0; i < bins; ++i) {
    double share = total > 0 ? counts[i] / total : 1.0 / bins;
    out.push_back(std::sqrt(share) - centre);
  }
}

void scale_to_unit(std::vector<double>& v, std::size_t from, double weight) {
  double sum = 0;
  for (std::size_t i = from; i < v.size(); ++i) sum += v[i] * v[i];
  double norm = std::sqrt(sum);
  for (std::size_t i = from; i < v.size(); ++i) v[i] = norm > 0 ? v[i] / norm * weight : 0.0;
}

}  // namespace

std::vector<float> scene_print(const cv::Mat& bgr) {
  cv::Mat thumb, hsv, grey;
  cv::resize(bgr, thumb, cv::Size(kThumb, kThumb), 0, 0, cv::INTER_AREA);
  cv::cvtColor(thumb, hsv, cv::COLOR_BGR2HSV);  // H 0..179, S and V 0..255
  cv::cvtColor(thumb, grey, cv::COLOR_BGR2GRAY);

  std::vector<double> v;
  v.reserve(768);

  // Colour: the whole picture and its four quarters.
  std::array<double, 128> global{};
  std::array<std::array<double, 16>, 4> quarters{};
  for (int y = 0; y < kThumb; ++y) {
    const cv::Vec3b* row = hsv.ptr<cv::Vec3b>(y);
    for (int x = 0; x < kThumb; ++x) {
      int h = row[x][0], s = row[x][1], val = row[x][2];
      global[static_cast<std::size_t>(bin_of(h, 180, 8) * 16 + bin_of(s, 256, 4) * 4 + bin_of(val, 256, 4))] += 1;
      int q = (y >= kThumb / 2 ? 2 : 0) + (x >= kThumb / 2 ? 1 : 0);
      quarters[static_cast<std::size_t>(q)]
              [static_cast<std::size_t>(bin_of(h, 180, 4) * 4 + bin_of(s, 256, 2) * 2 + bin_of(val, 256, 2))] += 1;
    }
  }
  push_hellinger(v, global.data(), 128);
  scale_to_unit(v, 0, kColourWeight);
  std::size_t grid_from = v.size();
  for (const auto& q : quarters) push_hellinger(v, q.data(), 16);
  scale_to_unit(v, grid_from, kGridWeight);

  // Structure: orientation histograms of 16 x 16 pixel cells.
  std::size_t grad_from = v.size();
  constexpr int kCell = 16, kCells = kThumb / kCell, kBins = 9;
  std::vector<double> cells(static_cast<std::size_t>(kCells * kCells * kBins), 0.0);
  for (int y = 0; y < kThumb; ++y) {
    for (int x = 0; x < kThumb; ++x) {
      int xl = std::max(x - 1, 0), xr = std::min(x + 1, kThumb - 1);
      int yu = std::max(y - 1, 0), yd = std::min(y + 1, kThumb - 1);
      double gx = static_cast<double>(grey.at<std::uint8_t>(y, xr)) - grey.at<std::uint8_t>(y, xl);
      double gy = static_cast<double>(grey.at<std::uint8_t>(yd, x)) - grey.at<std::uint8_t>(yu, x);
      double mag = std::sqrt(gx * gx + gy * gy);
      if (mag <= 0) continue;
      double angle = std::atan2(gy, gx) * 180.0 / M_PI;  // -180 .. 180
      if (angle < 0) angle += 180.0;
      if (angle >= 180.0) angle -= 180.0;
      int bin = std::min(kBins - 1, static_cast<int>(angle / (180.0 / kBins)));
      std::size_t cell = static_cast<std::size_t>((y / kCell) * kCells + (x / kCell));
      cells[cell * kBins + static_cast<std::size_t>(bin)] += mag;
    }
  }
  // A cell's histogram, in Hellinger form, less its own mean: flat cells give 0.
  constexpr double kFlatFloor = 2.0 * kCell * kCell;  // damps noise in almost flat cells
  for (int c = 0; c < kCells * kCells; ++c) {
    const double* h = &cells[static_cast<std::size_t>(c * kBins)];
    double total = 0;
    for (int b = 0; b < kBins; ++b) total += h[b];
    std::array<double, kBins> root{};
    double mean = 0;
    for (int b = 0; b < kBins; ++b) {
      root[static_cast<std::size_t>(b)] = std::sqrt(h[b] / (total + kFlatFloor));
      mean += root[static_cast<std::size_t>(b)];
    }
    mean /= kBins;
    for (int b = 0; b < kBins; ++b) v.push_back(root[static_cast<std::size_t>(b)] - mean);
  }
  scale_to_unit(v, grad_from, kGradientWeight);

  scale_to_unit(v, 0, 1.0);
  return std::vector<float>(v.begin(), v.end());
}

}  // namespace vision
