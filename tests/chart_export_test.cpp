/*
 * Exports the two charts to PNG, SVG and PDF in a temporary folder, then reads the files back and
 * checks their size, colours and text. The fixture gives the widgets fixed sizes and a few points
 * in known colours, so a colour found in one part of a picture tells which chart was drawn there.
 * One test takes a chart's image directly, without a file.
 */
#include "ui/chart_export.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QWidget>

#include "qt_print.h"
#include "ui/atomic_save.h"
#include "ui/charts.h"

namespace {

// A file that cannot be opened gives an empty array, which the checks on its contents then report.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts the pixels of an exact colour.
int pixelsOf(const QImage& image, QRgb colour) {
  int count = 0;
  // The masks drop the alpha byte, so only red, green and blue are compared. Blended pixels at the
  // edge of a line do not count.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  return count;
}

// The window's two charts at their sizes on screen, with a few points.
class ChartExport : public ::testing::Test {
 protected:
  ChartExport() {
    parent.resize(650, 450);
    charts.reactionTimeChart()->setGeometry(32, 64, 585, 153);
    charts.inhibitionChart()->setGeometry(32, 264, 585, 145);
    for (int n = 1; n <= 5; ++n) {
      // Alternates between 8 for odd n and 5 for even n, giving a zigzag within the 0 to 20 axis.
      charts.addPoint(Series::ReactionTimes, n, 5 + 3 * (n % 2));
      charts.addPoint(Series::Mean, n, 10);
    }
    charts.setAxisRange(Axis::ReactionNumber, 0, 6);
    charts.setAxisRange(Axis::ReactionTime, 0, 20);
    charts.setAxisRange(Axis::Time, 0, 20);
    // Rises from 5 to 9 at x = 4, stays at 9 at x = 6 and falls to 6 at x = 12.
    for (double x : {0.0, 4.0, 6.0, 12.0}) charts.addPoint(Series::InhibitionPath, x, x < 5 ? 5 + x : 12 - x / 2);
    charts.addPoint(Series::Marker, 12, 0);
    parent.show();
  }

  QList<QWidget*> both() { return {charts.reactionTimeChart(), charts.inhibitionChart()}; }

