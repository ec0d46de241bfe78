// The Tesseract engine, compiled only when CMake found libtesseract.
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "vision/ocr.h"

namespace pellwyn::vision {

namespace {

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  size_t first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  // A non-blank character exists here, so the backward search cannot fail. For two spaces, "ab"
  // and a newline, first is 2, last is 3 and the length is 2.
  return s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

class TesseractEngine final : public OcrEngine {
 public:
  TesseractEngine() {
    // nullptr: the data directory the system package installed ("eng" lives there).
    if (api_.Init(nullptr, "eng") != 0)
      throw std::runtime_error("Tesseract could not load its English data");
    // Name plates are one line of text; a block copes with a stray second line too.
    api_.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  }
  ~TesseractEngine() override { api_.End(); }

  OcrOutput read(const RgbImage& image) override {
    auto start = std::chrono::steady_clock::now();
    OcrOutput out;
    if (image.width > 0 && image.height > 0) {
      api_.SetImage(image.data.data(), image.width, image.height, 3, 3 * image.width);
      if (api_.Recognize(nullptr) != 0) {
        // Drops the image and partial results before throwing, so the next read starts afresh.
        api_.Clear();
        throw std::runtime_error("Tesseract failed to read the image");
      }
      // Must run before Clear, because the iterator walks results held by api_.
      collect_lines(out.result);
      api_.Clear();
    }
    out.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
  }

 private:
  void collect_lines(Json& result) {
    // The caller owns the iterator, which is null when there are no results.
    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    if (!it) return;
    constexpr auto LINE = tesseract::RIL_TEXTLINE;
    do {
      // Tesseract allocates this text with new[], hence the array form of unique_ptr.
      std::unique_ptr<char[]> raw(it->GetUTF8Text(LINE));
      std::string text = trimmed(raw.get());
      // In a do-while loop, continue jumps to the condition, so Next still advances past a blank
      // line.
      if (text.empty()) continue;
      int left = 0, top = 0, right = 0, bottom = 0;
      it->BoundingBox(LINE, &left, &top, &right, &bottom);
      Json box = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
      // Tesseract reports confidence as a percentage: 87.5 becomes 0.875.
      result.push_back(Json::array({box, text, it->Confidence(LINE) / 100.0}));
    } while (it->Next(LINE));
  }

  tesseract::TessBaseAPI api_;
};

}  // namespace

// A constructor failure passes through to ocr_engine, which logs it and turns OCR off.
std::unique_ptr<OcrEngine> load_tesseract() { return std::make_unique<TesseractEngine>(); }

}  // namespace pellwyn::vision
