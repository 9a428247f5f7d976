#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QWindow>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "engine/csv_tables.h"
#include "model/number_text.h"
#include "ui/atomic_save.h"
#include "ui/chart_export.h"
#include "ui/charts.h"
#include "ui/control_texts.h"
#include "ui/fit_window.h"
#include "ui/main_menu.h"
#include "ui/many_series_window.h"
#include "ui/message_box.h"
#include "ui/model_help.h"
#include "ui/screen_number.h"
#include "ui/seed_dialog.h"

namespace {

// Places are given at 96 dots per inch and scaled with the screen's setting.
constexpr double kDesignDpi = 96.0;
constexpr QSize kBlockOfControls(617, 537);
constexpr QRect kRestoredBounds(285, 152, 652, 492);  // outer bounds, frame included

struct ParameterBox {
  Parameter parameter;
  const char* editName;
  const char* labelName;
  const char* label;
  const char* text;
  QRect labelPlace;
  QRect editPlace;
};

const ParameterBox kBoxes[] = {
    {Parameter::A, "EditAcrit", "Label1", "A", "5", {57, 8, 7, 13}, {40, 32, 41, 21}},
    {Parameter::a1, "EditA1", "Label2", "a1", "1", {112, 8, 12, 13}, {97, 32, 41, 21}},
    {Parameter::a0, "EditA0", "Label3", "a0", "1", {168, 8, 12, 13}, {155, 32, 41, 21}},
    {Parameter::c1, "EditC1", "Label4", "c1", "0.5", {232, 8, 12, 13}, {212, 32, 41, 21}},
    {Parameter::c0, "EditC0", "Label5", "c0", "0.5", {288, 8, 12, 13}, {269, 32, 41, 21}},
    {Parameter::y0, "EditY0", "Label7", "y0", "5", {400, 8, 11, 13}, {384, 32, 41, 21}},
};

const char* const kZoomHint =
    "Charts can be zoomed drawing a rectangle around the chart area one wants to see in detail. Zooming can be done "
    "by dragging the left mouse button from top/left to bottom down. Dragging in the opposite direction resets axis "
    "scales (no zoom).";
const char* const kScrollHint =
    "Scrolling can be done  by dragging the right mouse button. Red line: mean, green line: mean + standard "
    "deviation.  ";

// Caption lines are 13 pixels apart in the design font.
constexpr int kDesignLineHeight = 13;

// Narrows a wrapped label's font, a few percent at a time, until its text
// takes no more lines than its place was made for, and answers the height
// those lines need.
int condenseToFit(QLabel* label, int width, int lines) {
  QFont font = label->font();
  int height = 0;
  for (int stretch = 100; stretch >= 75; stretch -= 5) {
    font.setStretch(stretch);
    const QFontMetrics metrics(font);
    height = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, label->text()).height();
    if (qRound(double(height) / metrics.lineSpacing()) <= lines) break;
  }
  label->setFont(font);
  return height;
}

// A message box centred on the screen rather than on its window, whose text
// stays within half the screen's width.
class CentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  // The box knows its size only once it is about to show.
  void showEvent(QShowEvent* event) override {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int limit = screen->availableGeometry().width() / 2;
    if (!wrapped_) breakLongWords(limit);
    QMessageBox::showEvent(event);
    // What the layout gave beyond the limit comes off the text's width.
    const int excess = frameGeometry().width() - limit;
    if (wrapped_ && excess > 0) {
      wrapped_->setMinimumWidth(std::max(0, wrapped_->minimumWidth() - excess));
      const int width = this->width() - excess;
      setFixedSize(width, layout()->totalHeightForWidth(width));
    }
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }

 private:
  // A word wider than a line makes QMessageBox grow to most of the screen
  // and still cut the word off, as its label breaks lines only between
  // words. Such a word is shown with a break allowed after every character,
  // in a label of the box's own in the place of Qt's, which keeps the text
  // as given (for text() and copying).
  void breakLongWords(int limit) {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!grid || !label || grid->indexOf(label) < 0) return;
    grid->activate();
    const int lineWidth = limit - (width() - label->width());
    const QFontMetrics metrics(label->font());
    const QString text = label->text();
    static const QRegularExpression word(QStringLiteral("\\S+"));
    QString shown;
    qsizetype end = 0;
    bool broken = false;
    for (auto words = word.globalMatch(text); words.hasNext();) {
      const QRegularExpressionMatch match = words.next();
      shown += text.mid(end, match.capturedStart() - end);
      end = match.capturedEnd();
      const QString found = match.captured();
      if (metrics.horizontalAdvance(found) <= lineWidth) {
        shown += found;
        continue;
      }
      broken = true;
      for (qsizetype i = 0; i < found.size(); ++i) {
        if (i > 0 && !found[i].isLowSurrogate()) shown += QChar(0x200B);  // zero-width space: a break
        shown += found[i];
      }
    }
    if (!broken) return;
    shown += text.mid(end);
    wrapped_ = new QLabel(shown, this);
    wrapped_->setObjectName(QStringLiteral("wrapped_msgbox_label"));
    wrapped_->setTextFormat(Qt::PlainText);
    wrapped_->setWordWrap(true);
    wrapped_->setTextInteractionFlags(label->textInteractionFlags());
    wrapped_->setMinimumWidth(lineWidth);
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
    label->hide();
    grid->addWidget(wrapped_, row, column, rows, columns);
    wrapped_->show();  // added while the box shows its children
  }

  QLabel* wrapped_ = nullptr;
};

