// `analyze`: face rectangles from a small convolutional face detector, then
// the scene print.
//
// The detector is the tiny face detector of the npm package
// @vladmandic/face-api (a YOLO-style network of depthwise-separable
// convolutions, 8-bit weights, MIT), its weights linked into the program and
// the network built here layer by layer for OpenCV's DNN module. It replaced
// three Haar cascade passes (frontal, profile, mirrored profile) that cost
// 3.4 s of CPU on a textured 2,000 px proxy (every window of foliage or lace
// went deep into the cascades) and found fewer faces with more stray boxes on
// photos like a wedding's (bench/photo_analysis.sh; the fixture is
// tests/vision_helper/make_wedding_photos.py). The LBP cascades were tried as a
// cheap first pass and found a quarter of the faces.
//
// The network sees faces from about 20 px to 300 px, on a grid of 32 px
// cells, so it runs twice: on the photo brought to 1,504 px on the long edge
// (faces down to 3 % of the short edge, 40 px of a 2,000 px proxy) and to
// 640 px (faces up to the whole frame); the boxes of both passes are merged
// by non-maximum suppression.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "face_model_data.hpp"
#include "vision_helper.hpp"

namespace vision {
namespace {

// Long edges of the two passes (multiples of the 32 px cell).
constexpr int kFinePassEdge = 1504;
constexpr int kCoarsePassEdge = 640;
constexpr int kCell = 32;
// A box counts from this score on; boxes overlapping a better one by more
// than kOverlap (intersection over union) are dropped.
constexpr float kScoreThreshold = 0.4f;
constexpr float kOverlap = 0.4f;
// The network's input: RGB minus this mean, divided by 255.
const cv::Scalar kMeanRgb(117.001, 114.697, 97.404);
// The five anchor boxes in cells (width, height).
constexpr float kAnchorW[5] = {1.603231f, 6.041143f, 2.882459f, 4.266906f, 9.041765f};
constexpr float kAnchorH[5] = {2.094468f, 7.080126f, 3.518061f, 5.178857f, 10.66308f};

// Tensor `index` of the linked weights, dequantised, with its element count checked.
std::vector<float> tensor(int index, std::size_t expected) {
  const FaceModelTensor& t = kFaceModelTensors[index];
  if (t.count != expected || t.offset > kFaceModelByteCount || kFaceModelByteCount - t.offset < t.count)
    throw std::runtime_error("the linked face model is damaged");
  std::vector<float> out(t.count);
  for (std::size_t i = 0; i < t.count; ++i) out[i] = kFaceModelBytes[t.offset + i] * t.scale + t.low;
  return out;
}

// A convolution's weights from the stored layout (height, width, in, out) to
// OpenCV's (out, in, height, width).
cv::Mat conv_weights(int index, int kernel, int in, int out) {
  std::vector<float> v = tensor(index, static_cast<std::size_t>(kernel) * kernel * in * out);
  cv::Mat m(std::vector<int>{out, in, kernel, kernel}, CV_32F);
  auto* dst = m.ptr<float>();
  for (int y = 0; y < kernel; ++y)
    for (int x = 0; x < kernel; ++x)
      for (int i = 0; i < in; ++i)
        for (int o = 0; o < out; ++o)
          dst[((o * in + i) * kernel + y) * kernel + x] = v[((y * kernel + x) * in + i) * out + o];
  return m;
}

// A depthwise 3x3 filter from (height, width, channels, 1) to (channels, 1, height, width).
cv::Mat depthwise_weights(int index, int channels) {
  std::vector<float> v = tensor(index, 9u * channels);
  cv::Mat m(std::vector<int>{channels, 1, 3, 3}, CV_32F);
  auto* dst = m.ptr<float>();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < channels; ++c) dst[(c * 3 + y) * 3 + x] = v[(y * 3 + x) * channels + c];
  return m;
}

cv::Mat bias(int index, int count) { return cv::Mat(tensor(index, count)).reshape(1, 1).clone(); }

class NetBuilder {
 public:
  void conv(const std::string& name, const cv::Mat& weights, const cv::Mat* b, int pad, int group) {
    cv::dnn::LayerParams p;
    p.set("kernel_h", weights.size[2]);
    p.set("kernel_w", weights.size[3]);
    p.set("num_output", weights.size[0]);
    p.set("pad_h", pad);
    p.set("pad_w", pad);
    p.set("stride", 1);
    p.set("group", group);
    p.set("bias_term", b != nullptr);
    p.blobs.push_back(weights);
    if (b) p.blobs.push_back(*b);
    net.addLayerToPrev(name, "Convolution", p);
  }
  // Leaky ReLU with slope 0.1.
  void leaky(const std::string& name) {
    cv::dnn::LayerParams p;
    p.set("negative_slope", 0.1f);
    net.addLayerToPrev(name, "ReLU", p);
  }
  // 2x2 max pooling, padded at the end where the size is odd (as the network was trained).
  void pool(const std::string& name, int stride) {
    cv::dnn::LayerParams p;
    p.set("pool", "max");
    p.set("kernel_size", 2);
    p.set("stride", stride);
    p.set("pad_mode", "SAME");
    net.addLayerToPrev(name, "Pooling", p);
  }
  cv::dnn::Net net;
};

cv::dnn::Net build_net() {
  NetBuilder b;
  cv::Mat b0 = bias(1, 16);
  b.conv("conv0", conv_weights(0, 3, 3, 16), &b0, 0, 1);
  b.leaky("leaky0");
  b.pool("pool0", 2);
  const int channels[6] = {16, 32, 64, 128, 256, 512};
  for (int i = 1; i <= 5; ++i) {
    int in = channels[i - 1], out = channels[i], first = 2 + (i - 1) * 3;
    std::string n = "conv" + std::to_string(i);
    b.conv(n + "dw", depthwise_weights(first, in), nullptr, 1, in);
    cv::Mat bi = bias(first + 2, out);
    b.conv(n + "pw", conv_weights(first + 1, 1, in, out), &bi, 0, 1);
    b.leaky(n + "leaky");
    b.pool(n + "pool", i < 5 ? 2 : 1);
  }
  cv::Mat b8 = bias(18, 25);
  b.conv("conv8", conv_weights(17, 1, 512, 25), &b8, 0, 1);
  b.net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  b.net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return b.net;
}

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// One pass with the photo brought to `long_edge`: boxes in pixels of `bgr` with their scores.
void run_pass(cv::dnn::Net& net, const cv::Mat& bgr, int long_edge, std::vector<cv::Rect>& boxes,
              std::vector<float>& scores) {
  double s = static_cast<double>(long_edge) / std::max(bgr.cols, bgr.rows);
  int w = std::max(kCell, static_cast<int>(std::lround(bgr.cols * s / kCell)) * kCell);
  int h = std::max(kCell, static_cast<int>(std::lround(bgr.rows * s / kCell)) * kCell);
  cv::Mat input;
  cv::resize(bgr, input, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  net.setInput(cv::dnn::blobFromImage(input, 1.0 / 255, cv::Size(), kMeanRgb, true, false));
  cv::Mat out = net.forward();
  if (out.dims != 4 || out.size[1] != 25) throw std::runtime_error("the face network gave an unexpected output");
  const int rows = out.size[2], cols = out.size[3];
  const double fx = static_cast<double>(bgr.cols) / w, fy = static_cast<double>(bgr.rows) / h;
  for (int a = 0; a < 5; ++a) {
    const float* tx = out.ptr<float>(0, a * 5);
    const float* ty = out.ptr<float>(0, a * 5 + 1);
    const float* tw = out.ptr<float>(0, a * 5 + 2);
    const float* th = out.ptr<float>(0, a * 5 + 3);
    const float* to = out.ptr<float>(0, a * 5 + 4);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        int i = r * cols + c;
        float score = sigmoid(to[i]);
        if (!(score >= kScoreThreshold)) continue;
        double cx = (c + sigmoid(tx[i])) * kCell, cy = (r + sigmoid(ty[i])) * kCell;
        double bw = std::exp(std::min(tw[i], 8.0f)) * kAnchorW[a] * kCell;
        double bh = std::exp(std::min(th[i], 8.0f)) * kAnchorH[a] * kCell;
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(bw) || !std::isfinite(bh)) continue;
        boxes.emplace_back(static_cast<int>(std::lround((cx - bw / 2) * fx)), static_cast<int>(std::lround((cy - bh / 2) * fy)),
                           static_cast<int>(std::lround(bw * fx)), static_cast<int>(std::lround(bh * fy)));
        scores.push_back(score);
      }
  }
}

}  // namespace

