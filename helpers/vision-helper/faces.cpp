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
// cells, so it runs three times: on the photo at about 1,500 px on the long
// edge (faces down to 3 % of the short edge, 40 px of a 2,000 px proxy), at
// 640 px (faces up to half the frame) and at 320 px (close-ups up to the
// whole frame); the boxes of the passes are merged by non-maximum
// suppression.
//
// What an analysis costs is mostly memory: the first layer's output at
// 1,500 px is ~95 MB of floats, and every page a fresh process touches is
// faulted in and cleared by the kernel (on a virtual machine at well under a
// gigabyte a second). So the network is cut after each of its first four
// poolings into five nets: the first four run over the picture in bands of
// rows, each band with the few rows of context its convolutions and pooling
// read, and the bands' outputs are put together into the next net's input.
// The result is the same as one run over the whole picture; the memory
// touched is a third (a 2,000 px proxy: ~70 MB at peak instead of 205 MB,
// and about 0.3 s of CPU for the whole analysis instead of 0.75-1.3 s;
// bench/photo_analysis.sh). Bands of 16 output rows cost the least: larger
// ones let OpenCV's convolutions take larger buffers of their own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "face_model_data.hpp"
#include "vision_helper.hpp"

namespace vision {
namespace {

// The passes: the long edge each brings the photo to, the score from which a
// box counts, and the tallest box kept (in pixels of the pass; 0: any). The
// fine pass takes the decoded picture as it is when its long edge is within
// kFineSlack of its own (a 2,000 px proxy decodes at 1,500 px), so that no
// resize is paid for it. Its large boxes are left to the smaller passes,
// which see those faces whole: on fur, lace and leaves it gave boxes of its
// largest anchor (about 300 px) where there was no face. The 320 px pass is
// there for close-ups and asks for a surer score, since on textures its few
// large cells gave stray boxes of a fifth of the frame.
struct Pass {
  int long_edge;
  float min_score;
  int max_box;
};
constexpr Pass kFinePass{1504, 0.35f, 175};
constexpr Pass kSmallerPasses[] = {{640, 0.4f, 0}, {320, 0.5f, 0}};
constexpr double kFineSlack = 0.07;
constexpr int kCell = 32;
// Rows of output each band of the first four nets gives.
constexpr int kBandRows = 16;
// Boxes overlapping a better one by more than this (intersection over union) are dropped.
constexpr float kOverlap = 0.4f;
// The lowest of the passes' scores.
constexpr float kLowestScore = 0.35f;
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

// The first layer (3x3, unpadded, RGB to 16 channels) and the 2x2 max pooling
// after it, laid out for OpenCV's convolution. Its convolutions take the dot
// product of each position's inputs with a filter in vectors of 8 or 16, so
// 27 inputs (3x3 of RGB) leave lanes empty and most of the time goes to
// summing up short products: the first layer ran at 13 % of the core's peak,
// a quarter of an analysis. So the picture is taken by pairs of rows and
// pairs of columns: channel (dy * 2 + dx) * 3 + c of paired position (i, j)
// is colour c (B, G, R, as decoded) of pixel (2i + dy, 2j + dx). A 2x2
// filter over those 12 channels (48 inputs) gives at once the first layer at
// the four pixels (2i + py, 2j + px) that a pooled position pools, as output
// channel (py * 2 + px) * 16 + o, and the pooling is the greatest of the four
// groups of 16 (run_in_bands). More multiplications, in full vectors: the
// first layer and its pooling cost a fifth less. The input's mean and scale
// (RGB less kMeanRgb, over 255) are folded into the weights and the bias,
// which the unpadded first layer allows exactly.
cv::Mat paired_first_layer(cv::Mat& bias_out) {
  const std::vector<float> w = tensor(0, 3u * 3 * 3 * 16);  // (height, width, in RGB, out)
  const std::vector<float> b = tensor(1, 16);
  auto weight = [&](int ky, int kx, int rgb, int o) { return w[((ky * 3 + kx) * 3 + rgb) * 16 + o]; };
  cv::Mat m(std::vector<int>{64, 12, 2, 2}, CV_32F, cv::Scalar(0));
  bias_out.create(1, 64, CV_32F);
  for (int o = 0; o < 16; ++o) {
    double folded = b[static_cast<std::size_t>(o)];
    for (int ky = 0; ky < 3; ++ky)
      for (int kx = 0; kx < 3; ++kx)
        for (int rgb = 0; rgb < 3; ++rgb) folded -= weight(ky, kx, rgb, o) * kMeanRgb[rgb] / 255.0;
    for (int g = 0; g < 4; ++g) bias_out.at<float>(0, g * 16 + o) = static_cast<float>(folded);
  }
  for (int py = 0; py < 2; ++py)
    for (int px = 0; px < 2; ++px)
      for (int o = 0; o < 16; ++o)
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            for (int c = 0; c < 3; ++c)
              for (int ky2 = 0; ky2 < 2; ++ky2)
                for (int kx2 = 0; kx2 < 2; ++kx2) {
                  const int ky = 2 * ky2 + dy - py, kx = 2 * kx2 + dx - px;
                  if (ky < 0 || ky > 2 || kx < 0 || kx > 2) continue;
                  const int at[4] = {(py * 2 + px) * 16 + o, (dy * 2 + dx) * 3 + c, ky2, kx2};
                  m.at<float>(at) = weight(ky, kx, 2 - c, o) / 255.0f;
                }
  return m;
}

// Image rows [a, b) of `image` (8-bit BGR of even width; a and b even) as the
// paired input of the first layer: a blob (1, 12, (b - a) / 2, width / 2).
cv::Mat paired_rows(const cv::Mat& image, int a, int b) {
  const int rows = (b - a) / 2, cols = image.cols / 2;
  cv::Mat blob(std::vector<int>{1, 12, rows, cols}, CV_32F);
  std::vector<cv::Mat> bytes;
  for (int dy = 0; dy < 2; ++dy) {
    // Every other row from a + dy, its pixels by pairs: B, G, R of the even pixel, then of the odd one.
    const cv::Mat pairs(rows, cols, CV_8UC(6), const_cast<uchar*>(image.ptr(a + dy)), 2 * image.step[0]);
    cv::split(pairs, bytes);
    for (int k = 0; k < 6; ++k) {
      cv::Mat plane(rows, cols, CV_32F, blob.ptr<float>(0, dy * 6 + k));
      bytes[static_cast<std::size_t>(k)].convertTo(plane, CV_32F);
    }
  }
  return blob;
}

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
  // Depthwise 3x3, pointwise, leaky ReLU and pooling: block `i` (1 to 5) of the network.
  void block(int i) {
    const int channels[6] = {16, 32, 64, 128, 256, 512};
    int in = channels[i - 1], out = channels[i], first = 2 + (i - 1) * 3;
    std::string n = "conv" + std::to_string(i);
    conv(n + "dw", depthwise_weights(first, in), nullptr, 1, in);
    cv::Mat bi = bias(first + 2, out);
    conv(n + "pw", conv_weights(first + 1, 1, in, out), &bi, 0, 1);
    leaky(n + "leaky");
    pool(n + "pool", i < 5 ? 2 : 1);
  }
  // A pass-through layer after a net's last pooling. A max pooling that ends
  // a net also gives the places of its maxima (OpenCV's pooling has a second
  // output for them, used when nothing follows it) and takes a gather loop for
  // that: twice the instructions of the plain pooling, and a mask as large as
  // its output. Nothing here reads those places.
  void end_after_pooling() {
    cv::dnn::LayerParams p;
    net.addLayerToPrev("out", "Identity", p);
  }
  cv::dnn::Net done() {
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
  }
  cv::dnn::Net net;
};

// The network in five nets: the first layer and its pooling (run in bands
// over the picture), each of the first three blocks (in bands over the one
// before), the rest.
constexpr int kBandedBlocks = 3;
struct FaceNetwork {
  cv::dnn::Net first, blocks[kBandedBlocks], rest;
  FaceNetwork() {
    NetBuilder a;
    cv::Mat b0;
    cv::Mat w0 = paired_first_layer(b0);
    a.conv("conv0", w0, &b0, 0, 1);
    a.leaky("leaky0");
    first = a.done();
    for (int i = 1; i <= kBandedBlocks; ++i) {
      NetBuilder b;
      b.block(i);
      b.end_after_pooling();
      blocks[i - 1] = b.done();
    }
    NetBuilder c;
    for (int i = kBandedBlocks + 1; i <= 5; ++i) c.block(i);
    cv::Mat b8 = bias(18, 25);
    c.conv("conv8", conv_weights(17, 1, 512, 25), &b8, 0, 1);
    rest = c.done();
  }
};

// Runs a net that ends in a 2x2 pooling of stride 2 over an input of `rows`
// rows in bands and gives the output of one run over the whole input.
// `band(a, b)` runs it on input rows [a, b) and gives its pooled output,
// whose first row is row a / 2 of the whole. Output row q pools the net's
// rows 2q and 2q + 1, which read input rows from 2q - 2 * `above` up to
// 2q + 2 * `below`; `shrink` is how many rows the net's convolutions lose (2
// for an unpadded 3x3). With `groups` above 1 the net's channels come in
// that many groups and the output is the greatest of them (the paired first
// layer's pooling), taken straight into the whole.
cv::Mat run_in_bands(int rows, int above, int below, int shrink, int groups,
                     const std::function<cv::Mat(int, int)>& band) {
  const int total = (rows - shrink + 1) / 2;
  if (total < 1) throw std::runtime_error("the picture is too small for the face network");
  cv::Mat whole;
  for (int q0 = 0; q0 < total; q0 += kBandRows) {
    const int q1 = std::min(total, q0 + kBandRows);
    const int a = std::max(0, 2 * (q0 - above));
    const int b = q1 == total ? rows : std::min(rows, 2 * (q1 + below));
    cv::Mat out = band(a, b);
    const int skip = q0 - a / 2;
    if (out.dims != 4 || out.size[0] != 1 || out.size[2] < skip + (q1 - q0))
      throw std::runtime_error("the face network gave an unexpected band");
    const int channels = out.size[1] / groups, cols = out.size[3], count = q1 - q0;
    if (whole.empty()) whole.create(std::vector<int>{1, channels, total, cols}, CV_32F);
    if (out.size[1] != channels * groups || whole.size[1] != channels || whole.size[3] != cols)
      throw std::runtime_error("the face network's bands do not agree");
    for (int c = 0; c < channels; ++c) {
      float* to = whole.ptr<float>(0, c, q0);
      auto plane = [&](int g) { return const_cast<float*>(out.ptr<float>(0, g * channels + c, skip)); };
      if (groups == 1) {
        std::memcpy(to, plane(0), static_cast<std::size_t>(count) * cols * sizeof(float));
        continue;
      }
      cv::Mat greatest(count, cols, CV_32F, to);
      cv::max(cv::Mat(count, cols, CV_32F, plane(0)), cv::Mat(count, cols, CV_32F, plane(1)), greatest);
      for (int g = 2; g < groups; ++g) cv::max(greatest, cv::Mat(count, cols, CV_32F, plane(g)), greatest);
    }
  }
  return whole;
}

// The network's output grid for `picture` (8-bit BGR of at least 32 x 32 px).
cv::Mat run_network(FaceNetwork& network, const cv::Mat& picture) {
  // The paired first layer needs an even width and height: an odd last row
  // or column is repeated once, so that the last pooled row or column also
  // takes in a position of the first layer read partly from the copy.
  cv::Mat input = picture;
  if ((picture.rows | picture.cols) & 1)
    cv::copyMakeBorder(picture, input, 0, picture.rows & 1, 0, picture.cols & 1, cv::BORDER_REPLICATE);
  cv::Mat pooled = run_in_bands(input.rows, 0, 1, 2, 4, [&](int a, int b) {
    network.first.setInput(paired_rows(input, a, b));
    return network.first.forward();
  });
  for (cv::dnn::Net& block : network.blocks) {
    const cv::Mat in = pooled;
    pooled = run_in_bands(in.size[2], 1, 1, 0, 1, [&](int a, int b) {
      // The band's rows as a view of the whole level: the net copies its input anyway.
      const int sizes[4] = {1, in.size[1], b - a, in.size[3]};
      const std::size_t steps[3] = {in.step[0], in.step[1], in.step[2]};
      block.setInput(cv::Mat(4, sizes, CV_32F, const_cast<float*>(in.ptr<float>(0, 0, a)), steps));
      return block.forward();
    });
  }
  network.rest.setInput(pooled);
  return network.rest.forward();
}

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// One pass on `input` (the photo brought to the pass's size): boxes in pixels
// of a photo of `frame` size, with their scores.
void run_pass(FaceNetwork& network, const Pass& pass, const cv::Mat& input, cv::Size frame,
              std::vector<cv::Rect>& boxes, std::vector<float>& scores) {
  cv::Mat out = run_network(network, input);
  if (out.dims != 4 || out.size[1] != 25) throw std::runtime_error("the face network gave an unexpected output");
  const int rows = out.size[2], cols = out.size[3];
  const double fx = static_cast<double>(frame.width) / input.cols, fy = static_cast<double>(frame.height) / input.rows;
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
        if (!(score >= pass.min_score)) continue;
        double cx = (c + sigmoid(tx[i])) * kCell, cy = (r + sigmoid(ty[i])) * kCell;
        double bw = std::exp(std::min(tw[i], 8.0f)) * kAnchorW[a] * kCell;
        double bh = std::exp(std::min(th[i], 8.0f)) * kAnchorH[a] * kCell;
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(bw) || !std::isfinite(bh)) continue;
        if (pass.max_box > 0 && bh >= pass.max_box) continue;
        boxes.emplace_back(static_cast<int>(std::lround((cx - bw / 2) * fx)), static_cast<int>(std::lround((cy - bh / 2) * fy)),
                           static_cast<int>(std::lround(bw * fx)), static_cast<int>(std::lround(bh * fy)));
        scores.push_back(score);
      }
  }
}