// The scrolling page below the menu bar. Tab leaves the scrolling to the
// window's bringIntoView: a scroll area's own scrolls only far enough to show
// the text cursor of the control.
class Page : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

const char* const kCsvFilter = "CSV files (*.csv)";
const char* const kTextFilter = "Text files (*.txt)";
const QStringList kPictureFilters{"PNG image (*.png)", "PDF document (*.pdf)", "SVG drawing (*.svg)"};

std::vector<SeriesPoint> seriesPoints(const Charts& charts, Series series) {
  std::vector<SeriesPoint> points;
  for (const QPointF& point : charts.points(series)) points.push_back({point.x(), point.y()});
  return points;
}

}  // namespace

QRect restoredBounds(double scale, const QRect& available) {
  QRect bounds(qRound(kRestoredBounds.left() * scale), qRound(kRestoredBounds.top() * scale),
               qRound(kRestoredBounds.width() * scale), qRound(kRestoredBounds.height() * scale));
  bounds.setSize(bounds.size().boundedTo(available.size()));
  if (bounds.right() > available.right()) bounds.moveRight(available.right());
  if (bounds.bottom() > available.bottom()) bounds.moveBottom(available.bottom());
  if (bounds.left() < available.left()) bounds.moveLeft(available.left());
  if (bounds.top() < available.top()) bounds.moveTop(available.top());
  return bounds;
}

QString applicationTitle(const QString& programPath) {
  QString name = QFileInfo(programPath).fileName();
  name = name.left(name.indexOf('.') < 0 ? name.size() : name.indexOf('.'));
  if (name.isEmpty()) return name;
  return name.left(1) + name.mid(1).toLower();
}

TForm1::TForm1(QWidget* parent, std::uint64_t seed)
    : QMainWindow(parent), page_(new Page), content_(new QWidget), seed_(seed), controller_(*this, random_) {
  setObjectName("Form1");
  setWindowTitle("Form1");
  // The design font, or the nearest narrow sans serif where it is missing:
  // the captions were measured in it.
  QFont font;
  font.setFamilies({"MS Sans Serif", "Tahoma", "Liberation Sans", "Arial", "Helvetica"});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  setFont(font);
  page_->setFrameShape(QFrame::NoFrame);
  page_->setFocusPolicy(Qt::NoFocus);
  page_->setBackgroundRole(QPalette::Button);
  content_->setBackgroundRole(QPalette::Button);
  content_->setAutoFillBackground(true);
  page_->setWidget(content_);
  page_->setWidgetResizable(true);
  setCentralWidget(page_);

  createParameterBoxes();
  createCharts();
  createHints();
  createButtons();
  createLog();
  placeControls();
  setTabOrder();
  connectHandlers();
  createMenus();
  describeControls(content_);

  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect restored = restoredBounds(logicalDpiX() / kDesignDpi, screen->availableGeometry());
  restoredSize_ = restored.size();
  resize(restoredSize_);
  move(restored.topLeft());
  ButtonBegin_->setFocus();

  controller_.FormCreate(seriesSeed(seed, 0));
}

TForm1::~TForm1() = default;

void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) fitRestoredFrame();
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  fitRestoredFrame();
}

