#ifndef RTSIM_UI_CHART_EXPORT_H
#define RTSIM_UI_CHART_EXPORT_H

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

/// The picture formats charts are exported in.
enum class ImageFormat { Png, Pdf, Svg };

/// The format a file name asks for by its extension (".png", ".pdf", ".svg",
/// in any case), or nothing for any other name.
std::optional<ImageFormat> imageFormatOf(const QString& path);
/// The extension of a format, without the period: "png".
QString extensionOf(ImageFormat format);

/// How exported charts are laid out.
enum class ChartArrangement {
  Stacked,     ///< one below the other, each at its size on screen
  SideBySide,  ///< left to right, each at its width on screen, all as high as the highest
};

/// Draws the charts (QCustomPlot widgets) in the given order and arrangement
/// into a picture file of that format, the charts touching with no gap:
/// PNG at twice the screen's resolution, PDF and SVG as vector drawings. The
/// file is written at once, as saveAtomically does, and throws SaveFailed
/// like it.
void exportCharts(const QList<QWidget*>& charts, const QString& path, ImageFormat format,
                  ChartArrangement arrangement = ChartArrangement::Stacked);

/// One chart as an image, at its size on screen and the screen's resolution.
QImage chartImage(QWidget* chart);

#endif
