#ifndef RTSIM_UI_FIT_RESULTS_TABLE_H
#define RTSIM_UI_FIT_RESULTS_TABLE_H

#include <QString>
#include <QTableWidget>

#include "fit/estimator.h"

/// The results of a fit as a table: every parameter and derived quantity
/// with its estimate, bootstrap SE and 95 % interval, fixed and weak ones
/// marked, a weak one with the reason in its tool tip. Figures on screen
/// have six significant digits.
class FitResultsTable : public QTableWidget {
  Q_OBJECT

 public:
  explicit FitResultsTable(QWidget* parent = nullptr);

  /// Shows the quantities of `result`, or no rows when it is null.
  void showResult(const FitResult* result);
  /// The width that shows a row of typical figures without scrolling sideways.
  int typicalWidth();
};

/// How each statistic of the data compares with the fitted model
/// (FitResult::misfit): the data's value, the model's, the SD of their
/// difference under the model and z, six significant digits as the results.
class FitMisfitTable : public QTableWidget {
  Q_OBJECT

 public:
  explicit FitMisfitTable(QWidget* parent = nullptr);

  /// Shows the misfit of `result`, or no rows when it is null.
  void showResult(const FitResult* result);
  /// The width that shows a row of typical figures without scrolling sideways.
  int typicalWidth();
};

/// The goodness-of-fit line under the tables: J, df and p (and the bootstrap
/// p when there is one), then whether the data differ from the model, in
/// rtsim-fit's words where the fit has a misfit: the statistic of the
/// largest |z| named with its observed and model values and z. A likelihood
/// fit's: logLik, AIC and BIC in place of J.
QString fitTestText(const FitResult& result);

#endif
