#ifndef RTSIM_UI_FIT_WINDOW_H
#define RTSIM_UI_FIT_WINDOW_H

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/data_file_job.h"
#include "app/fit_job.h"
#include "fit/observed_data.h"
#include "ui/file_chooser.h"

class FitCharts;
class FitMisfitTable;
class FitResultsTable;
class QCheckBox;
class QComboBox;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QTabWidget;

/// The shortest text in the user's locale (no group separators) that the
/// main window's boxes read back as `value`.
QString shortestNumberText(double value);

/// "Fit to Data": observed reaction times read as rtsim-fit reads them, shown
/// beside the model (mean per reaction number with its 95 % band, the
/// histogram, and after a fit the fitted model on both and a chart of
/// observed against fitted quantiles), fitted in the background with the fit
/// library (the same data, seed and options give rtsim-fit's numbers), the
/// estimates offered to the main window. Real data: the noise's SD (sigma)
/// and the share of contaminants (pc) estimated when checked, else held at
/// 0, a known non-decision time t0 taken off every time; the misfit of every
/// statistic below the estimates. The method: simulated moments (J and the
/// misfit) or maximum likelihood (logLik, AIC and BIC, profile intervals).
/// A top-level window of its own, not modal; the fit, and the reading of a
/// large file, never block the event loop. Closing it (Escape, Ctrl+W)
/// cancels both.
class FitWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kDefaultBootstrap = 200;

  /// Called by "Use in Main Window" with the six estimates.
  using UseParameters = std::function<void(const ModelParameters& parameters)>;

  /// The one window, owned by `owner`: a new one or the open one, shown and
  /// brought forward.
  static FitWindow* open(QWidget* owner, UseParameters use);
  /// The open window, or null.
  static FitWindow* current() { return open_; }

  explicit FitWindow(UseParameters use, QWidget* parent = nullptr);
  /// Cancels a fit or a reading, which end on threads of their own: never
  /// waits for them.
  ~FitWindow() override;

  /// Called with each message box after it is shown, in place of a person.
  using BoxAnswerer = std::function<void(QMessageBox& box)>;
  void setBoxAnswerer(BoxAnswerer answerer) { boxAnswerer_ = std::move(answerer); }
  /// Answers the file dialogs in place of a person.
  void setFileAnswerer(FileChooser::Answerer answerer) { files_.setAnswerer(std::move(answerer)); }

  /// Asks for a file of reaction times and opens it.
  void chooseDataFile();
  /// Reads `path`; on a problem shows its `file:line` message and keeps what
  /// was open. True when the file was opened, or, for a file above
  /// kLargestQuickFile bytes, when its reading has begun in the background:
  /// then isReading(), a bar shows the bytes read with a "Cancel" beside it,
  /// and what was open stays (and is fitted no more) until the file is read
  /// to its end and takes its place.
  bool openDataFile(const QString& path);
  /// Some 170000 lines of rtsim-batch's reaction times (about 25 bytes a
  /// line), read at once within a tenth of a second in an optimised build;
  /// larger files are read in the background.
  static constexpr qint64 kLargestQuickFile = qint64{1} << 22;
  bool hasData() const { return !participants_.empty(); }
  /// The participants of the open file, in its order.
  const std::vector<Participant>& participants() const { return participants_; }
  bool isReading() const { return reading_ != nullptr; }
  /// "Cancel" beside the reading's bar: stops it, and leaves the window as it
  /// was before the file was chosen.
  void cancelReading();

  /// "Fit": fits the chosen participant with the options in the boxes.
  void startFit();
  /// "Cancel": stops the fit soon; the last whole results stay.
  void cancelFit();
  bool isFitting() const;
  /// The last fit that ended whole, if any, for the participant shown.
  const std::optional<FitResult>& result() const { return result_; }

  /// "Use in Main Window": hands the estimates over.
  void useInMainWindow();
  /// Writes the results as rtsim-fit --format csv does. False (after a
  /// message) when the file cannot be written.
  bool saveResults(const QString& path);
  /// Draws the charts, one below the other, into a PNG, PDF or SVG file,
  /// chosen by the extension (PNG for any other). False (after a message)
  /// on failure.
  bool exportCharts(const QString& path);

  QCustomPlot* meansChart() const;
  QCustomPlot* histogramChart() const;
  QCustomPlot* quantileChart() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void createControls();
  void arrange();
  void arrangeSides(bool narrow);
  void connectControls();

  void showData(const QString& path, std::vector<Participant> participants);
  void refreshReading();
  void showReading(bool shown);
  void showParticipant();
  void refreshFit();
  void showFinished();
  void showChooser(bool shown);
  void showNoProgress();
  void showResults();
  void updateControls();
  void chooseSaveFile();
  void chooseExportFile();
  void showError(const QString& text);

  // What the job's thread reaches the window through; cut when it goes.
  struct Relay;
  std::shared_ptr<Relay> relay_;
  UseParameters use_;
  BoxAnswerer boxAnswerer_;
  FileChooser files_;
  QString path_;
  std::vector<Participant> participants_;
  std::size_t shown_ = 0;
  std::unique_ptr<FitJob> job_;
  std::unique_ptr<DataFileJob> reading_;
  QString readingPath_;
  bool endShown_ = true;
  std::optional<FitResult> result_;
  std::size_t resultFor_ = 0;

  QPushButton* openButton_ = nullptr;
  QLabel* fileLabel_ = nullptr;
  QProgressBar* readingBar_ = nullptr;
  QPushButton* cancelReadingButton_ = nullptr;
  QLabel* participantLabel_ = nullptr;
  QComboBox* participantBox_ = nullptr;
  QLabel* countsLabel_ = nullptr;
  std::array<QCheckBox*, 6> fixBoxes_{};
  std::array<QLineEdit*, 6> fixValues_{};
  QCheckBox* noiseBox_ = nullptr;
  QCheckBox* contaminantsBox_ = nullptr;
  QLineEdit* t0Box_ = nullptr;
  QSpinBox* bootstrapBox_ = nullptr;
  QComboBox* methodBox_ = nullptr;
  QLineEdit* seedBox_ = nullptr;
  QPushButton* newSeedButton_ = nullptr;
  QPushButton* fitButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  FitResultsTable* table_ = nullptr;
  FitMisfitTable* misfit_ = nullptr;
  QLabel* testLabel_ = nullptr;
  QPushButton* useButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  FitCharts* charts_ = nullptr;
  QWidget* controls_ = nullptr;
  QScrollArea* chartsArea_ = nullptr;
  QSplitter* sides_ = nullptr;
  QTabWidget* pages_ = nullptr;
  int controlsWidth_ = 0;
  bool narrow_ = false;

  static QPointer<FitWindow> open_;
};

#endif
