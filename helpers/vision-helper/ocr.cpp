// `ocr`: text lines from Tesseract with the Vietnamese and English data.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "vision_helper.hpp"

namespace vision {
namespace {

// Pairs the code printed for the caller with the data name given to Tesseract, so both lists in
// run_ocr come from one choice.
struct Language {
  const char* code;       // what the LANG line says
  const char* traineddata;  // Tesseract's name
};
// The wanted languages in order; "vi-VT" is the app's code for Vietnamese.
constexpr Language kWanted[] = {{"vi-VT", "vie"}, {"en-US", "eng"}};

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace

// Prints the LANG line before the image is read, so it appears even when decoding or recognition
// then fails. Each failure goes through fail, which ends the process, so later steps can rely on
// earlier ones.
int run_ocr(const std::string& image_arg) {
  // The languages whose data is installed.
  std::vector<std::string> installed;
  try {
    for (const auto& entry : std::filesystem::directory_iterator(NUBO_TESSDATA_DIR)) {
      if (entry.path().extension() == ".traineddata") installed.push_back(entry.path().stem().string());
    }
  } catch (const std::filesystem::filesystem_error& e) {
    fail(kVisionFailed, std::string("cannot list text recognition languages: ") + e.code().message());
  }
  std::vector<const Language*> used;
  // Looping over kWanted keeps its order whatever order the directory gives: with both installed,
  // codes is "vi-VT,en-US" and tess_langs "vie+eng".
  for (const auto& lang : kWanted) {
    if (std::find(installed.begin(), installed.end(), lang.traineddata) != installed.end()) used.push_back(&lang);
  }
  // With neither installed, English is still named, so the LANG line is never empty; missing data
  // then surfaces as an Init failure.
  if (used.empty()) used.push_back(&kWanted[1]);
  std::string codes, tess_langs;
  for (const auto* lang : used) {
    if (!codes.empty()) {
      codes += ",";
      tess_langs += "+";
    }
    codes += lang->code;
    tess_langs += lang->traineddata;
  }
  print_line("LANG " + codes);
  std::fflush(stdout);

  std::string reason;
  cv::Mat image = read_bgr(image_arg, reason);
  if (image.empty()) fail(kVisionFailed, "text recognition failed: " + reason);
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  // Small images read better at twice their size.
  if (std::max(grey.cols, grey.rows) < 1500) cv::resize(grey, grey, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);

  auto api = std::make_unique<tesseract::TessBaseAPI>();
  // Dictionaries stay on: that is Tesseract's language correction.
  if (api->Init(NUBO_TESSDATA_DIR, tess_langs.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
    fail(kVisionFailed, "text recognition failed: cannot load the language data " + tess_langs + " from " +
                            NUBO_TESSDATA_DIR);
  api->SetPageSegMode(tesseract::PSM_AUTO);
  api->SetImage(grey.data, grey.cols, grey.rows, 1, static_cast<int>(grey.step));
  // Raw pixels carry no resolution, so one is stated; it must follow SetImage.
  api->SetSourceResolution(300);
  if (api->Recognize(nullptr) != 0) fail(kVisionFailed, "text recognition failed: the recognizer gave up");

  // Sizes of the picture Tesseract saw, perhaps doubled. Boxes are in the same pixels, so the
  // scale cancels: left 200 of 2000 gives 0.1, as 100 of 1000 would.
  const double w = grey.cols, h = grey.rows;
  std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
  if (it) {
    do {
      std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      // In a do-while, continue goes to the Next test, so a skipped line still advances the
      // iterator.
      if (!raw) continue;
      std::string text = trim_right(raw.get());
      if (text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
      double confidence = std::clamp(static_cast<double>(it->Confidence(tesseract::RIL_TEXTLINE)) / 100.0, 0.0, 1.0);
      // Top-left pixels; to_bottom_left flips them and format_text_line flips back. Top 100,
      // height 50 of 1000 gives y 0.85, printed as top 0.10000.
      cv::Rect2d box(left, top, right - left, bottom - top);
      print_line(format_text_line(confidence, to_bottom_left(box, w, h), text));
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  // The iterator refers to the recognizer's results, so it goes before End frees them.
  it.reset();
  api->End();
  return 0;
}

}  // namespace vision
