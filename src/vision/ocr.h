#pragma once
// The optional text reader used to read card names off the screen. The program works without
// one: identification then relies on the art alone.
#include <functional>
#include <memory>

#include "core/json.h"
#include "vision/imaging.h"

namespace pellwyn::vision {

struct OcrOutput {
  // An empty array, or one detection per text line found, in reading order. A detection is an
  // array whose second element is the recognised text: [box, text, confidence], where box holds
  // the four corners [[x, y], ...] clockwise from the top left and confidence runs from 0 to 1.
  Json result = Json::array();
  double elapsed = 0.0;  // seconds spent reading
};

// One engine is used by one thread at a time.
class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  // Reads the text in an RGB image. Throws when the engine fails.
  virtual OcrOutput read(const RgbImage& image) = 0;
};

// Creates an engine; throws (or returns nullptr) when none can be loaded.
using OcrLoader = std::function<std::unique_ptr<OcrEngine>()>;

// The engine this build was made with: Tesseract with its system English data when it was found
// at build time. Throws std::runtime_error when it cannot be loaded (no engine built in, no
// language data).
std::unique_ptr<OcrEngine> load_default_ocr();

// The process's engine, loaded at the first call. A failed load switches OCR off for the rest of
// the process (it is never retried) and gives nullptr from then on. The pointer stays valid
// until set_ocr_loader is called; meant for the vision thread (loading is serialised, reading is
// not).
OcrEngine* ocr_engine();

// Replaces how the process's engine is loaded and forgets any engine loaded so far (tests inject
// a fake; tools that want the art alone pass a loader returning nullptr). The next ocr_engine()
// call loads again.
void set_ocr_loader(OcrLoader loader);

}  // namespace pellwyn::vision
