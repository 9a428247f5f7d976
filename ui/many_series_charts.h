#ifndef RTSIM_UI_MANY_SERIES_CHARTS_H
#define RTSIM_UI_MANY_SERIES_CHARTS_H

#include <QObject>

#include "app/many_series_run.h"

class QCustomPlot;
class QWidget;

/// The two charts of many series, live as the run goes on. Left: per reaction
/// number the simulated mean with its 95 % confidence band and the simulated
/// mean + SD, beside the model's ExpectedRT(N) (red) and MeanPlusSD (green).
/// Right: one reaction number's reaction times as a histogram (Freedman–
/// Diaconis bars) beside the model's ExpectedRT(N) and ± its standard
/// deviation. Each follows its data until the user drags or wheels it; a
/// double click hands it back to the data.
class ManySeriesCharts : public QObject {
  Q_OBJECT

 public:
  /// Both charts, children of `parent`, empty.
  explicit ManySeriesCharts(QWidget* parent);

  QCustomPlot* meansChart() const { return means_; }
  QCustomPlot* histogramChart() const { return histogram_; }

  /// Shows the means of `snapshot` and the model's curves.
  void showMeans(const ManySeriesRun::Snapshot& snapshot, const ModelValues& model);
  /// Shows the histogram of `snapshot` (of reaction number `reaction`) and
  /// the model's lines there.
  void showHistogram(const ManySeriesRun::Snapshot& snapshot, const ModelValues& model, int reaction);

  /// Both charts follow their data again (a new run).
  void followData();
  /// The histogram follows its data again (another reaction number).
  void followHistogramData();

 signals:
  /// A chart was handed back to its data and wants drawing anew.
  void redrawWanted();

 private:
  void outlineBars();

  QCustomPlot* means_ = nullptr;
  QCustomPlot* histogram_ = nullptr;
  bool meansScaledByUser_ = false;
  bool histogramScaledByUser_ = false;
};

#endif
