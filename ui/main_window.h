#ifndef RTSIM_UI_MAIN_WINDOW_H
#define RTSIM_UI_MAIN_WINDOW_H

#include <QScrollArea>

#include <functional>
#include <memory>
#include <vector>

#include "app/reaction_view.h"
#include "app/series_controller.h"
#include "model/random.h"
#include "ui/busy_cursor.h"
#include "ui/log_box.h"

class Charts;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

/// The program's one window, "Form1": six parameter boxes, the two buttons,
/// the two charts and the log box, at fixed places that scroll when the window
/// is smaller than they need. It owns the simulator state (through its
/// controller) and carries out every ReactionView operation.
class TForm1 : public QScrollArea, public ReactionView {
  Q_OBJECT

 public:
  /// Lines the log box holds at most: 2^20, a reaction of a million steps
  /// with room to spare (one line a step). The log keeps a step in 72 bytes,
  /// so a full log takes some 75 MB; a runaway parameter set reaches the
  /// limit in seconds instead of exhausting the machine.
  static constexpr std::size_t kLogCapacity = LogBox::kDefaultCapacity;

  /// Creating the window runs FormCreate, which seeds the random draws (from
  /// the clock unless a seed is given).
  explicit TForm1(QWidget* parent = nullptr, std::uint64_t seed = clockSeed());
  ~TForm1() override;

  /// Called with each message box after it is shown, in place of a person.
  using BoxAnswerer = std::function<void(QMessageBox& box)>;
  void setBoxAnswerer(BoxAnswerer answerer) { boxAnswerer_ = std::move(answerer); }

  /// Lowers the log capacity, so that tests can fill the log quickly.
  void setLogCapacity(std::size_t lines) { MemoData_->setCapacity(lines); }

  /// How long a Start runs before the busy cursor shows.
  void setBusyDelay(std::chrono::milliseconds delay) { busy_.setDelay(delay); }

  const SimulatorState& state() const { return controller_.state(); }
  Charts& charts() { return *charts_; }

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
  bool focusNextPrevChild(bool next) override;

 private:
  void createParameterBoxes();
  void createCharts();
  void createHints();
  void createButtons();
  void createLog();
  void setTabOrder();
  void connectHandlers();
  void placeControls();
  void fitRestoredFrame();

  void ButtonBeginClick();
  void BitBtn1Click();
  void EditA1Change();

  QLabel* addLabel(const char* name, const QString& caption, QRect place);
  QLineEdit* edit(Parameter parameter) const;
  void showBox(QMessageBox& box);
  void showValuesUsed();
  void bringIntoView(QWidget* widget);
  void keepTextCursorInView();
  void showArea(QRect area);

  QWidget* content_;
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
