#include "vision/ocr.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "core/logging.h"

namespace pellwyn::vision {

#ifdef PELLWYN_HAVE_TESSERACT
std::unique_ptr<OcrEngine> load_tesseract();  // ocr_tesseract.cpp
#endif

std::unique_ptr<OcrEngine> load_default_ocr() {
#ifdef PELLWYN_HAVE_TESSERACT
  return load_tesseract();
#else
  throw std::runtime_error("this build has no OCR engine");
#endif
}

namespace {

enum class OcrState { not_loaded, loaded, off };

struct ProcessOcr {
  std::mutex mutex;
  OcrState state = OcrState::not_loaded;
  OcrLoader loader = load_default_ocr;
  std::unique_ptr<OcrEngine> engine;
};

ProcessOcr& process_ocr() {
  static auto* ocr = new ProcessOcr;
  return *ocr;
}

// Tesseract keeps shared language data in statics of its own, created while the engine loads.
// Releasing the engine from a handler registered after that load runs before those statics go,
// so the engine never outlives the data it still refers to.
void release_at_exit() {
  ProcessOcr& ocr = process_ocr();
  std::lock_guard lock(ocr.mutex);
  ocr.engine.reset();
  ocr.state = OcrState::off;
}

}  // namespace

OcrEngine* ocr_engine() {
  ProcessOcr& ocr = process_ocr();
  std::lock_guard lock(ocr.mutex);
  if (ocr.state == OcrState::not_loaded) {
    // Whatever goes wrong, reading names is optional: the art alone still identifies cards.
    try {
      ocr.engine = ocr.loader ? ocr.loader() : nullptr;
    } catch (const std::exception& e) {
      ocr.engine = nullptr;
      qCWarning(logging::vision()) << "card names will not be read in this run:" << e.what();
    } catch (...) {
      ocr.engine = nullptr;
      qCWarning(logging::vision()) << "card names will not be read in this run: the text reader"
                                   << "failed to load";
    }
    ocr.state = ocr.engine ? OcrState::loaded : OcrState::off;
    static bool registered = false;
    if (ocr.engine && !registered) registered = std::atexit(release_at_exit) == 0;
  }
  return ocr.engine.get();
}

void set_ocr_loader(OcrLoader loader) {
  ProcessOcr& ocr = process_ocr();
  std::lock_guard lock(ocr.mutex);
  ocr.loader = std::move(loader);
  ocr.engine.reset();
  ocr.state = OcrState::not_loaded;
}

}  // namespace pellwyn::vision
