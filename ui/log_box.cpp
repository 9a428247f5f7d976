/*
 * Shows and edits a log held as lines in a LogLines, building a QTextLayout for a line at the
 * moment its geometry or drawing is needed. Changes take two paths: clear(), setPlainText() and
 * appendLine() alter the text and leave the display to one posted refresh(), while cut, paste,
 * undo and redo end in changed(), which updates scroll bars and view at once. Both paths share the
 * cursor and the anchor, either of which may come first in the text, so code that needs a range
 * orders them with min and max.
 */
#include "ui/log_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "ui/log_mime_data.h"

namespace {

// As a plain text box: the text keeps this distance from the frame.
constexpr qreal kMargin = 4;
constexpr int kCaretWidth = 1;
// No wrapping: a line is laid out on one line of this width at most.
constexpr qreal kUnbounded = 1e7;
// Scroll steps of the horizontal bar, in pixels.
constexpr int kHorizontalStep = 20;

}  // namespace

LogBox::LogBox(QWidget* parent) : QAbstractScrollArea(parent), lines_(QLocale().decimalPoint()) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  horizontalScrollBar()->setSingleStep(kHorizontalStep);
  // The line height starts at 0 and is a divisor in fullLinesShown(), so the font has to be
  // measured before the scroll bars are set.
  measureFont();
  updateScrollBars();
}

LogBox::~LogBox() = default;

// ---- content ----

void LogBox::setPlainText(const QString& text) {
  // Clearing first drops undo steps, cursor and known width that belong to the old text. It also
  // posts the refresh, so the call below finds one pending and adds none.
  clear();
  lines_.setText(text);
  scheduleRefresh();
}

// The program clears in the middle of its work, where nothing of the box is
// to be repainted: the box shows the change with the next refresh.
void LogBox::clear() {
  lines_.clear();
  forgetEdits();
  cursor_ = anchor_ = {};
  preferredX_ = -1;
  widthKnown_ = false;
  scheduleRefresh();
}

void LogBox::forgetEdits() {
  undo_.clear();
  redo_.clear();
  typing_.reset();
  // The widest edited width is kept through undo and redo; this is where it goes back to 0.
  editedWidth_ = 0;
  edited_ = false;
}

void LogBox::appendLine(const LogLine& line) {
  // Checked before anything changes, so a full box keeps its text and its undo steps when this
  // throws. Lines the user added by editing count towards the capacity too.
  if (lineCount() >= capacity_) throw std::runtime_error("RichEdit line insertion error");
  // The program's lines are no edit of the user's to undo, and an undo would
  // take them away again.
  undo_.clear();
  redo_.clear();
  typing_.reset();
  lines_.append(line);
  // The width is measured again by the next refresh, not here, so a burst of appended lines costs
  // one measurement.
  widthKnown_ = false;
  scheduleRefresh();
}

QString LogBox::toPlainText() const { return lines_.plainText(); }

std::size_t LogBox::lineCount() const { return lines_.size(); }

QString LogBox::lineText(std::size_t line) const { return line < lines_.size() ? lines_.text(line) : QString(); }

QString LogBox::selectedText() const {
  return QString::fromUtf8(lines_.utf8(std::min(cursor_, anchor_), std::max(cursor_, anchor_)));
}

bool LogBox::isEdited() const { return edited_; }

TextPosition LogBox::cursorPosition() const { return cursor_; }

TextPosition LogBox::anchorPosition() const { return anchor_; }

// The vertical scroll bar counts lines, not pixels, so its value is the index of the top line.
std::size_t LogBox::firstVisibleLine() const { return std::size_t(verticalScrollBar()->value()); }

// ---- refreshing: the program's changes are shown when the event loop runs ----

void LogBox::scheduleRefresh() {
  // A thousand appendLine() calls in one turn of the event loop post a single refresh, because the
  // flag stays set until refresh() runs.
  if (refreshPosted_) return;
  refreshPosted_ = true;
  QMetaObject::invokeMethod(this, &LogBox::refresh, Qt::QueuedConnection);
}

void LogBox::refresh() {
  refreshPosted_ = false;
  // The text may have been replaced since these positions were set, so both are brought back
  // inside it before anything is drawn from them.
  cursor_ = clamped(cursor_);
  anchor_ = clamped(anchor_);
  updateScrollBars();
  viewport()->update();
}

// ---- editing ----

