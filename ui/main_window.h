#ifndef RTSIM_UI_MAIN_WINDOW_H
#define RTSIM_UI_MAIN_WINDOW_H

#include <QMainWindow>

#include <functional>
#include <memory>
#include <vector>

#include "app/series_controller.h"
#include "model/random.h"
#include "model/reaction_view.h"
#include "ui/busy_cursor.h"
#include "ui/file_chooser.h"
#include "ui/log_box.h"

class Charts;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QScrollArea;
struct MainMenu;

/// The program's one window, "Form1": a menu bar, and below it six parameter
/// boxes, the two buttons, the two charts and the log box, at fixed places in
/// a page that scrolls when the window is smaller than they need. It owns the
/// simulator state (through its controller) and carries out every
/// ReactionView operation. Its menus save the data and the charts, set the
/// seed and show help.
class TForm1 : public QMainWindow, public ReactionView {
  Q_OBJECT

 public:
  /// Lines the log box holds at most: 2^20, a reaction of a million steps
  /// with room to spare (one line a step). The log keeps a step in 72 bytes,
  /// so a full log takes some 75 MB; a runaway parameter set reaches the
  /// limit in seconds instead of exhausting the machine.
  static constexpr std::size_t kLogCapacity = LogBox::kDefaultCapacity;

  /// Creating the window runs FormCreate, which seeds the random draws from
  /// `seed` (from the clock unless one is given) as rtsim-batch seeds its
  /// first series: the window's first series is series 1 of a batch with the
  /// same seed and parameters.
  explicit TForm1(QWidget* parent = nullptr, std::uint64_t seed = clockSeed());
  ~TForm1() override;

  /// Called with each message box after it is shown, in place of a person.
  using BoxAnswerer = std::function<void(QMessageBox& box)>;
  void setBoxAnswerer(BoxAnswerer answerer) { boxAnswerer_ = std::move(answerer); }

  /// Called with each file dialog after it is shown, in place of a person.
  void setFileAnswerer(FileChooser::Answerer answerer) { files_.setAnswerer(std::move(answerer)); }

  /// Lowers the log capacity, so that tests can fill the log quickly.
  void setLogCapacity(std::size_t lines) { MemoData_->setCapacity(lines); }

  /// How long a Start runs before the busy cursor shows.
  void setBusyDelay(std::chrono::milliseconds delay) { busy_.setDelay(delay); }

  const SimulatorState& state() const { return controller_.state(); }
  Charts& charts() { return *charts_; }
  /// The page below the menu bar that holds the controls and scrolls.
  QScrollArea* scrollArea() const { return page_; }
  /// The menus and their actions; further commands can be added to them.
  MainMenu& menu() { return *menu_; }

  /// The seed in use: the one the window was created with or last given.
  std::uint64_t seed() const { return seed_; }
  /// Restarts the random draws from `seed` and begins a new series, so that
  /// the next Starts give what a window created with that seed gives.
  void setSeed(std::uint64_t seed);

  // ReactionView
  std::string parameterText(Parameter parameter) override;
  void focusParameter(Parameter parameter) override;
  std::string decimalSeparator() override;
  void showMessage(const std::string& text) override;
  void showError(const std::string& text) override;
  void clearLog() override;
  void appendLogLine(const LogLine& line) override;
  void clearSeries(Series series) override;
  void addPoint(Series series, double x, double y) override;
  void setAxisRange(Axis axis, double minimum, double maximum) override;
  void setAxisMinimum(Axis axis, double minimum) override;
  void repaintNow() override;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void createParameterBoxes();
  void createCharts();
  void createHints();
  void createButtons();
  void createLog();
  void setTabOrder();
  void connectHandlers();
  void createMenus();
  void placeControls();
  void fitRestoredFrame();

  void ButtonBeginClick();
  void BitBtn1Click();
  void EditA1Change();

  void saveReactionTimes();
  void saveInhibitionPath();
  void saveLog();
  void exportChartPictures();
  void copyChart(QWidget* chart);
  void chooseSeed();
  void openManySeries();
  void openFitWindow(bool chooseFile);
  void useParameters(const ModelParameters& parameters);
  void saveFile(const QString& path, const QByteArray& bytes);
  void showSaveFailure(const QString& text);

  QLabel* addLabel(const char* name, const QString& caption, QRect place);
  QLineEdit* edit(Parameter parameter) const;
  void showBox(QMessageBox& box);
  void showValuesUsed();
  void bringIntoView(QWidget* widget);
  void keepTextCursorInView();
  void showArea(QRect area);

  QScrollArea* page_;
  QWidget* content_;
  std::unique_ptr<MainMenu> menu_;
  std::vector<QLineEdit*> edits_;  // in Parameter order
  std::vector<std::pair<QWidget*, QRect>> places_;
  std::unique_ptr<Charts> charts_;
  QPushButton* ButtonBegin_ = nullptr;
  QPushButton* BitBtn1_ = nullptr;
  LogBox* MemoData_ = nullptr;

  BoxAnswerer boxAnswerer_;
  QSize restoredSize_;  // outer size of the restored window, frame included
  BusyCursor busy_;
  bool frameFitted_ = false;

  FileChooser files_;
  int chartsToExport_ = 0;  // the choice of the last export: both, or one of them
  std::uint64_t seed_;
  Xoshiro256Uniform random_;
  SeriesController controller_;
};

/// The restored window's outer bounds, frame included: the design's bounds
/// at 96 dots per inch times `scale`, shrunk and moved as needed to lie on the
/// screen's `available` area.
QRect restoredBounds(double scale, const QRect& available);

/// The application's title: the program file's name without its folder, cut
/// at its first period, its first character kept and the rest in lower case.
QString applicationTitle(const QString& programPath);

#endif