std::vector<cv::Rect> detect_faces(const cv::Mat& bgr) {
  if (bgr.empty()) return {};
  cv::dnn::Net net = build_net();
  std::vector<cv::Rect> boxes;
  std::vector<float> scores;
  run_pass(net, bgr, kFinePassEdge, boxes, scores);
  run_pass(net, bgr, kCoarsePassEdge, boxes, scores);
  std::vector<int> keep;
  cv::dnn::NMSBoxes(boxes, scores, kScoreThreshold, kOverlap, keep);

  const cv::Rect frame(0, 0, bgr.cols, bgr.rows);
  std::vector<cv::Rect> out;
  for (int i : keep) {
    cv::Rect r = boxes[static_cast<std::size_t>(i)] & frame;
    if (r.width > 0 && r.height > 0) out.push_back(r);
  }
  std::sort(out.begin(), out.end(), [](const cv::Rect& a, const cv::Rect& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });
  return out;
}

int run_analyze(const std::string& image_arg) {
  std::string reason;
  // The scene print reads a 128 px thumbnail, so the reduced decode serves it too.
  cv::Mat image = read_bgr_for_analysis(image_arg, kDetectEdge, reason);
  if (image.empty()) fail(kVisionFailed, "face detection failed: " + reason);

  std::vector<cv::Rect> faces;
  try {
    faces = detect_faces(image);
  } catch (const std::exception& e) {
    fail(kVisionFailed, std::string("face detection failed: ") + e.what());
  }
  for (const auto& f : faces) print_line(format_face_line(to_bottom_left(f, image.cols, image.rows)));
  std::fflush(stdout);

  std::vector<float> values;
  try {
    values = scene_print(image);
  } catch (const std::exception& e) {
    note(std::string("scene print failed: ") + e.what());
    return 0;
  }
  bool usable = !values.empty() && std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
  if (!usable) {
    note("scene print unavailable");
    return 0;
  }
  print_line(format_scene_line(kSceneRevision, values));
  return 0;
}

}  // namespace vision
