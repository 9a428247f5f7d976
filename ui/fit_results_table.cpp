/*
 * Shows the figures of a fit as table rows and its test as a sentence. Both send their numbers
 * through shownNumber(), so a figure that could not be had looks the same in either. The table
 * holds no result of its own: showResult() rebuilds all the rows, and typicalWidth() borrows the
 * table for a measurement and leaves it empty.
 */
#include "ui/fit_results_table.h"

#include <QHeaderView>
#include <QStyle>

#include <cmath>
#include <limits>

#include "ui/screen_number.h"

namespace {

constexpr int kColumns = 5;

// Figures on screen: six significant digits, by the rule of every window.
QString shownNumber(double x) {
  // NaN stands for a figure that does not exist, such as an SE without bootstrap, and is shown as
  // a dash.
  if (std::isnan(x)) return QStringLiteral("\u2013");
  return screenNumber(x, 6);
}

}  // namespace

FitResultsTable::FitResultsTable(QWidget* parent) : QTableWidget(0, kColumns, parent) {
  setObjectName("Results");
  setHorizontalHeaderLabels({"Quantity", "Estimate", "SE", "95 % interval", "Note"});
  verticalHeader()->hide();
  horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  horizontalHeader()->setStretchLastSection(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  setMinimumHeight(80);
}

void FitResultsTable::showResult(const FitResult* result) {
  setRowCount(0);
  if (!result) return;
  setRowCount(static_cast<int>(result->quantities.size()));
  int row = 0;
  for (const FitQuantity& q : result->quantities) {
    // The lower end alone decides: when it is NaN the cell holds one dash rather than "– to –".
    const QString interval = std::isnan(q.lower) ? shownNumber(q.lower)
                                                 : QStringLiteral("%1 to %2").arg(shownNumber(q.lower), shownNumber(q.upper));
    // Fixed goes before weak when a quantity is both.
    const QString note = q.fixed ? QStringLiteral("fixed") : q.weak ? QStringLiteral("weak") : QString();
    const QString cells[] = {QString::fromStdString(q.name), shownNumber(q.estimate), shownNumber(q.se), interval, note};
    for (int column = 0; column < kColumns; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if (column > 0 && column < 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (q.weak) item->setToolTip(QString::fromStdString(q.why));
      setItem(row, column, item);
    }
    ++row;
  }
}

// Call this before showResult(), as it replaces the rows and ends with none.
int FitResultsTable::typicalWidth() {
  // A row of typical figures, measured as the table measures its columns.
  const QString row[] = {"rest_step", shownNumber(0.0557001), shownNumber(0.0557001),
                         QStringLiteral("%1 to %2").arg(shownNumber(0.393901), shownNumber(0.623466)), "fixed"};
  setRowCount(1);
  for (int column = 0; column < kColumns; ++column) setItem(0, column, new QTableWidgetItem(row[column]));
  // A stretched last column would report the width left over in the table instead of what its text
  // needs, so stretching is off while measuring.
  horizontalHeader()->setStretchLastSection(false);
  resizeColumnsToContents();
  int width = 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  for (int column = 0; column < kColumns; ++column) width += columnWidth(column);
  horizontalHeader()->setStretchLastSection(true);
  setRowCount(0);
  return width;
}

QString fitTestText(const FitResult& result) {
  QString text = QStringLiteral("J = %1, df = %2, p = %3").arg(shownNumber(result.J)).arg(result.df).arg(shownNumber(result.p));
  if (!std::isnan(result.pBootstrap)) text += QStringLiteral(" (bootstrap p = %1)").arg(shownNumber(result.pBootstrap));
  // The verdict rests on p even when a bootstrap p is shown. At exactly 0.05 the model still fits;
  // at 0.049 the data differ.
  text += result.p >= 0.05 ? QStringLiteral(": the model fits these data.")
                           : QStringLiteral(": the data differ from the model at p = %1.").arg(shownNumber(result.p));
  return text;
}
