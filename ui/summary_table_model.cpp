/*
 * Serves one row of text cells per Moments entry to a Qt view, computing each cell when the view
 * asks for it. setFigures takes over the moments but keeps only a pointer to the model values, and
 * data() reads both by the same row index. The model therefore needs an expectedRT entry for each
 * row, and may be null only while there are no rows.
 */
#include "ui/summary_table_model.h"

#include <QString>

#include <cmath>

#include "engine/student_t.h"
#include "ui/screen_number.h"

double meanHalfWidth(const Moments& m) {
  const double sd = m.standardDeviation();
  // Below two values there are no degrees of freedom, so sd is returned as it is. With a count of
  // 4 the result is studentT975(3) * sd / 2.
  return m.count < 2 ? sd : studentT975(m.count - 1) * sd / std::sqrt(static_cast<double>(m.count));
}

void SummaryTableModel::setFigures(std::vector<Moments> moments, const ModelValues* model) {
  // The same rows with new figures only repaint, so that a live table keeps
  // its scroll position and selection.
  const bool sameRows = moments.size() == moments_.size() && model == model_;
  if (sameRows) {
    moments_ = std::move(moments);
    // Column 0 holds the row number, which new figures cannot change, so the range starts at
    // column 1. An empty table has no last row to name.
    if (!moments_.empty()) emit dataChanged(index(0, 1), index(rowCount() - 1, columnCount() - 1));
    return;
  }
  beginResetModel();
  moments_ = std::move(moments);
  model_ = model;
  endResetModel();
}

int SummaryTableModel::rowCount(const QModelIndex& parent) const {
  // Table cells have no children, so a valid parent gets zero rows.
  return parent.isValid() ? 0 : static_cast<int>(moments_.size());
}

int SummaryTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QVariant SummaryTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const Moments& m = moments_[row];
  switch (index.column()) {
    // Rows count from 0 but N from 1: the row shown as 1 reads moments_[0] and expectedRT[0].
    case 0: return QString::number(row + 1);
    case 1: return screenNumber(plainNumber(m.mean()));
    case 2: return screenNumber(plainNumber(m.standardDeviation()));
    case 3: return screenNumber(plainNumber(meanHalfWidth(m)));
    case 4: return screenNumber(plainNumber(model_->expectedRT[row]));
    default: return screenNumber(plainNumber(model_->standardDeviation));
  }
}

QVariant SummaryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The order must match the cases in data(), and the length the 6 in columnCount().
  static const char* const kNames[] = {"N", "mean", "sd", "ci95", "expected", "model_sd"};
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 6)
    return QString(kNames[section]);
  return QAbstractTableModel::headerData(section, orientation, role);
}