// `bgr` brought to `long_edge` on its long edge, at least a cell on each edge.
// OpenCV's area resampling has a fast path for a factor of exactly two, about
// a twentieth of what a fractional factor costs it (1,500 to 640 px took 6 %
// of an analysis), so the picture is halved while it stays at least twice the
// size wanted (an odd last row or column left out) and only the last step,
// by less than two, is fractional. Where that step is small (a proxy's
// 750 px half to 640 px) it is bilinear, five times cheaper than a fractional
// area step and as good at such a factor (the same faces found on both
// fixtures). A halving that lands within a pixel of the size wanted is taken
// as it is.
cv::Mat resized(const cv::Mat& bgr, int long_edge) {
  double s = static_cast<double>(long_edge) / std::max(bgr.cols, bgr.rows);
  cv::Size size(std::max(kCell, static_cast<int>(std::lround(bgr.cols * s))),
                std::max(kCell, static_cast<int>(std::lround(bgr.rows * s))));
  cv::Mat src = bgr;
  while (src.cols >= 2 * size.width && src.rows >= 2 * size.height) {
    cv::Mat half;
    cv::resize(src(cv::Rect(0, 0, src.cols & ~1, src.rows & ~1)), half, cv::Size(src.cols / 2, src.rows / 2), 0, 0,
               cv::INTER_AREA);
    src = half;
  }
  if (std::abs(src.cols - size.width) <= 1 && std::abs(src.rows - size.height) <= 1 && src.data != bgr.data) return src;
  cv::Mat out;
  const bool slightly_smaller = src.cols >= size.width && src.rows >= size.height && 4 * src.cols <= 5 * size.width &&
                                4 * src.rows <= 5 * size.height;
  cv::resize(src, out, size, 0, 0, slightly_smaller ? cv::INTER_LINEAR : cv::INTER_AREA);
  return out;
}

}  // namespace

std::vector<cv::Rect> detect_faces(const cv::Mat& bgr) {
  if (bgr.empty()) return {};
  FaceNetwork network;
  std::vector<cv::Rect> boxes;
  std::vector<float> scores;
  const int long_edge = std::max(bgr.cols, bgr.rows);
  const bool as_decoded = std::abs(long_edge - kFinePass.long_edge) <= kFineSlack * kFinePass.long_edge &&
                          std::min(bgr.cols, bgr.rows) >= kCell;
  run_pass(network, kFinePass, as_decoded ? bgr : resized(bgr, kFinePass.long_edge), bgr.size(), boxes, scores);
  // Each smaller pass from the one before: less to read for the same result.
  cv::Mat smaller = bgr;
  for (const Pass& pass : kSmallerPasses) {
    smaller = resized(smaller, pass.long_edge);
    run_pass(network, pass, smaller, bgr.size(), boxes, scores);
  }
  std::vector<int> keep;
  cv::dnn::NMSBoxes(boxes, scores, kLowestScore, kOverlap, keep);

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
