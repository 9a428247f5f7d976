#ifndef RTSIM_UI_FIT_CHARTS_H
#define RTSIM_UI_FIT_CHARTS_H

#include <QWidget>

#include <array>

#include "app/fit_job.h"
#include "fit/observed_data.h"
#include "ui/chart_export.h"

class QCustomPlot;

/// The charts of "Fit to Data", one above the other: the observed mean per
/// reaction number with its 95 % confidence band, the histogram of all the
/// reaction times shown, and after a fit the fitted model on both
/// (ExpectedRT(N) and MeanPlusSD, an outline over the bars) and a chart of
/// the observed quantiles against the fitted model's, whose title gives the
/// fitted share of contaminants when the fit has them. Missing trials (NaN)
/// are left out. Each chart keeps a
/// height that shows its title, ticks and legend; a lower space scrolls.
/// Bars too narrow to outline are drawn without one.
class FitCharts : public QWidget {
  Q_OBJECT

 public:
  explicit FitCharts(QWidget* parent = nullptr);

  /// Draws the means and the histogram of `series`, whose reaction times
  /// must not be empty, and spans the quantile chart over them; the model's
  /// lines stay as they were (clearModel() first, or the charts' ranges
  /// take them in). The bars drawn are those the fit is to fill (bars()).
  void showObserved(const ObservedSeries& series);
  /// Draws the fitted model beside the observed reaction times last shown.
  void showModel(const FittedCharts& model);
  /// Takes the fitted model off every chart.
  void clearModel();
  /// Saves the charts one below the other as exportCharts does; throws
  /// SaveFailed.
  void exportTo(const QString& path, ImageFormat format) const;
  /// The bars of the histogram shown.
  const HistogramLayout& bars() const { return bars_; }

  QCustomPlot* means() const { return means_; }
  QCustomPlot* histogram() const { return histogram_; }
  QCustomPlot* quantiles() const { return quantiles_; }
  std::array<QCustomPlot*, 3> all() const { return {means_, histogram_, quantiles_}; }

 private:
  void outlineBars();
  void fitHistogramRanges();

  QCustomPlot* means_ = nullptr;
  QCustomPlot* histogram_ = nullptr;
  QCustomPlot* quantiles_ = nullptr;
  HistogramLayout bars_;
};

#endif