void LogBox::edit(TextPosition from, TextPosition to, const QString& text, bool typing) {
  // Catches up with the program's changes first, so that the snapshot and the comparison with
  // typing_ below use positions inside the present text. The call already queued still runs later
  // and repeats the work.
  if (refreshPosted_) refresh();
  // Characters typed one after another are undone together.
  const bool goesOn = typing && typing_ && *typing_ == cursor_ && !hasSelection() && !undo_.empty();
  // Typing "abc" pushes one snapshot, before the "a": the "b" and the "c" each find the cursor
  // where the last character ended. A selection, a cursor move, an undo or a paste in between ends
  // the run, and the next character pushes a new one.
  if (!goesOn) undo_.push_back({lines_, cursor_, anchor_});
  // A new edit starts from the present text, so the states that were taken back no longer follow
  // from it.
  redo_.clear();
  const TextPosition after = lines_.replace(from, to, text);
  typing_ = typing ? std::optional(after) : std::nullopt;
  edited_ = true;
  cursor_ = anchor_ = after;
  for (std::size_t line = std::min(from.line, after.line); line <= after.line; ++line) measureEdited(line);
  changed();
}

void LogBox::replaceSelection(const QString& text, bool typing) {
  edit(std::min(cursor_, anchor_), std::max(cursor_, anchor_), text, typing);
}

void LogBox::removeTo(Move move) {
  // A selection is deleted as it stands and the move is ignored, as Delete and Backspace do in
  // plain text boxes.
  if (hasSelection()) return replaceSelection(QString());
  const TextPosition other = moved(move);
  // The move may lead either way, hence the ordering. One that leaves the cursor in place makes no
  // edit and so no empty undo step.
  if (other != cursor_) edit(std::min(cursor_, other), std::max(cursor_, other), QString());
}

void LogBox::changed() {
  preferredX_ = -1;
  // The ranges come before the scrolling: a scroll bar cuts a value down to its range, so
  // scrolling to a newly added last line would stop short with the old one.
  updateScrollBars();
  ensureCursorVisible();
  restartBlinking();
  viewport()->update();
  if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

void LogBox::undo() {
  if (undo_.empty()) return;
  // The present state goes to the other stack before restore() overwrites it; redo() mirrors this.
  redo_.push_back({lines_, cursor_, anchor_});
  restore(undo_);
}

void LogBox::redo() {
  if (redo_.empty()) return;
  undo_.push_back({lines_, cursor_, anchor_});
  restore(redo_);
}

// Takes the newest snapshot off the given stack, which must not be empty; both callers check that.
// The edited mark stays set, even when the undo leads back to the first text.
void LogBox::restore(std::vector<Snapshot>& from) {
  Snapshot snapshot = std::move(from.back());
  from.pop_back();
  lines_ = std::move(snapshot.lines);
  cursor_ = snapshot.cursor;
  anchor_ = snapshot.anchor;
  typing_.reset();
  widthKnown_ = false;
  changed();
}

void LogBox::cut() {
  if (!hasSelection()) return;
  // Copying must come first, since the replacement removes the selected text and collapses the
  // selection.
  copy();
  replaceSelection(QString());
}

void LogBox::paste(QClipboard::Mode mode) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
  if (hasTextToPaste(data)) replaceSelection(asLogText(data->text()));
}

// ---- measuring ----

std::size_t LogBox::shownLines() const { return std::max<std::size_t>(1, lines_.size()); }

// An empty box still shows one line, which has no entry in lines_; its length is 0.
qsizetype LogBox::lengthOf(std::size_t line) const { return line < lines_.size() ? lines_.length(line) : 0; }

// The layout holds exactly one unwrapped line placed at (0, 0), so callers use lineAt(0) and add
// origin() and the line's offset themselves.
std::unique_ptr<QTextLayout> LogBox::layoutOf(std::size_t line) const {
  auto layout =
      std::make_unique<QTextLayout>(line < lines_.size() ? lines_.text(line) : QString(), font(), viewport());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout->setTextOption(option);
  // Keeps the shaped glyphs after endLayout(), as the callers go on to draw the layout or ask it
  // for positions.
  layout->setCacheEnabled(true);
  layout->beginLayout();
  QTextLine textLine = layout->createLine();
  textLine.setLineWidth(kUnbounded);
  textLine.setPosition(QPointF(0, 0));
  layout->endLayout();
  return layout;
}

