#ifndef RTSIM_UI_MANY_SERIES_WINDOW_H
#define RTSIM_UI_MANY_SERIES_WINDOW_H

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/many_series_run.h"
#include "model/parameters.h"
#include "model/reaction_view.h"
#include "ui/file_chooser.h"

class QCustomPlot;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
class ManySeriesCharts;
class SummaryTableModel;

/// "Run Many Series": many series with the parameters of the main window's
/// boxes, run in the background with the batch engine (the same figures as
/// rtsim-batch with the same options), shown live: per reaction number the
/// simulated mean with its 95 % confidence band beside the model's mean (red)
/// and mean + standard deviation (green), the distribution of one reaction
/// number's reaction times beside the model's mean and standard deviation, and
/// rtsim-batch's summary table. A top-level window of its own, not modal; the
/// run never blocks the event loop. Closing the window cancels the run.
class ManySeriesWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::uint64_t kDefaultSeries = 10000;
  static constexpr std::int32_t kDefaultReactions = 10;
  /// Longer series than this are not offered: one series is the smallest
  /// piece of work the engine hands out, and it must stay short for Cancel.
  static constexpr std::int32_t kMaxReactions = 100000;

  /// Reads the six parameters from `boxes` as the main window does before a
  /// reaction: its rules, messages and focus, text that is not a number
  /// keeping the value in `stored`, an error (a value beyond the double range)
  /// in its error box. When all six pass, opens the one window (a new one, or
  /// the open one brought forward with these parameters for its next run),
  /// owned by `owner`, and returns it; otherwise opens nothing and returns null.
  static ManySeriesWindow* open(ReactionView& boxes, const ModelParameters& stored, QWidget* owner);

  /// A window for `parameters` (which passed the window's rules), not yet shown.
  explicit ManySeriesWindow(const ModelParameters& parameters, QWidget* parent = nullptr);
  /// Cancels a run and waits for its workers (some milliseconds).
  ~ManySeriesWindow() override;

  /// The parameters of the next run. The parameters line keeps showing those
  /// of the run on screen, and tells of new ones as waiting for Run.
  void setParameters(const ModelParameters& parameters);
  const ModelParameters& parameters() const { return parameters_; }

  /// Called with each message box after it is shown, in place of a person.
  using BoxAnswerer = std::function<void(QMessageBox& box)>;
  void setBoxAnswerer(BoxAnswerer answerer) { boxAnswerer_ = std::move(answerer); }

  /// "Run": starts a run with the series, reactions and seed in the boxes.
  void startRun();
  /// "Cancel": stops the run within a few milliseconds, keeping what was done.
  void cancelRun();
  /// The current or last run; null before the first.
  const ManySeriesRun* run() const { return run_.get(); }
  /// Whether a run is going on (until its end has been shown).
  bool isRunning() const;

  /// Writes the summary table, as rtsim-batch --format summary prints it.
  /// False (after a message) when the file cannot be written.
  bool saveSummary(const QString& path);
  /// Writes the reaction times of the series done, as rtsim-batch --format
  /// csv writes them, by simulating those series again (the seed makes them
  /// the same) straight into the file, with a progress dialog that can cancel.
  /// False when cancelled or when the file cannot be written (after a message).
  bool saveReactionTimes(const QString& path);
  /// Draws both charts, side by side as shown, into a PNG, PDF or SVG file,
  /// chosen by the file's extension (PNG for any other). False (after a
  /// message) on failure.
  bool exportCharts(const QString& path);

  /// Answers the file dialogs in place of a person.
  void setFileAnswerer(FileChooser::Answerer answerer) { files_.setAnswerer(std::move(answerer)); }

  QCustomPlot* meansChart() const;
  QCustomPlot* histogramChart() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void createRunControls();
  void createCharts();
  void createTable();
  void createFileButtons();
  void arrange();
  void connectControls();

  void showProgress(int seriesDone);
  void refresh();
  void showFinished();
  void updateControls();
  void updateParametersLabel();
  void updateInputHint();
  void chooseSaveFile();
  void chooseExportFile();
  void showError(const QString& text);
  void showBox(QMessageBox& box);

  ModelParameters parameters_;
  std::unique_ptr<ManySeriesRun> run_;
  bool endShown_ = true;
  BoxAnswerer boxAnswerer_;

  QLabel* parametersLabel_ = nullptr;
  QSpinBox* seriesBox_ = nullptr;
  QSpinBox* reactionsBox_ = nullptr;
  QLineEdit* seedBox_ = nullptr;
  QPushButton* newSeedButton_ = nullptr;
  QPushButton* runButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QLabel* inputHint_ = nullptr;
  ManySeriesCharts* charts_ = nullptr;
  QSpinBox* histogramReactionBox_ = nullptr;
  QTableView* table_ = nullptr;
  SummaryTableModel* tableModel_ = nullptr;
  QLabel* modelLabel_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  FileChooser files_;

  static QPointer<ManySeriesWindow> open_;
  static QSize rememberedSize_;
};

#endif
