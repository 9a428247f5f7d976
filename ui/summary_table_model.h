#ifndef RTSIM_UI_SUMMARY_TABLE_MODEL_H
#define RTSIM_UI_SUMMARY_TABLE_MODEL_H

#include <QAbstractTableModel>

#include <vector>

#include "app/many_series_run.h"
#include "engine/batch_output.h"
#include "engine/moments.h"

/// The half-width of the 95 % confidence interval of the mean, as the summary
/// table computes it.
double meanHalfWidth(const Moments& m);

/// The summary table of many series, row by row as rtsim-batch prints it:
/// N, mean, sd, ci95, expected, model_sd, in the user's locale. Its cells are
/// made only when shown, so a table of a hundred thousand reaction numbers
/// costs nothing until scrolled to.
class SummaryTableModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  /// One row per reaction number; `model` must outlive the rows shown.
  void setFigures(std::vector<Moments> moments, const ModelValues* model);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<Moments> moments_;
  const ModelValues* model_ = nullptr;
};

#endif