void LogBox::measureEdited(std::size_t line) {
  QTextLayout layout(lineText(line), font(), viewport());
  layout.beginLayout();
  QTextLine textLine = layout.createLine();
  textLine.setLineWidth(kUnbounded);
  layout.endLayout();
  editedWidth_ = std::max(editedWidth_, textLine.naturalTextWidth());
}

void LogBox::measureFont() {
  // One letter of full height and one with a descender stand for the font; every line gets this
  // same height, which lets a line's place be computed by multiplication.
  QTextLayout sample(QStringLiteral("Xg"), font(), viewport());
  sample.beginLayout();
  QTextLine line = sample.createLine();
  line.setLineWidth(kUnbounded);
  sample.endLayout();
  // At least 1, because positionAt() and fullLinesShown() divide by it.
  lineHeight_ = std::max<qreal>(1, line.height());
  widthKnown_ = false;
}

int LogBox::fullLinesShown() const {
  // Rounded down to whole lines: a viewport 200 high with lines of 16 gives (200 - 8) / 16 = 12. A
  // very low viewport still counts as one line, so paging moves.
  return std::max(1, int((viewport()->height() - 2 * kMargin) / lineHeight_));
}

void LogBox::updateScrollBars() {
  // Measuring is skipped while the width is known, so a resize recomputes just the ranges.
  if (!widthKnown_) {
    // The widest step line is made from the largest numbers of each field,
    // so that a million lines need not be measured.
    widestLine_ = 0;
    auto measure = [this](const QString& text) {
      QTextLayout layout(text, font(), viewport());
      layout.beginLayout();
      QTextLine line = layout.createLine();
      line.setLineWidth(kUnbounded);
      layout.endLayout();
      widestLine_ = std::max(widestLine_, line.naturalTextWidth());
    };
    for (const QString& text : lines_.textLines()) measure(text);
    if (const QString widest = lines_.widestRecordLine(); !widest.isEmpty()) measure(widest);
    // Lines the user edited are measured as they are made, and the width
    // does not shrink when they go again.
    widestLine_ = std::max(widestLine_, editedWidth_);
    widthKnown_ = true;
  }
  const int pageLines = fullLinesShown();
  QScrollBar* vertical = verticalScrollBar();
  // The last value puts the last line at the bottom of the page: 100 lines with 12 to a page give
  // 0 to 88. The inner min keeps the unsigned subtraction from wrapping when the text is shorter
  // than a page.
  vertical->setRange(0, int(std::min<std::size_t>(INT_MAX, shownLines() - std::min<std::size_t>(shownLines(), pageLines))));
  vertical->setPageStep(pageLines);
  vertical->setSingleStep(1);
  QScrollBar* horizontal = horizontalScrollBar();
  // A widest line of 500.3 gives 509 with both margins, rounded up, and 510 with room for a caret
  // after the last character. In a viewport 400 wide the bar then runs from 0 to 110.
  const int contentWidth = int(std::ceil(widestLine_ + 2 * kMargin)) + kCaretWidth;
  horizontal->setRange(0, std::max(0, contentWidth - viewport()->width()));
  horizontal->setPageStep(viewport()->width());
}

QPointF LogBox::origin() const {
  return {kMargin - horizontalScrollBar()->value(), kMargin - verticalScrollBar()->value() * lineHeight_};
}

TextPosition LogBox::positionAt(QPointF point) const {
  const qreal row = std::floor((point.y() - origin().y()) / lineHeight_);
  // A point above the text gives the first line and one below it the last, so a position outside
  // the text still yields a valid line.
  const std::size_t line = std::size_t(std::clamp<qreal>(row, 0, qreal(shownLines() - 1)));
  const auto layout = layoutOf(line);
  return {line, layout->lineAt(0).xToCursor(point.x() - origin().x())};
}

TextPosition LogBox::clamped(TextPosition position) const { return lines_.clamped(position); }

QRect LogBox::cursorRect() const {
  const auto layout = layoutOf(cursor_.line);
  const qreal x = origin().x() + layout->lineAt(0).cursorToX(int(cursor_.column));
  const qreal y = origin().y() + qreal(cursor_.line) * lineHeight_;
  // Rounded outwards to whole pixels, so a fractional position is covered entirely.
  return QRectF(x, y, kCaretWidth, lineHeight_).toAlignedRect();
}

// ---- painting ----