// The restored bounds include the frame, whose size is known only once the
// window is on screen: the client area is made smaller by it, once.
void TForm1::fitRestoredFrame() {
  if (frameFitted_ || windowState() != Qt::WindowNoState || !windowHandle()) return;
  const QMargins frame = windowHandle()->frameMargins();
  if (frame.isNull()) return;
  resize(restoredSize_.shrunkBy(frame));
  frameFitted_ = true;
}

QLabel* TForm1::addLabel(const char* name, const QString& caption, QRect place) {
  auto* label = new QLabel(caption, content_);
  label->setObjectName(name);
  places_.push_back({label, place});
  return label;
}

void TForm1::createParameterBoxes() {
  for (const ParameterBox& box : kBoxes) {
    QLabel* label = addLabel(box.labelName, box.label, box.labelPlace);
    auto* edit = new QLineEdit(box.text, content_);
    label->setBuddy(edit);
    edit->setObjectName(box.editName);
    places_.push_back({edit, box.editPlace});
    edits_.push_back(edit);
  }
}

void TForm1::createCharts() {
  charts_ = std::make_unique<Charts>(content_);
  places_.push_back({charts_->reactionTimeChart(), {32, 64, 585, 153}});
  places_.push_back({charts_->inhibitionChart(), {32, 264, 585, 145}});
}

void TForm1::createHints() {
  QLabel* zoom = addLabel("Label14", kZoomHint, {24, 218, 580, 26});
  zoom->setWordWrap(true);
  zoom->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  addLabel("Label15", kScrollHint, {24, 244, 541, 13});
  addLabel("Label9", "  <--- Click again for ", {368, 424, 94, 13});
  addLabel("Label13", "new reaction time.", {392, 440, 86, 13});
  addLabel("Label10", "Yellow triangle indicates", {496, 424, 113, 13});
  addLabel("Label11", "the reaction time.", {496, 440, 81, 13});
}

void TForm1::createButtons() {
  BitBtn1_ = new QPushButton("&Begin new RT series", content_);
  BitBtn1_->setObjectName("BitBtn1");
  places_.push_back({BitBtn1_, {64, 424, 129, 25}});
  ButtonBegin_ = new QPushButton("Start &Reaction Time", content_);
  ButtonBegin_->setObjectName("ButtonBegin");
  places_.push_back({ButtonBegin_, {236, 424, 129, 25}});
  // Outside a dialog a push button answers only Space; these answer Enter too.
  for (QPushButton* button : {BitBtn1_, ButtonBegin_}) button->setAutoDefault(true);
}

void TForm1::createLog() {
  MemoData_ = new LogBox(content_);
  MemoData_->setObjectName("MemoData");
  MemoData_->setAccessibleName("Log");
  MemoData_->setPlainText("MemoData");
  MemoData_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoData_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoData_->setCapacity(kLogCapacity);
  places_.push_back({MemoData_, {32, 472, 585, 65}});
}

void TForm1::placeControls() {
  const double scale = logicalDpiX() / kDesignDpi;
  auto scaled = [scale](QRect r) {
    return QRect(qRound(r.x() * scale), qRound(r.y() * scale), qRound(r.width() * scale), qRound(r.height() * scale));
  };
  for (auto& [widget, place] : places_) {
    QRect r = scaled(place);
    // Captions keep their places; one that needs more room than the design
    // font gave it grows to the right, or for a wrapped one is set narrower,
    // instead of being cut.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->wordWrap())
        r.setHeight(std::max(r.height(), condenseToFit(label, r.width(), place.height() / kDesignLineHeight)));
      else
        r.setWidth(std::max(r.width(), label->sizeHint().width()));
    }
    widget->setGeometry(r);
  }
  content_->setMinimumSize(QSize(qRound(kBlockOfControls.width() * scale), qRound(kBlockOfControls.height() * scale)));
}

void TForm1::setTabOrder() {
  const std::vector<QWidget*> order{ButtonBegin_, MemoData_, edits_[0], edits_[1], edits_[2],
                                    edits_[3],    edits_[4], edits_[5], BitBtn1_};
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::connectHandlers() {
  connect(ButtonBegin_, &QPushButton::clicked, this, &TForm1::ButtonBeginClick);
  connect(BitBtn1_, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
  connect(edit(Parameter::a1), &QLineEdit::textChanged, this, &TForm1::EditA1Change);
  // A control that takes the focus is scrolled into view, and so is a text
  // cursor that moves. Both wait for the event loop, so the view follows
  // the control's final state (a box scrolls its own content first).
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && content_->isAncestorOf(now))
      QTimer::singleShot(0, this, [this, target = QPointer<QWidget>(now)] {
        if (target) bringIntoView(target);
      });
  });
  connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged, this,
          &TForm1::keepTextCursorInView, Qt::QueuedConnection);
}

