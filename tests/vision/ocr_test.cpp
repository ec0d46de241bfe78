/*
 * Checks that the process-wide OCR engine is loaded lazily, at most once per installed loader, and
 * that a real engine reads drawn text. The ProcessOcr tests install counting loaders with
 * set_ocr_loader and call ocr_engine twice to see whether the first outcome is remembered. The
 * last test bypasses that shared state and owns its engine directly.
 */
#include "vision/ocr.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <stdexcept>

namespace pellwyn::vision {
namespace {

// A non-null engine that needs no language data, for tests that look only at loading.
class Silent : public OcrEngine {
 public:
  OcrOutput read(const RgbImage&) override { return {}; }
};

class ProcessOcr : public testing::Test {
 protected:
  void TearDown() override {
    // The loaders capture the fixture, which dies after each test, so the process-wide one is
    // replaced before its pointer dangles.
    set_ocr_loader([] { return nullptr; });
  }
  int loads_ = 0;
};

TEST_F(ProcessOcr, FailedLoadSwitchesOcrOffForGood) {
  set_ocr_loader([this]() -> std::unique_ptr<OcrEngine> {
    ++loads_;
    throw std::runtime_error("no language data");
  });
  EXPECT_EQ(ocr_engine(), nullptr);
  EXPECT_EQ(ocr_engine(), nullptr);
  EXPECT_EQ(loads_, 1);

  // Installing a loader clears the remembered failure, so the count goes from 1 to 2. A null
  // result then sticks just as an exception does.
  set_ocr_loader([this] {
    ++loads_;
    return std::unique_ptr<OcrEngine>();
  });
  EXPECT_EQ(ocr_engine(), nullptr);
  EXPECT_EQ(ocr_engine(), nullptr);
  EXPECT_EQ(loads_, 2);
}

TEST_F(ProcessOcr, EngineIsLoadedOnceAndKept) {
  set_ocr_loader([this] {
    ++loads_;
    return std::make_unique<Silent>();
  });
  OcrEngine* first = ocr_engine();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ocr_engine(), first);
  EXPECT_EQ(loads_, 1);
}

// Runs only where the build found Tesseract and the system has its English data.
TEST(TesseractEngine, ReadsALineOfText) {
  std::unique_ptr<OcrEngine> engine;
  try {
    engine = load_default_ocr();
  } catch (const std::exception& e) {
    GTEST_SKIP() << e.what();
  }
  // Must be set before the application object is built, because Qt picks its platform plugin
  // there.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps a reference to argc and uses argv, so both must outlive it.
  int argc = 1;
  char name[] = "ocr_test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);  // text rendering needs the font database

  QImage image(640, 110, QImage::Format_RGB888);
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before the image is read.
    QPainter p(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(56);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, "Serra Angel");
  }
  OcrOutput out = engine->read(from_qimage(image));
  ASSERT_EQ(out.result.size(), 1u) << out.result.dump();
  const Json& detection = out.result[0];
  // Each detection is a triple: corners, text, confidence.
  ASSERT_TRUE(detection.is_array() && detection.size() == 3);
  EXPECT_EQ(detection[1], "Serra Angel");
  EXPECT_EQ(detection[0].size(), 4u);  // four corners
  EXPECT_GT(detection[2].get<double>(), 0.5);
  EXPECT_GT(out.elapsed, 0.0);

  EXPECT_TRUE(engine->read(RgbImage{}).result.empty());
}

}  // namespace
}  // namespace pellwyn::vision