void LogBox::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  const QPointF origin = this->origin();
  const TextPosition from = std::min(cursor_, anchor_);
  const TextPosition to = std::max(cursor_, anchor_);
  QTextCharFormat selected;
  selected.setBackground(palette().brush(QPalette::Highlight));
  selected.setForeground(palette().brush(QPalette::HighlightedText));
  const qreal breakWidth = QFontMetricsF(font(), viewport()).horizontalAdvance(QLatin1Char(' '));

  const auto first = std::size_t(verticalScrollBar()->value());
  for (std::size_t line = first; line < shownLines(); ++line) {
    const QPointF at(origin.x(), origin.y() + qreal(line) * lineHeight_);
    // QRect::bottom() is the last row inside the rectangle, so the edge lies one further. Stopping
    // here keeps the cost to the lines on screen, however long the log is.
    if (at.y() >= event->rect().bottom() + 1) break;
    if (at.y() + lineHeight_ <= event->rect().top()) continue;
    const auto layout = layoutOf(line);
    QList<QTextLayout::FormatRange> selections;
    if (from.line <= line && line <= to.line && from != to) {
      const qsizetype begin = line == from.line ? from.column : 0;
      const qsizetype end = line == to.line ? to.column : layout->text().size();
      if (end > begin) selections.push_back({int(begin), int(end - begin), selected});
      // A selected line break shows as a space's width of selection.
      if (line < to.line)
        painter.fillRect(QRectF(at.x() + layout->lineAt(0).naturalTextWidth(), at.y(), breakWidth, lineHeight_),
                         selected.background());
    }
    layout->draw(&painter, at, selections);
    if (caretShown_ && line == cursor_.line) layout->drawCursor(&painter, at, int(cursor_.column), kCaretWidth);
  }
}

void LogBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
}

void LogBox::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // Height and known width both depend on the font, so they are renewed before the scroll bars
    // use them.
    measureFont();
    updateScrollBars();
    viewport()->update();
  }
}

// ---- selection and clipboard ----

void LogBox::setCursorPosition(TextPosition position, bool keepAnchor) {
  // Typing after a move starts an undo step of its own, even if the cursor comes back to the same
  // place.
  typing_.reset();
  cursor_ = clamped(position);
  if (!keepAnchor) anchor_ = cursor_;
  preferredX_ = -1;
  ensureCursorVisible();
  restartBlinking();
  viewport()->update();
  // Those who follow the text cursor (input methods, a scrolling window) learn it moved.
  if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

void LogBox::selectAll() {
  typing_.reset();
  anchor_ = {};
  // The cursor goes to the end without being scrolled into view, so selecting everything leaves
  // the visible part where it was.
  cursor_ = clamped({shownLines() - 1, lengthOf(shownLines() - 1)});
  viewport()->update();
  offerSelection();
}

void LogBox::copy() {
  // Without a selection the clipboard keeps what it holds.
  if (!hasSelection()) return;
  QGuiApplication::clipboard()->setMimeData(
      new LogMimeData(lines_, std::min(cursor_, anchor_), std::max(cursor_, anchor_)), QClipboard::Clipboard);
}

// Where the system has a selection clipboard, selected text is offered there
// as well, for pasting with the middle button.
void LogBox::offerSelection() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!hasSelection() || !clipboard->supportsSelection()) return;
  clipboard->setMimeData(new LogMimeData(lines_, std::min(cursor_, anchor_), std::max(cursor_, anchor_)),
                         QClipboard::Selection);
}

void LogBox::ensureCursorVisible() {
  QScrollBar* vertical = verticalScrollBar();
  const int pageLines = fullLinesShown();
  const int line = int(std::min<std::size_t>(cursor_.line, INT_MAX));
  if (line < vertical->value()) vertical->setValue(line);
  else if (line >= vertical->value() + pageLines) vertical->setValue(line - pageLines + 1);

  QScrollBar* horizontal = horizontalScrollBar();
  const auto layout = layoutOf(cursor_.line);
  // Measured from the left edge of the content, not of the viewport, so it can be compared with
  // the scroll value directly.
  const int x = int(std::ceil(kMargin + layout->lineAt(0).cursorToX(int(cursor_.column))));
  const int width = viewport()->width();
  // Taking off the margin lets a cursor at the start of a line scroll fully back to 0.
  if (x - int(kMargin) < horizontal->value()) horizontal->setValue(x - int(kMargin));
  else if (x + kCaretWidth + int(kMargin) > horizontal->value() + width)
    horizontal->setValue(x + kCaretWidth + int(kMargin) - width);
}
