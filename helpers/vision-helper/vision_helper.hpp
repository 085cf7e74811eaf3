// Shared pieces of nubo-vision-helper: output lines, failing, image input.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "output_format.hpp"

namespace vision {

// Exit statuses.
inline constexpr int kUsage = 64;
inline constexpr int kCannotRead = 65;
inline constexpr int kVisionFailed = 70;
inline constexpr int kCannotWrite = 71;

// Writes the message and one line feed to the diagnostic stream in one write
// and ends the process with `status`; standard output is flushed first, so
// lines already printed (the LANG line of `ocr`) reach the caller.
[[noreturn]] void fail(int status, std::string_view message);

// A diagnostic line that does not end the run ("scene print unavailable").
void note(std::string_view message);

// Writes one result line (a line feed is added).
void print_line(std::string_view line);

// The library chatter of OpenCV and Tesseract goes to /dev/null: only our own
// diagnostic lines reach standard error. Call once at start.
void silence_library_diagnostics();

// A box in pixels of a width x height image turned into the detector form.
BottomLeftRect to_bottom_left(const cv::Rect2d& box, double width, double height);

// ---- image input ----

// The pixel size from the file's header (PNG, JPEG, BMP, WebP, TIFF are
// looked at); none when the header is not one of these or is unreadable.
std::optional<cv::Size> probe_image_size(const std::string& path);

// True when the size is within the limits the helper accepts
// (30,000 px per edge, 134,217,728 pixels).
bool size_within_limits(const cv::Size& size);

// Checks that the file opens and that its header's size is within the
// limits; false with a reason otherwise.
bool precheck_image(const std::string& path, std::string& reason);

// The image as 8-bit BGR, without applying EXIF orientation (the main
// program analyses the stored pixels too), for `analyze`: a JPEG comes at
// the smallest scale libjpeg-turbo decodes to whose long edge is at least
// `min_long_edge` (0 or less: full size); other formats at full size through
// the modes library. Empty on failure; `reason` says why.
cv::Mat read_bgr_for_analysis(const std::string& path, int min_long_edge, std::string& reason);

// In the modes library (codecs.cpp), over OpenCV's decoders:
// the image as 8-bit BGR at full size, without EXIF orientation;
cv::Mat read_bgr(const std::string& path, std::string& reason);
// the same with an 8-bit alpha plane (255 when the file has none).
bool read_bgr_alpha(const std::string& path, cv::Mat& bgr, cv::Mat& alpha, std::string& reason);

// ---- the modes library ----
// `cutout`, `ocr` and OpenCV's image decoders live in a library beside the
// program (nubo-vision-modes.so), loaded only by what needs it: OpenCV's
// decoders and Tesseract bring in well over a hundred shared libraries, whose
// loading cost a fresh `analyze` of a JPEG proxy more than its face passes.
struct ModeTable {
  int (*run_cutout)(const std::string& image_arg, const std::string& out_arg);
  int (*run_ocr)(const std::string& image_arg);
  cv::Mat (*read_bgr)(const std::string& path, std::string& reason);
};
inline constexpr const char* kModesLibrary = "nubo-vision-modes.so";
// The table of the library beside the program, loaded once; null with a
// reason when it cannot be loaded.
const ModeTable* load_modes(std::string& reason);

// Starts the program again with OpenMP limited to one thread (see main.cpp).
void keep_recognizer_on_one_thread(char** argv);

// ---- modes ----
int run_analyze(const std::string& image_arg);
int run_cutout(const std::string& image_arg, const std::string& out_arg);
int run_ocr(const std::string& image_arg);

// Face boxes in pixels of `bgr`, in a fixed order (left to right, then top
// to bottom). Throws std::runtime_error with a reason when the detector fails.
std::vector<cv::Rect> detect_faces(const cv::Mat& bgr);

// `analyze` decodes a JPEG at the smallest of the decoder's scales whose long
// edge reaches this; the face passes (faces.cpp) resize that to their own sizes.
inline constexpr int kDetectEdge = 1280;

// The scene print: a fixed-length descriptor of our own.
inline constexpr int kSceneRevision = 101;
std::vector<float> scene_print(const cv::Mat& bgr);

}  // namespace vision
