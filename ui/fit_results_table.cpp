/*
 * Turns a FitResult into what a person reads: two read-only tables, one of quantities and one of
 * misfit statistics, and a sentence that sums up the test of the fit. Each figure passes through
 * the same formatter, which gives a NaN a dash, so callers need not check for missing values
 * first. Both tables are rebuilt from nothing on each showResult and keep no pointer to the
 * result. Measuring a table's typical width uses its own cells and leaves it without rows, so
 * measure before showing a result.
 */
#include "ui/fit_results_table.h"

#include <QHeaderView>
#include <QStyle>

#include <cmath>
#include <limits>

#include "ui/screen_number.h"

namespace {

// Must agree with the header labels and with the length of the cells and typical-row arrays below,
// which are indexed up to it.
constexpr int kColumns = 5;
constexpr int kMisfitColumns = 5;

// Figures on screen: six significant digits, by the rule of every window.
QString shownNumber(double x) {
  // NaN stands for a figure the fit does not have; the dash keeps its cell from looking like a
  // number or an empty one.
  if (std::isnan(x)) return QStringLiteral("\u2013");
  return screenNumber(x, 6);
}

// The two tables share a small screen's height: each no lower than its
// header and `rows` rows.
void setLowest(QTableWidget& table, int rows) {
  // Reads the default row height, so the constructors set that before they call this. The frame
  // counts twice, for the top and bottom edges.
  table.setMinimumHeight(table.horizontalHeader()->sizeHint().height() +
                         rows * table.verticalHeader()->defaultSectionSize() + 2 * table.frameWidth());
}

// The width of `table` showing `row` (of `columns` cells) as it measures
// its columns.
int widthOfRow(QTableWidget& table, const QString* row, int columns) {
  // The table itself is the measuring tool, so that its own font, header labels and style count.
  // Whatever rows it held are lost.
  table.setRowCount(1);
  for (int column = 0; column < columns; ++column) table.setItem(0, column, new QTableWidgetItem(row[column]));
  // A stretched last column would fill the spare width of the table and be measured as that
  // instead of as its contents; stretching is turned on again below.
  table.horizontalHeader()->setStretchLastSection(false);
  table.resizeColumnsToContents();
  // Leaves room for a vertical scroll bar, which would otherwise cover part of the width and bring
  // on sideways scrolling.
  int width = 2 * table.frameWidth() + table.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  for (int column = 0; column < columns; ++column) width += table.columnWidth(column);
  table.horizontalHeader()->setStretchLastSection(true);
  table.setRowCount(0);
  return width;
}

// The statistic the data differ from the model most in (largest |z|), as
// rtsim-fit names it.
const StatisticMisfit* worst(const std::vector<StatisticMisfit>& misfit) {
  // Stays null when the list is empty or each z is NaN. The pointer leads into `misfit` and is
  // good only as long as that vector is unchanged. On a tie the first wins: of z = 1.2, -2.5 and
  // 2.5 it is the -2.5.
  const StatisticMisfit* found = nullptr;
  for (const StatisticMisfit& m : misfit)
    if (!std::isnan(m.z) && (!found || std::fabs(m.z) > std::fabs(found->z))) found = &m;
  return found;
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
  setLowest(*this, 2);
}

void FitResultsTable::showResult(const FitResult* result) {
  // Drops the old cells first, so a null result leaves an empty table and no tool tip of an
  // earlier fit survives.
  setRowCount(0);
  if (!result) return;
  setRowCount(static_cast<int>(result->quantities.size()));
  int row = 0;
  for (const FitQuantity& q : result->quantities) {
    // A NaN lower end means no interval: one dash is shown rather than a dash on either side of
    // "to".
    const QString interval = std::isnan(q.lower) ? shownNumber(q.lower)
                                                 : QStringLiteral("%1 to %2").arg(shownNumber(q.lower), shownNumber(q.upper));
    // "fixed" takes precedence over "weak" when both are set.
    const QString note = q.fixed ? QStringLiteral("fixed") : q.weak ? QStringLiteral("weak") : QString();
    const QString cells[] = {QString::fromStdString(q.name), shownNumber(q.estimate), shownNumber(q.se), interval, note};
    for (int column = 0; column < kColumns; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      // Only the figures, columns 1 to 3, are aligned right; the name and the note keep the
      // default alignment.
      if (column > 0 && column < 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (q.weak) item->setToolTip(QString::fromStdString(q.why));
      // The table takes ownership of the item and deletes it when the row goes.
      setItem(row, column, item);
    }
    ++row;
  }
}

int FitResultsTable::typicalWidth() {
  // A row of typical figures, measured as the table measures its columns.
  const QString row[] = {"rest_step", shownNumber(0.0557001), shownNumber(0.0557001),
                         QStringLiteral("%1 to %2").arg(shownNumber(0.393901), shownNumber(0.623466)), "fixed"};
  return widthOfRow(*this, row, kColumns);
}

FitMisfitTable::FitMisfitTable(QWidget* parent) : QTableWidget(0, kMisfitColumns, parent) {
  setObjectName("Misfit");
  setHorizontalHeaderLabels({"Statistic", "Observed", "Model", "SE", "z"});
  verticalHeader()->hide();
  horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  horizontalHeader()->setStretchLastSection(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  // The sentence below names the statistic of the largest |z|.
  setLowest(*this, 1);
  setToolTip("Each statistic of the data against the fitted model's: z is their difference over its SE.");
}

void FitMisfitTable::showResult(const FitResult* result) {
  setRowCount(0);
  if (!result) return;
  setRowCount(static_cast<int>(result->misfit.size()));
  int row = 0;
  for (const StatisticMisfit& m : result->misfit) {
    // In the order of the header labels set in the constructor.
    const QString cells[] = {QString::fromStdString(m.name), shownNumber(m.observed), shownNumber(m.model),
                             shownNumber(m.se), shownNumber(m.z)};
    for (int column = 0; column < kMisfitColumns; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if (column > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      setItem(row, column, item);
    }
    ++row;
  }
}

int FitMisfitTable::typicalWidth() {
  // The z is negative so that the room for a minus sign is measured too.
  const QString row[] = {"lag-1 autocorrelation", shownNumber(0.0557001), shownNumber(0.0557001),
                         shownNumber(0.0557001), shownNumber(-2.34567)};
  return widthOfRow(*this, row, kMisfitColumns);
}

QString fitTestText(const FitResult& result) {
  // A likelihood fit, as rtsim-fit reports it: no J, but the
  // log-likelihood and its information criteria.
  if (!std::isnan(result.logLikelihood))
    return QStringLiteral("logLik = %1, AIC = %2, BIC = %3: of fits of the same data, the lower AIC or BIC is the "
                          "better.")
        .arg(shownNumber(result.logLikelihood), shownNumber(result.aic), shownNumber(result.bic));
  QString text = QStringLiteral("J = %1, df = %2, p = %3").arg(shownNumber(result.J)).arg(result.df).arg(shownNumber(result.p));
  // The bootstrap p is only reported here; the verdicts below go by `result.p`.
  if (!std::isnan(result.pBootstrap)) text += QStringLiteral(" (bootstrap p = %1)").arg(shownNumber(result.pBootstrap));
  const StatisticMisfit* most = worst(result.misfit);
  if (!most) {
    text += result.p >= 0.05 ? QStringLiteral(": the model fits these data.")
                             : QStringLiteral(": the data differ from the model at p = %1.").arg(shownNumber(result.p));
    return text;
  }
  // rtsim-fit's sentence, its figures in the user's locale.
  const QString where = QStringLiteral("%1: observed %2, model %3 (z = %4)")
                            .arg(QString::fromStdString(most->name), screenNumber(most->observed, 4),
                                 screenNumber(most->model, 4), screenNumber(most->z, 3));
  // Has to come before the comparison with 0.05: a NaN compares false with everything and would
  // end up in the last sentence, which says that the data do not differ.
  if (std::isnan(result.p))
    return text + QStringLiteral(": no test of the fit (df = %1); the largest difference is in the %2.")
                      .arg(result.df)
                      .arg(where);
  // Strictly below: p = 0.049 reads as a difference, while p = 0.05 exactly falls through to the
  // sentence after it.
  if (result.p < 0.05)
    return text + QStringLiteral(": the data differ from the model at p = %1, most in the %2.")
                      .arg(screenNumber(result.p, 2), where);
  return text + QStringLiteral(": the data do not differ from the model at the 5 % level (p = %1); the largest "
                               "difference is in the %2.")
                    .arg(screenNumber(result.p, 2), where);
}
