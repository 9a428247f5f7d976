/*
 * Turns chart widgets into picture files. The charts are first given rectangles in one shared
 * coordinate system of screen pixels, and each format then draws them through the same routine
 * onto its own paint device, differing only in scale and page setup. The finished picture is built
 * in memory and handed to saveAtomically as a whole, so an error while drawing comes before the
 * target file is touched.
 */
#include "ui/chart_export.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <qcustomplot.h>

#include "ui/atomic_save.h"

namespace {

// PNG pictures are drawn at twice the size on screen, sharp enough for a
// slide or a printed page.
constexpr int kPngScale = 2;

QCustomPlot* plotOf(QWidget* chart) {
  auto* plot = qobject_cast<QCustomPlot*>(chart);
  if (!plot) throw std::logic_error("exportCharts: not a chart");
  return plot;
}

// Where each chart goes and at what size.
QList<QRect> placesOf(const QList<QWidget*>& charts, ChartArrangement arrangement) {
  QList<QRect> places;
  int height = 0;
  for (QWidget* chart : charts) height = std::max(height, chart->height());
  QPoint at(0, 0);
  for (QWidget* chart : charts) {
    // For charts of 400x300 and 500x200, stacking puts the second at (0, 300), 500x500 in total.
    // Side by side it goes to (400, 0) and is stretched to a height of 300, 900x300 in total.
    if (arrangement == ChartArrangement::Stacked) {
      places.push_back(QRect(at, chart->size()));
      at.ry() += chart->height();
    } else {
      places.push_back(QRect(at, QSize(chart->width(), height)));
      at.rx() += chart->width();
    }
  }
  return places;
}

QSize totalSize(const QList<QRect>& places) {
  // A null rectangle united with another gives the other, so the first place needs no special
  // case; an empty list gives an empty size.
  QRect all;
  for (const QRect& place : places) all = all.united(place);
  return all.size();
}

void draw(QCPPainter& painter, const QList<QWidget*>& charts, const QList<QRect>& places) {
  for (qsizetype i = 0; i < charts.size(); ++i) {
    // Without save and restore the translations would add up from chart to chart.
    painter.save();
    painter.translate(places[i].topLeft());
    plotOf(charts[i])->toPainter(&painter, places[i].width(), places[i].height());
    painter.restore();
  }
}

QByteArray png(const QList<QWidget*>& charts, const QList<QRect>& places) {
  const QSize size = totalSize(places);
  QImage image(size * kPngScale, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels until it is filled.
  image.fill(Qt::white);
  {
    QCPPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Drawing stays in screen pixels while the image has twice as many: 900x300 becomes 1800x600.
    painter.scale(kPngScale, kPngScale);
    draw(painter, charts, places);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray pdf(const QList<QWidget*>& charts, const QList<QRect>& places) {
  // One page the size of the charts: a pixel on screen is 1/96 inch.
  const QSize size = totalSize(places);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The painter is declared after the writer and so destroyed first, which ends the document;
    // the bytes are complete only after this block.
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("rtsim"));
    writer.setTitle(QStringLiteral("rtsim charts"));
    writer.setResolution(96);
    // Page sizes are in points, 72 to the inch, so 900x300 pixels become 675x225 points.
    // ExactMatch keeps Qt from choosing a standard paper size that is close.
    writer.setPageSize(QPageSize(QSizeF(size) * 72.0 / 96.0, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QCPPainter painter(&writer);
    painter.setMode(QCPPainter::pmVectorized);
    painter.setRenderHint(QPainter::TextAntialiasing);
    draw(painter, charts, places);
  }
  return bytes;
}

QByteArray svg(const QList<QWidget*>& charts, const QList<QRect>& places) {
  const QSize size = totalSize(places);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    // The view box equals the size, so one drawing unit is one pixel.
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(96);
    generator.setTitle(QStringLiteral("rtsim charts"));
    QCPPainter painter(&generator);
    painter.setMode(QCPPainter::pmVectorized);
    draw(painter, charts, places);
  }
  return bytes;
}

}  // namespace

std::optional<ImageFormat> imageFormatOf(const QString& path) {
  // Only the part after the last period counts: "run.v2.PNG" gives "png".
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "png") return ImageFormat::Png;
  if (suffix == "pdf") return ImageFormat::Pdf;
  if (suffix == "svg") return ImageFormat::Svg;
  return std::nullopt;
}

QString extensionOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return QStringLiteral("png");
    case ImageFormat::Pdf:
      return QStringLiteral("pdf");
    case ImageFormat::Svg:
      // Leaves the switch for the return below, so that every path returns a value.
      break;
  }
  return QStringLiteral("svg");
}

void exportCharts(const QList<QWidget*>& charts, const QString& path, ImageFormat format,
                  ChartArrangement arrangement) {
  const QList<QRect> places = placesOf(charts, arrangement);
  switch (format) {
    case ImageFormat::Png:
      saveAtomically(path, png(charts, places));
      return;
    case ImageFormat::Pdf:
      saveAtomically(path, pdf(charts, places));
      return;
    case ImageFormat::Svg:
      saveAtomically(path, svg(charts, places));
      return;
  }
}

QImage chartImage(QWidget* chart) {
  // Width and height of 0 make QCustomPlot use the widget's own size; at a pixel ratio of 2, a
  // 400x300 chart gives an 800x600 image.
  return plotOf(chart)->toPixmap(0, 0, chart->devicePixelRatioF()).toImage();
}
