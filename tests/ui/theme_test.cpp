/*
 * Checks the look shared by the windows: grade colours, the display font, the logo and the style
 * sheets. Fallbacks are covered beside the normal results, such as an unknown grade, an unreadable
 * font file or a palette name that does not exist. The logo tests repeat its layout arithmetic to
 * find which pixel to sample, so a change in the drawing's proportions has to be made here too.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/log_capture.h"
#include "ui/fonts.h"
#include "ui/logo.h"
#include "ui/palette.h"
#include "ui/style_sheets.h"
#include "ui_test_app.h"

namespace pellwyn::ui {
namespace {

// Grades are matched exactly: lower case or a trailing space is enough to fall back to grey.
// QColor::name() gives lower-case hex, so the expected values must be written that way.
TEST(Theme, GradeColoursFallBackToQuestionMarkGrey) {
  const std::pair<const char*, const char*> cases[] = {
      {"A+", "#3ddc84"}, {"A", "#3ddc84"}, {"B-", "#f0e36a"}, {"D-", "#f4511e"},
      {"F", "#e53935"},  {"?", "#90a4ae"}, {"", "#90a4ae"},   {"…", "#90a4ae"},
      {"a+", "#90a4ae"}, {"Z", "#90a4ae"}, {"A+ ", "#90a4ae"}};
  for (const auto& [grade, colour] : cases) {
    EXPECT_EQ(grade_color(QString::fromUtf8(grade)).name(), colour) << grade;
  }
}

TEST(Fonts, MissingOrBrokenFileGivesEmptyFamily) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_EQ(load_fonts(std::filesystem::path(dir.path().toStdString()) / "absent.ttf"), QString());
  const QString junk = dir.filePath(QStringLiteral("Fraunces-SemiBold.ttf"));
  QFile file(junk);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a font");
  file.close();
  // Capturing starts after the absent file was tried, so the single line expected below belongs to
  // the broken one, whose content decides and not its name.
  LogCapture log;
  EXPECT_EQ(load_fonts(junk.toStdString()), QString());
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("pellwyn.ui: display font")));
}

TEST(Fonts, InstalledDisplayFaceRegistersAsFraunces) {
  const std::filesystem::path path = display_font_path();
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "display font not installed";
  EXPECT_EQ(load_fonts(), QStringLiteral("Fraunces"));
}

// Centre of the lit facet, away from the facet lines, in design units.
QPoint lit_facet_pixel(int size) {
  // The drawing is 58 units high and fills 88 % of the image below a 6 % margin; its origin is at
  // (14, 30). For 256 px the scale is about 3.88 and dx about -11.8, as 72 units are wider than
  // the image, and the result is (90, 131).
  const double scale = size * 0.88 / 58.0;
  const double dx = (size - 72 * scale) / 2.0;
  const double dy = 0.06 * size;
  return {static_cast<int>(dx + (40.4 - 14) * scale), static_cast<int>(dy + (60 - 30) * scale)};
}

TEST(Logo, DetailStartsAtFortyPixels) {
  const QImage at39 = gem_pixmap(39).toImage();
  const QImage at40 = gem_pixmap(40).toImage();
  const QImage at256 = gem_pixmap(256).toImage();
  EXPECT_EQ(at39.size(), QSize(39, 39));
  EXPECT_EQ(at256.size(), QSize(256, 256));
  const QColor lit(GOLD_200);
  // The three channel differences are added up, so the colour may be off by 11 in total. The
  // sampled point scales with the image, which lets the three sizes be compared.
  auto near_lit = [&](const QImage& image) {
    const QColor c = image.pixelColor(lit_facet_pixel(image.width()));
    return std::abs(c.red() - lit.red()) + std::abs(c.green() - lit.green()) +
               std::abs(c.blue() - lit.blue()) <
           12;
  };
  EXPECT_FALSE(near_lit(at39));
  EXPECT_TRUE(near_lit(at40));
  EXPECT_TRUE(near_lit(at256));
}

TEST(Logo, TransparentMarginsAndGirdleCutAtTheSides) {
  const QImage image = gem_pixmap(256).toImage();
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(image.pixelColor(x, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(x, 255).alpha(), 0);
  }
  // Girdle row: y = 46 design units lands at 0.06 * 256 + 16 * scale.
  const int girdle_y = static_cast<int>(0.06 * 256 + 16 * 256 * 0.88 / 58.0);
  EXPECT_EQ(image.pixelColor(0, girdle_y).alpha(), 255);
  EXPECT_EQ(image.pixelColor(255, girdle_y).alpha(), 255);
  EXPECT_EQ(image.pixelColor(128, 4).alpha(), 0);  // above the table
}

TEST(Logo, IconCarriesEverySizePaintedDirectly) {
  const QIcon icon = app_icon();
  ASSERT_FALSE(icon.isNull());
  QList<QSize> expected;
  for (int size : ICON_SIZES) expected << QSize(size, size);
  // Lists are compared in order, so the sizes must also come in the order of ICON_SIZES.
  EXPECT_EQ(icon.availableSizes(), expected);
}

TEST(StyleSheets, EverySheetLoadsWithThePaletteFilledIn) {
  EXPECT_EQ(with_palette(QStringLiteral("color: @gold; border: @pale_gold; x: @nope;")),
            QStringLiteral("color: #d4af6a; border: #e8d5a3; x: @nope;"));
  for (Sheet sheet :
       {Sheet::SidePanel, Sheet::DeckWindow, Sheet::Settings, Sheet::Login, Sheet::AccountRow}) {
    const QString text = style_sheet(sheet);
    // An empty sheet has no names left in it and would pass the loop below, so some real content
    // is required first.
    EXPECT_TRUE(text.contains(QStringLiteral("QLabel#")) ||
                text.contains(QStringLiteral("QPushButton")))
        << static_cast<int>(sheet);
    for (const palette::Named& entry : palette::STYLE_COLOURS) {
      const QString name =
          QStringLiteral("@") + QString::fromLatin1(entry.name.data(), entry.name.size());
      // The word boundary keeps a name from matching the start of a longer one.
      EXPECT_FALSE(text.contains(QRegularExpression(QRegularExpression::escape(name) + "\\b")))
          << name.toStdString() << " left in sheet " << static_cast<int>(sheet);
    }
  }
}

}  // namespace
}  // namespace pellwyn::ui