// The whole control comes into view with the labels that name it; then its
// text cursor, where it has one, so that in a control taller than the view
// the place being typed at shows.
void TForm1::bringIntoView(QWidget* widget) {
  if (!content_->isAncestorOf(widget)) return;
  QRect area(widget->mapTo(content_, QPoint(0, 0)), widget->size());
  for (const QLabel* label : content_->findChildren<QLabel*>()) {
    if (label->buddy() == widget) area |= label->geometry();
  }
  showArea(area);
  keepTextCursorInView();
}

// The text cursor of the focused control, as far as the control shows it.
void TForm1::keepTextCursorInView() {
  QWidget* widget = QApplication::focusWidget();
  if (!widget || !content_->isAncestorOf(widget)) return;
  const QRect cursor = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  // Controls without a text cursor answer a default line through their middle.
  if (!cursor.isValid() || cursor == widget->QWidget::inputMethodQuery(Qt::ImCursorRectangle).toRect()) return;
  const QRect shown = cursor.intersected(widget->rect());
  if (shown.isEmpty()) return;
  showArea(QRect(widget->mapTo(content_, shown.topLeft()), shown.size()));
}

// Scrolls the least that brings the area, in content coordinates, into the
// view; an area larger than the view shows its top or left part.
void TForm1::showArea(QRect area) {
  auto scroll = [](QScrollBar* bar, int page, int start, int end) {
    int value = bar->value();
    if (end - start > page || start < value) {
      value = start;
    } else if (end > value + page) {
      value = end - page;
    }
    bar->setValue(value);
  };
  const QRect view = page_->viewport()->rect();
  scroll(page_->horizontalScrollBar(), view.width(), area.left(), area.right() + 1);
  scroll(page_->verticalScrollBar(), view.height(), area.top(), area.bottom() + 1);
}

void TForm1::ButtonBeginClick() {
  const BusyCursor::Running running(busy_);
  controller_.ButtonBeginClick();
  showValuesUsed();
}

// A box whose text did not convert kept its previous value, which the
// reaction used: its tool tip tells which, above what the parameter does,
// while the box keeps the text.
void TForm1::showValuesUsed() {
  const std::string separator = decimalSeparator();
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  for (std::size_t i = 0; i < edits_.size(); ++i) {
    const auto parameter = static_cast<Parameter>(i);
    QLineEdit* box = edits_[i];
    const bool converts = parseDecimal(box->text().toStdString(), separator).has_value();
    const QString used = converts ? QString()
                                  : QStringLiteral("using ") +
                                        locale.toString(state().parameters[parameter], 'g',
                                                        QLocale::FloatingPointShortest) +
                                        QStringLiteral("\n");
    box->setToolTip(used + parameterToolTip(parameter));
  }
}

void TForm1::BitBtn1Click() {
  controller_.BitBtn1Click();
}

void TForm1::EditA1Change() {
  controller_.EditA1Change();
}

QLineEdit* TForm1::edit(Parameter parameter) const { return edits_.at(static_cast<std::size_t>(parameter)); }

std::string TForm1::parameterText(Parameter parameter) { return edit(parameter)->text().toStdString(); }

void TForm1::focusParameter(Parameter parameter) { edit(parameter)->setFocus(Qt::OtherFocusReason); }

std::string TForm1::decimalSeparator() { return QLocale().decimalPoint().toStdString(); }

void TForm1::showBox(QMessageBox& box) {
  // The user answers with the ordinary cursor; whatever the handler logged
  // so far shows in the log meanwhile.
  busy_.pause();
  execMessageBox(box, boxAnswerer_);
}

void TForm1::showMessage(const std::string& text) {
  CentredMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(text), QMessageBox::NoButton, this);
  showBox(box);
}

void TForm1::showError(const std::string& text) {
  CentredMessageBox box(QMessageBox::Critical, QString(), QString::fromStdString(text), QMessageBox::NoButton, this);
  showBox(box);
}

// The log box shows its changes once the event loop runs again: nothing of
// it is repainted while a reaction runs.
void TForm1::clearLog() {
  MemoData_->clear();
}

