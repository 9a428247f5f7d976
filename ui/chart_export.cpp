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

QSize stackedSize(const QList<QWidget*>& charts) {
  QSize size(0, 0);
  for (QWidget* chart : charts) size = QSize(std::max(size.width(), chart->width()), size.height() + chart->height());
  return size;
}

// Draws the charts one below the other, starting at the painter's origin.
void drawStacked(QCPPainter& painter, const QList<QWidget*>& charts) {
  int top = 0;
  for (QWidget* chart : charts) {
    painter.save();
    painter.translate(0, top);
    plotOf(chart)->toPainter(&painter, chart->width(), chart->height());
    painter.restore();
    top += chart->height();
  }
}

QByteArray png(const QList<QWidget*>& charts) {
  const QSize size = stackedSize(charts);
  QImage image(size * kPngScale, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QCPPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(kPngScale, kPngScale);
    drawStacked(painter, charts);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray pdf(const QList<QWidget*>& charts) {
  // One page the size of the charts: a pixel on screen is 1/96 inch.
  const QSize size = stackedSize(charts);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("rtsim"));
    writer.setTitle(QStringLiteral("rtsim charts"));
    writer.setResolution(96);
    writer.setPageSize(QPageSize(QSizeF(size) * 72.0 / 96.0, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QCPPainter painter(&writer);
    painter.setMode(QCPPainter::pmVectorized);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawStacked(painter, charts);
  }
  return bytes;
}

QByteArray svg(const QList<QWidget*>& charts) {
  const QSize size = stackedSize(charts);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(96);
    generator.setTitle(QStringLiteral("rtsim charts"));
    QCPPainter painter(&generator);
    painter.setMode(QCPPainter::pmVectorized);
    drawStacked(painter, charts);
  }
  return bytes;
}

}  // namespace

std::optional<ImageFormat> imageFormatOf(const QString& path) {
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
      break;
  }
  return QStringLiteral("svg");
}

void exportCharts(const QList<QWidget*>& charts, const QString& path, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      saveAtomically(path, png(charts));
      return;
    case ImageFormat::Pdf:
      saveAtomically(path, pdf(charts));
      return;
    case ImageFormat::Svg:
      saveAtomically(path, svg(charts));
      return;
  }
}

QImage chartImage(QWidget* chart) {
  return plotOf(chart)->toPixmap(0, 0, chart->devicePixelRatioF()).toImage();
}