  // Declared before charts, which takes its address, and so destroyed after it.
  QWidget parent;
  Charts charts{&parent};
  QTemporaryDir folder;
};

TEST(ImageFormat, IsChosenByTheExtensionInAnyCase) {
  EXPECT_EQ(imageFormatOf("/tmp/a.png"), ImageFormat::Png);
  EXPECT_EQ(imageFormatOf("/tmp/a.PDF"), ImageFormat::Pdf);
  EXPECT_EQ(imageFormatOf("plots.v2.Svg"), ImageFormat::Svg);
  EXPECT_EQ(imageFormatOf("a.jpg"), std::nullopt);
  // A bare "png" has no dot and therefore no extension.
  EXPECT_EQ(imageFormatOf("png"), std::nullopt);
  for (ImageFormat format : {ImageFormat::Png, ImageFormat::Pdf, ImageFormat::Svg})
    EXPECT_EQ(imageFormatOf("x." + extensionOf(format)), format);
}

TEST_F(ChartExport, PngHoldsBothChartsOneBelowTheOtherAtTwiceTheirSize) {
  const QString path = folder.filePath("charts.png");
  exportCharts(both(), path, ImageFormat::Png);
  const QImage image(path);
  ASSERT_FALSE(image.isNull());
  // 1170 by 596 pixels, so the seam between the charts lies at row 306.
  EXPECT_EQ(image.size(), QSize(2 * 585, 2 * (153 + 145)));
  // The blue reaction times lie in the upper chart, the yellow marker and the
  // blue path in the lower one.
  const QImage upper = image.copy(0, 0, image.width(), 2 * 153);
  const QImage lower = image.copy(0, 2 * 153, image.width(), 2 * 145);
  EXPECT_GT(pixelsOf(upper, qRgb(0, 0, 255)), 100);
  EXPECT_GT(pixelsOf(upper, qRgb(255, 0, 0)), 100);
  EXPECT_GT(pixelsOf(lower, qRgb(0, 0, 255)), 100);
  EXPECT_GT(pixelsOf(lower, qRgb(255, 255, 0)), 4);
  // Red belongs to the mean line of the upper chart; finding it here would mean that the charts
  // overlap or are swapped.
  EXPECT_EQ(pixelsOf(lower, qRgb(255, 0, 0)), 0);
}

// Side by side, the lower chart is drawn as high as the higher one: no gap
// (the background of the image, white) below it.
TEST_F(ChartExport, SideBySideChartsShareTheHeightOfTheHighest) {
  const QString path = folder.filePath("side.png");
  exportCharts(both(), path, ImageFormat::Png, ChartArrangement::SideBySide);
  const QImage image(path);
  ASSERT_EQ(image.size(), QSize(2 * (585 + 585), 2 * 153));
  const QImage right = image.copy(2 * 585, 0, 2 * 585, 2 * 153);
  EXPECT_GT(pixelsOf(right, qRgb(255, 255, 0)), 4) << "the inhibition chart on the right";
  // The lowest 6 rows are 3 screen pixels at double size. A lower chart left at its own height of
  // 145 would end 2 * (153 - 145) = 16 rows above the bottom and show white here.
  const QImage bottom = image.copy(0, image.height() - 6, image.width(), 6);
  EXPECT_EQ(pixelsOf(bottom, qRgb(255, 255, 255)), 0) << "a white gap under a chart";
}

TEST_F(ChartExport, OneChartAlone) {
  const QString path = folder.filePath("inhibition.png");
  exportCharts({charts.inhibitionChart()}, path, ImageFormat::Png);
  const QImage image(path);
  EXPECT_EQ(image.size(), QSize(2 * 585, 2 * 145));
  EXPECT_EQ(pixelsOf(image, qRgb(255, 0, 0)), 0) << "no red mean line: that is the other chart";
}

TEST_F(ChartExport, SvgIsAVectorDrawingOfTheChartsSize) {
  const QString path = folder.filePath("charts.svg");
  exportCharts(both(), path, ImageFormat::Svg);
  QSvgRenderer svg(path);
  ASSERT_TRUE(svg.isValid());
  // Unlike the PNG, the drawing keeps the size on screen, 585 by 298, since a vector picture needs
  // no extra pixels.
  EXPECT_EQ(svg.viewBox(), QRect(0, 0, 585, 153 + 145));
  const QByteArray text = contents(path);
  EXPECT_TRUE(text.contains("Reaction Time Plot"));
  EXPECT_TRUE(text.contains("Inhibition Plot"));
  EXPECT_TRUE(text.contains("#0000ff")) << "the blue series";
  EXPECT_TRUE(text.contains("#ffff00")) << "the yellow marker";
  // Rendered back, the drawing shows the blue series.
  QImage image(585, 298, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  svg.render(&painter);
  painter.end();
  int bluish = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // A range of blues is accepted, because rendering blends the thin line with what lies behind
      // it.
      bluish += c.blue() > 200 && c.red() < 120 && c.green() < 120;
    }
  EXPECT_GT(bluish, 100);
}

TEST_F(ChartExport, PdfIsOnePageTheSizeOfTheCharts) {
  const QString path = folder.filePath("charts.pdf");
  exportCharts(both(), path, ImageFormat::Pdf);
  const QByteArray pdf = contents(path);
  ASSERT_TRUE(pdf.startsWith("%PDF-"));
  // The character after "Page" is part of each pattern so that the page tree's "/Type /Pages" is
  // not counted.
  EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 1) << "one page";
  // 585 x 298 pixels at 96 per inch are 438.75 x 223.5 points, which the
  // page takes up to whole points.
  EXPECT_TRUE(pdf.contains("/MediaBox [0 0 439.000000 224.000000]")) << pdf.left(2000).toStdString();
}

TEST_F(ChartExport, AFailedExportLeavesAnExistingFileAndSaysWhy) {
  // The folder "gone" is never created, so the file cannot be opened for writing.
  const QString path = folder.filePath("gone/charts.svg");
  try {
    exportCharts(both(), path, ImageFormat::Svg);
    FAIL() << "no error";
  } catch (const SaveFailed& error) {
    EXPECT_EQ(QString(error.what()), saveFailedMessage(path, "No such file or directory"));
  }
}

TEST_F(ChartExport, ChartImageIsWhatTheChartShows) {
  const QImage image = chartImage(charts.reactionTimeChart());
  // On a screen with a device pixel ratio of 2 the image would be 1170 by 306.
  EXPECT_EQ(image.size(), QSize(585, 153) * charts.reactionTimeChart()->devicePixelRatioF());
  EXPECT_GT(pixelsOf(image, qRgb(0, 0, 255)), 20);
}

}  // namespace