void TForm1::appendLogLine(const LogLine& line) {
  busy_.poll();
  MemoData_->appendLine(line);
}

void TForm1::clearSeries(Series series) { charts_->clearSeries(series); }

void TForm1::addPoint(Series series, double x, double y) { charts_->addPoint(series, x, y); }

void TForm1::setAxisRange(Axis axis, double minimum, double maximum) { charts_->setAxisRange(axis, minimum, maximum); }

void TForm1::setAxisMinimum(Axis axis, double minimum) { charts_->setAxisMinimum(axis, minimum); }

void TForm1::repaintNow() {
  // Only the window's own surface. The charts and the log box wait for the
  // event loop: their changes are queued (chart replots, log lines and the
  // clearing of the log), so nothing of theirs is waiting to be painted here.
  QRegion region(content_->rect());
  for (QWidget* widget : {charts_->reactionTimeChart(), charts_->inhibitionChart(), static_cast<QWidget*>(MemoData_)})
    region -= widget->geometry();
  content_->repaint(region);
}

void TForm1::createMenus() {
  menu_ = std::make_unique<MainMenu>(menuBar());
  // The menus speak in the desktop's font, not in the window's design font.
  menuBar()->setFont(QApplication::font("QMenuBar"));
  connect(menu_->saveReactionTimes, &QAction::triggered, this, &TForm1::saveReactionTimes);
  connect(menu_->saveInhibitionPath, &QAction::triggered, this, &TForm1::saveInhibitionPath);
  connect(menu_->saveLog, &QAction::triggered, this, &TForm1::saveLog);
  connect(menu_->exportCharts, &QAction::triggered, this, &TForm1::exportChartPictures);
  connect(menu_->quit, &QAction::triggered, this, &QWidget::close);
  connect(menu_->copyReactionTimePlot, &QAction::triggered, this,
          [this] { copyChart(charts_->reactionTimeChart()); });
  connect(menu_->copyInhibitionPlot, &QAction::triggered, this, [this] { copyChart(charts_->inhibitionChart()); });
  connect(menu_->startReaction, &QAction::triggered, this, &TForm1::ButtonBeginClick);
  connect(menu_->newSeries, &QAction::triggered, this, &TForm1::BitBtn1Click);
  connect(menu_->seed, &QAction::triggered, this, &TForm1::chooseSeed);
  connect(menu_->theModel, &QAction::triggered, this, [this] { showModelHelp(this); });
  connect(menu_->about, &QAction::triggered, this, [this] { showAbout(this); });

  auto* runManySeries = new QAction("Run &Many Series\u2026", this);
  runManySeries->setObjectName("actionRunManySeries");
  runManySeries->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  menu_->addSimulationAction(runManySeries);
  connect(runManySeries, &QAction::triggered, this, &TForm1::openManySeries);

  auto* openReactionTimes = new QAction("&Open Reaction Times\u2026", this);
  openReactionTimes->setObjectName("actionOpenReactionTimes");
  openReactionTimes->setShortcut(QKeySequence(QKeySequence::Open));
  menu_->file->insertAction(menu_->saveReactionTimes, openReactionTimes);
  menu_->file->insertSeparator(menu_->saveReactionTimes);
  connect(openReactionTimes, &QAction::triggered, this, [this] { openFitWindow(true); });
  auto* fitToData = new QAction("&Fit to Data\u2026", this);
  fitToData->setObjectName("actionFitToData");
  menu_->addSimulationAction(fitToData);
  connect(fitToData, &QAction::triggered, this, [this] { openFitWindow(false); });
}

void TForm1::openFitWindow(bool chooseFile) {
  FitWindow* window = FitWindow::open(this, [this](const ModelParameters& parameters) { useParameters(parameters); });
  // A window with nothing to fit yet asks for a file at once.
  if (chooseFile || !window->hasData()) window->chooseDataFile();
}

void TForm1::useParameters(const ModelParameters& parameters) {
  for (std::size_t p = 0; p < edits_.size(); ++p)
    writeNumber(edits_[p], shortestNumberText(parameters[static_cast<Parameter>(p)]));
  raise();
  activateWindow();
}

void TForm1::openManySeries() {
  // The boxes are read as a Start reads them, with the same messages; the
  // stored parameters fill in for text that is not a number.
  ManySeriesWindow::open(*this, state().parameters, this);
}

void TForm1::saveReactionTimes() {
  if (seriesPoints(*charts_, Series::ReactionTimes).empty()) {
    showMessage("There are no reaction times to save yet: press Start Reaction Time first.");
    return;
  }
  const QString path = files_.chooseSaveFile(this, "Save Reaction Times", "reaction-times.csv", {kCsvFilter});
  if (path.isEmpty()) return;
  const std::string csv = reactionTimesCsv(seriesPoints(*charts_, Series::ReactionTimes),
                                           seriesPoints(*charts_, Series::Mean),
                                           seriesPoints(*charts_, Series::MeanPlusSD));
  saveFile(path, QByteArray::fromStdString(csv));
}

void TForm1::saveInhibitionPath() {
  // The log box keeps the steps; a second copy would double the memory of a
  // long reaction.
  const LogLines logged = MemoData_->lines();
  const std::vector<std::span<const LogLine>> steps = logged.records();
  if (steps.empty()) {
    showMessage("There is no inhibition path to save yet: press Start Reaction Time first.");
    return;
  }
  const QString path = files_.chooseSaveFile(this, "Save Inhibition Path", "inhibition-path.csv", {kCsvFilter});
  if (path.isEmpty()) return;
  // Written as it is made: the text of a long reaction is some 140 bytes a
  // step, far more than the steps themselves.
  try {
    AtomicSave file(path);
    writeInhibitionPathCsv(steps, [&file](std::string_view piece) { file.write(piece); });
    file.commit();
  } catch (const SaveFailed& failure) {
    showSaveFailure(QString::fromStdString(failure.what()));
  }
}

void TForm1::saveLog() {
  const QString path = files_.chooseSaveFile(this, "Save Log", "log.txt", {kTextFilter});
  if (path.isEmpty()) return;
  // The text as the box shows it, with the user's edits; a text file's last
  // line ends with a line break too.
  QString text = MemoData_->toPlainText();
  if (!text.isEmpty()) text += '\n';
  saveFile(path, text.toUtf8());
}

void TForm1::exportChartPictures() {
  // Which charts, chosen in the file dialog itself.
  QWidget choice;
  auto* which = new QComboBox(&choice);
  which->setObjectName("ExportWhichCharts");
  which->addItems({"Both Charts", "Reaction Time Plot", "Inhibition Plot"});
  which->setCurrentIndex(chartsToExport_);
  auto* label = new QLabel("Charts:", &choice);
  label->setBuddy(which);
  auto* row = new QHBoxLayout(&choice);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(label);
  row->addWidget(which, 1);

  QString filter;
  QString path = files_.chooseSaveFile(this, "Export Charts", "charts.png", kPictureFilters, &choice, &filter);
  if (path.isEmpty()) return;
  chartsToExport_ = which->currentIndex();
  // The name's extension decides; a name with another one gets the filter's.
  std::optional<ImageFormat> format = imageFormatOf(path);
  if (!format) {
    format = imageFormatOf("charts." + filterExtension(filter)).value_or(ImageFormat::Png);
    path += '.' + extensionOf(*format);
  }
  QList<QWidget*> charts;
  if (chartsToExport_ != 2) charts << charts_->reactionTimeChart();
  if (chartsToExport_ != 1) charts << charts_->inhibitionChart();
  try {
    exportCharts(charts, path, *format);
  } catch (const SaveFailed& failure) {
    showSaveFailure(QString::fromStdString(failure.what()));
  }
}

void TForm1::copyChart(QWidget* chart) { QGuiApplication::clipboard()->setImage(chartImage(chart)); }

void TForm1::saveFile(const QString& path, const QByteArray& bytes) {
  try {
    saveAtomically(path, bytes);
  } catch (const SaveFailed& failure) {
    showSaveFailure(QString::fromStdString(failure.what()));
  }
}

void TForm1::showSaveFailure(const QString& text) {
  CentredMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::NoButton, this);
  showBox(box);
}

void TForm1::chooseSeed() {
  SeedDialog dialog(seed_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (const std::optional<std::uint64_t> seed = dialog.seed()) setSeed(*seed);
}

void TForm1::setSeed(std::uint64_t seed) {
  // What a new window does with the seed, then a new series: its first
  // reaction starts from y0 whatever the last one left, as in a new window.
  seed_ = seed;
  random_.seed(seriesSeed(seed, 0));
  BitBtn1Click();
}
