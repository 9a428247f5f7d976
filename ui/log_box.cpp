#include "ui/log_box.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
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
// Interval of the selection's scrolling while the mouse is dragged outside.
constexpr int kAutoScrollMs = 50;
// Whether `data` holds text to paste. A clipboard may hold nothing at all (no
// data), or only what is not text (a picture).
bool hasTextToPaste(const QMimeData* data) { return data && data->hasText() && !data->text().isEmpty(); }

bool clipboardHasText(QClipboard::Mode mode = QClipboard::Clipboard) {
  return hasTextToPaste(QGuiApplication::clipboard()->mimeData(mode));
}

// Text from elsewhere as lines of the log: its line ends, of whatever
// system, become '\n'.
QString asLogText(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  for (QChar& c : text)
    if (c == QLatin1Char('\r') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = QLatin1Char('\n');
  return text;
}

QString withShortcut(const QString& text, QKeySequence::StandardKey key) {
  const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
  return shortcut.isEmpty() ? text : text + QLatin1Char('\t') + shortcut;
}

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
  measureFont();
  updateScrollBars();
}

LogBox::~LogBox() = default;

// ---- content ----

void LogBox::setPlainText(const QString& text) {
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
  editedWidth_ = 0;
  edited_ = false;
}

void LogBox::appendLine(const LogLine& line) {
  if (lineCount() >= capacity_) throw std::runtime_error("RichEdit line insertion error");
  // The program's lines are no edit of the user's to undo, and an undo would
  // take them away again.
  undo_.clear();
  redo_.clear();
  typing_.reset();
  lines_.append(line);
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

std::size_t LogBox::firstVisibleLine() const { return std::size_t(verticalScrollBar()->value()); }

// ---- refreshing: the program's changes are shown when the event loop runs ----

void LogBox::scheduleRefresh() {
  if (refreshPosted_) return;
  refreshPosted_ = true;
  QMetaObject::invokeMethod(this, &LogBox::refresh, Qt::QueuedConnection);
}

void LogBox::refresh() {
  refreshPosted_ = false;
  cursor_ = clamped(cursor_);
  anchor_ = clamped(anchor_);
  updateScrollBars();
  viewport()->update();
}

// ---- editing ----

void LogBox::edit(TextPosition from, TextPosition to, const QString& text, bool typing) {
  if (refreshPosted_) refresh();
  // Characters typed one after another are undone together.
  const bool goesOn = typing && typing_ && *typing_ == cursor_ && !hasSelection() && !undo_.empty();
  if (!goesOn) undo_.push_back({lines_, cursor_, anchor_});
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
  if (hasSelection()) return replaceSelection(QString());
  const TextPosition other = moved(move);
  if (other != cursor_) edit(std::min(cursor_, other), std::max(cursor_, other), QString());
}

void LogBox::changed() {
  preferredX_ = -1;
  updateScrollBars();
  ensureCursorVisible();
  restartBlinking();
  viewport()->update();
  if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

void LogBox::undo() {
  if (undo_.empty()) return;
  redo_.push_back({lines_, cursor_, anchor_});
  restore(undo_);
}

void LogBox::redo() {
  if (redo_.empty()) return;
  undo_.push_back({lines_, cursor_, anchor_});
  restore(redo_);
}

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
  copy();
  replaceSelection(QString());
}

void LogBox::paste(QClipboard::Mode mode) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
  if (hasTextToPaste(data)) replaceSelection(asLogText(data->text()));
}

// ---- measuring ----

std::size_t LogBox::shownLines() const { return std::max<std::size_t>(1, lines_.size()); }

qsizetype LogBox::lengthOf(std::size_t line) const { return line < lines_.size() ? lines_.length(line) : 0; }

std::unique_ptr<QTextLayout> LogBox::layoutOf(std::size_t line) const {
  auto layout =
      std::make_unique<QTextLayout>(line < lines_.size() ? lines_.text(line) : QString(), font(), viewport());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout->setTextOption(option);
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
  QTextLayout sample(QStringLiteral("Xg"), font(), viewport());
  sample.beginLayout();
  QTextLine line = sample.createLine();
  line.setLineWidth(kUnbounded);
  sample.endLayout();
  lineHeight_ = std::max<qreal>(1, line.height());
  widthKnown_ = false;
}

int LogBox::fullLinesShown() const {
  return std::max(1, int((viewport()->height() - 2 * kMargin) / lineHeight_));
}

void LogBox::updateScrollBars() {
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
  vertical->setRange(0, int(std::min<std::size_t>(INT_MAX, shownLines() - std::min<std::size_t>(shownLines(), pageLines))));
  vertical->setPageStep(pageLines);
  vertical->setSingleStep(1);
  QScrollBar* horizontal = horizontalScrollBar();
  const int contentWidth = int(std::ceil(widestLine_ + 2 * kMargin)) + kCaretWidth;
  horizontal->setRange(0, std::max(0, contentWidth - viewport()->width()));
  horizontal->setPageStep(viewport()->width());
}

QPointF LogBox::origin() const {
  return {kMargin - horizontalScrollBar()->value(), kMargin - verticalScrollBar()->value() * lineHeight_};
}

TextPosition LogBox::positionAt(QPointF point) const {
  const qreal row = std::floor((point.y() - origin().y()) / lineHeight_);
  const std::size_t line = std::size_t(std::clamp<qreal>(row, 0, qreal(shownLines() - 1)));
  const auto layout = layoutOf(line);
  return {line, layout->lineAt(0).xToCursor(point.x() - origin().x())};
}

TextPosition LogBox::clamped(TextPosition position) const { return lines_.clamped(position); }

QRect LogBox::cursorRect() const {
  const auto layout = layoutOf(cursor_.line);
  const qreal x = origin().x() + layout->lineAt(0).cursorToX(int(cursor_.column));
  const qreal y = origin().y() + qreal(cursor_.line) * lineHeight_;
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
    measureFont();
    updateScrollBars();
    viewport()->update();
  }
}

// ---- selection and clipboard ----

void LogBox::setCursorPosition(TextPosition position, bool keepAnchor) {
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
  cursor_ = clamped({shownLines() - 1, lengthOf(shownLines() - 1)});
  viewport()->update();
  offerSelection();
}

void LogBox::copy() {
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
  const int x = int(std::ceil(kMargin + layout->lineAt(0).cursorToX(int(cursor_.column))));
  const int width = viewport()->width();
  if (x - int(kMargin) < horizontal->value()) horizontal->setValue(x - int(kMargin));
  else if (x + kCaretWidth + int(kMargin) > horizontal->value() + width)
    horizontal->setValue(x + kCaretWidth + int(kMargin) - width);
}

// ---- keyboard ----

TextPosition LogBox::moved(Move move) const {
  TextPosition p = cursor_;
  const std::size_t last = shownLines() - 1;
  auto column = [&](std::size_t line) {
    // Up and down keep the horizontal place where the moves began.
    const qreal x = preferredX_ >= 0 ? preferredX_ : layoutOf(cursor_.line)->lineAt(0).cursorToX(int(cursor_.column));
    return qsizetype(layoutOf(line)->lineAt(0).xToCursor(x));
  };
  switch (move) {
    case Move::NextChar:
      if (p.column < lengthOf(p.line)) p.column = layoutOf(p.line)->nextCursorPosition(int(p.column));
      else if (p.line < last) p = {p.line + 1, 0};
      break;
    case Move::PreviousChar:
      if (p.column > 0) p.column = layoutOf(p.line)->previousCursorPosition(int(p.column));
      else if (p.line > 0) p = {p.line - 1, lengthOf(p.line - 1)};
      break;
    case Move::NextWord:
      if (p.column < lengthOf(p.line)) p.column = layoutOf(p.line)->nextCursorPosition(int(p.column), QTextLayout::SkipWords);
      else if (p.line < last) p = {p.line + 1, 0};
      break;
    case Move::PreviousWord:
      if (p.column > 0) p.column = layoutOf(p.line)->previousCursorPosition(int(p.column), QTextLayout::SkipWords);
      else if (p.line > 0) p = {p.line - 1, lengthOf(p.line - 1)};
      break;
    case Move::NextLine:
      if (p.line < last) p = {p.line + 1, column(p.line + 1)};
      else p.column = lengthOf(p.line);
      break;
    case Move::PreviousLine:
      if (p.line > 0) p = {p.line - 1, column(p.line - 1)};
      else p.column = 0;
      break;
    case Move::NextPage: {
      const std::size_t line = std::min(last, p.line + std::size_t(fullLinesShown()));
      p = {line, column(line)};
      break;
    }
    case Move::PreviousPage: {
      const std::size_t line = p.line - std::min(p.line, std::size_t(fullLinesShown()));
      p = {line, column(line)};
      break;
    }
    case Move::StartOfLine: p.column = 0; break;
    case Move::EndOfLine: p.column = lengthOf(p.line); break;
    case Move::StartOfDocument: p = {}; break;
    case Move::EndOfDocument: p = {last, lengthOf(last)}; break;
  }
  return p;
}

bool LogBox::handleMove(QKeyEvent* event) {
  struct KeyMove {
    QKeySequence::StandardKey key;
    Move move;
    bool select;
  };
  static const KeyMove moves[] = {
      {QKeySequence::MoveToNextChar, Move::NextChar, false},
      {QKeySequence::MoveToPreviousChar, Move::PreviousChar, false},
      {QKeySequence::MoveToNextWord, Move::NextWord, false},
      {QKeySequence::MoveToPreviousWord, Move::PreviousWord, false},
      {QKeySequence::MoveToNextLine, Move::NextLine, false},
      {QKeySequence::MoveToPreviousLine, Move::PreviousLine, false},
      {QKeySequence::MoveToNextPage, Move::NextPage, false},
      {QKeySequence::MoveToPreviousPage, Move::PreviousPage, false},
      {QKeySequence::MoveToStartOfLine, Move::StartOfLine, false},
      {QKeySequence::MoveToEndOfLine, Move::EndOfLine, false},
      {QKeySequence::MoveToStartOfDocument, Move::StartOfDocument, false},
      {QKeySequence::MoveToEndOfDocument, Move::EndOfDocument, false},
      {QKeySequence::SelectNextChar, Move::NextChar, true},
      {QKeySequence::SelectPreviousChar, Move::PreviousChar, true},
      {QKeySequence::SelectNextWord, Move::NextWord, true},
      {QKeySequence::SelectPreviousWord, Move::PreviousWord, true},
      {QKeySequence::SelectNextLine, Move::NextLine, true},
      {QKeySequence::SelectPreviousLine, Move::PreviousLine, true},
      {QKeySequence::SelectNextPage, Move::NextPage, true},
      {QKeySequence::SelectPreviousPage, Move::PreviousPage, true},
      {QKeySequence::SelectStartOfLine, Move::StartOfLine, true},
      {QKeySequence::SelectEndOfLine, Move::EndOfLine, true},
      {QKeySequence::SelectStartOfDocument, Move::StartOfDocument, true},
      {QKeySequence::SelectEndOfDocument, Move::EndOfDocument, true},
  };
  for (const KeyMove& m : moves) {
    if (!event->matches(m.key)) continue;
    const bool vertical = m.move == Move::NextLine || m.move == Move::PreviousLine || m.move == Move::NextPage ||
                          m.move == Move::PreviousPage;
    const qreal x = preferredX_ >= 0 ? preferredX_ : layoutOf(cursor_.line)->lineAt(0).cursorToX(int(cursor_.column));
    // Page moves take the view along by a page.
    if (m.move == Move::NextPage) verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    if (m.move == Move::PreviousPage) verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    setCursorPosition(moved(m.move), m.select);
    if (vertical) preferredX_ = x;
    if (m.select) offerSelection();
    return true;
  }
  return false;
}

bool LogBox::isEditKey(QKeyEvent* event) const {
  static const QKeySequence::StandardKey edits[] = {
      QKeySequence::Undo,            QKeySequence::Redo,
      QKeySequence::Paste,           QKeySequence::Cut,
      QKeySequence::Delete,          QKeySequence::Backspace,
      QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
      QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine,
      QKeySequence::InsertParagraphSeparator, QKeySequence::InsertLineSeparator,
  };
  for (QKeySequence::StandardKey key : edits)
    if (event->matches(key)) return true;
  if (event->key() == Qt::Key_Backspace) return true;
  const QString text = event->text();
  const bool command = event->modifiers().testAnyFlags(Qt::ControlModifier | Qt::MetaModifier);
  return !text.isEmpty() && text.at(0).isPrint() && !command;
}

bool LogBox::handlesShortcut(QKeyEvent* event) const {
  static const QKeySequence::StandardKey own[] = {
      QKeySequence::Copy, QKeySequence::SelectAll,
      QKeySequence::MoveToNextChar, QKeySequence::MoveToPreviousChar, QKeySequence::MoveToNextWord,
      QKeySequence::MoveToPreviousWord, QKeySequence::MoveToNextLine, QKeySequence::MoveToPreviousLine,
      QKeySequence::MoveToNextPage, QKeySequence::MoveToPreviousPage, QKeySequence::MoveToStartOfLine,
      QKeySequence::MoveToEndOfLine, QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
      QKeySequence::SelectNextChar, QKeySequence::SelectPreviousChar, QKeySequence::SelectNextWord,
      QKeySequence::SelectPreviousWord, QKeySequence::SelectNextLine, QKeySequence::SelectPreviousLine,
      QKeySequence::SelectNextPage, QKeySequence::SelectPreviousPage, QKeySequence::SelectStartOfLine,
      QKeySequence::SelectEndOfLine, QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument,
  };
  for (QKeySequence::StandardKey key : own)
    if (event->matches(key)) return true;
  return isEditKey(event);
}

bool LogBox::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // The box's own keys are not taken by the window's shortcuts while it has the focus.
    auto* key = static_cast<QKeyEvent*>(event);
    if (handlesShortcut(key)) {
      key->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void LogBox::keyPressEvent(QKeyEvent* event) {
  if (refreshPosted_) refresh();
  if (event->matches(QKeySequence::SelectAll)) return selectAll();
  if (event->matches(QKeySequence::Copy)) return copy();
  if (handleMove(event)) return;
  if (event->matches(QKeySequence::Undo)) return undo();
  if (event->matches(QKeySequence::Redo)) return redo();
  if (event->matches(QKeySequence::Cut)) return cut();
  if (event->matches(QKeySequence::Paste)) return paste();
  if (event->matches(QKeySequence::Delete)) return removeTo(Move::NextChar);
  if (event->matches(QKeySequence::Backspace) || event->key() == Qt::Key_Backspace) return removeTo(Move::PreviousChar);
  if (event->matches(QKeySequence::DeleteStartOfWord)) return removeTo(Move::PreviousWord);
  if (event->matches(QKeySequence::DeleteEndOfWord)) return removeTo(Move::NextWord);
  if (event->matches(QKeySequence::DeleteEndOfLine)) {
    // At the end of a line, the line break goes.
    if (!hasSelection() && cursor_.column == lengthOf(cursor_.line)) return removeTo(Move::NextChar);
    return removeTo(Move::EndOfLine);
  }
  if (event->matches(QKeySequence::DeleteCompleteLine)) {
    const std::size_t line = std::min(cursor_, anchor_).line;
    const std::size_t last = std::max(cursor_, anchor_).line;
    const TextPosition to = last + 1 < shownLines() ? TextPosition{last + 1, 0} : TextPosition{last, lengthOf(last)};
    return edit({line, 0}, to, QString());
  }
  if (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator))
    return replaceSelection(QStringLiteral("\n"));
  if (isEditKey(event)) return replaceSelection(event->text(), true);
  if (event->modifiers() == Qt::ControlModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
    verticalScrollBar()->triggerAction(event->key() == Qt::Key_Up ? QAbstractSlider::SliderSingleStepSub
                                                                  : QAbstractSlider::SliderSingleStepAdd);
    return;
  }
  event->ignore();
}

// Text being composed is not shown until the input method commits it.
void LogBox::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty()) replaceSelection(asLogText(event->commitString()), true);
  event->accept();
}

QVariant LogBox::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return cursorRect().translated(viewport()->pos());
    case Qt::ImCursorPosition: return int(cursor_.column);
    case Qt::ImAnchorPosition: return int(anchor_.line == cursor_.line ? anchor_.column : cursor_.column);
    case Qt::ImSurroundingText: return lineText(cursor_.line);
    default: return QAbstractScrollArea::inputMethodQuery(query);
  }
}

// ---- mouse ----

void LogBox::mousePressEvent(QMouseEvent* event) {
  if (refreshPosted_) refresh();
  if (event->button() != Qt::LeftButton) return;
  selecting_ = true;
  setCursorPosition(positionAt(event->position()), event->modifiers().testFlag(Qt::ShiftModifier));
}

void LogBox::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
  setCursorPosition(positionAt(event->position()), true);
  // Dragged beyond the box, the selection goes on scrolling.
  if (viewport()->rect().contains(event->position().toPoint())) autoScrollTimer_.stop();
  else if (!autoScrollTimer_.isActive()) autoScrollTimer_.start(kAutoScrollMs, this);
}

void LogBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && selecting_) {
    selecting_ = false;
    autoScrollTimer_.stop();
    offerSelection();
    return;
  }
  // The middle button pastes the selection clipboard where it is released.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
    if (!hasTextToPaste(clipboard->mimeData(QClipboard::Selection))) return;
    setCursorPosition(positionAt(event->position()));
    paste(QClipboard::Selection);
  }
}

// ---- dropping text ----

void LogBox::dragEnterEvent(QDragEnterEvent* event) {
  if (hasTextToPaste(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void LogBox::dragMoveEvent(QDragMoveEvent* event) {
  if (hasTextToPaste(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void LogBox::dropEvent(QDropEvent* event) {
  if (!hasTextToPaste(event->mimeData())) return event->ignore();
  if (refreshPosted_) refresh();
  setCursorPosition(positionAt(event->position()));
  replaceSelection(asLogText(event->mimeData()->text()));
  event->acceptProposedAction();
}

void LogBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Selects the word under the mouse.
  const TextPosition at = positionAt(event->position());
  const QString text = lineText(at.line);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(at.column);
  const bool boundary = finder.isAtBoundary();
  const auto reasons = boundary ? finder.boundaryReasons() : QTextBoundaryFinder::BoundaryReasons();
  qsizetype begin = at.column, end = at.column;
  if (boundary && !reasons.testFlag(QTextBoundaryFinder::StartOfItem) && reasons.testFlag(QTextBoundaryFinder::EndOfItem)) {
    begin = finder.toPreviousBoundary();
  } else {
    if (!boundary) begin = finder.toPreviousBoundary();
    finder.setPosition(at.column);
    end = finder.toNextBoundary();
  }
  if (begin < 0 || end < 0) return;
  setCursorPosition({at.line, begin});
  setCursorPosition({at.line, end}, true);
  offerSelection();
}

void LogBox::timerEvent(QTimerEvent* event) {
  if (event->timerId() == blinkTimer_.timerId()) {
    caretShown_ = !caretShown_;
    viewport()->update(cursorRect().adjusted(-1, 0, 1, 0));
  } else if (event->timerId() == autoScrollTimer_.timerId()) {
    setCursorPosition(positionAt(viewport()->mapFromGlobal(QCursor::pos())), true);
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
}

// ---- focus and the caret ----

void LogBox::restartBlinking() {
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  caretShown_ = hasFocus();
  if (hasFocus() && flash >= 2) blinkTimer_.start(flash / 2, this);
  else blinkTimer_.stop();
}

void LogBox::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  restartBlinking();
  viewport()->update();
}

void LogBox::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  blinkTimer_.stop();
  caretShown_ = false;
  viewport()->update();
}

// ---- context menu ----

QMenu* LogBox::createStandardContextMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("qt_edit_menu"));
  const bool selection = hasSelection();
  const bool pasteable = clipboardHasText();
  menu->addAction(withShortcut(tr("&Undo"), QKeySequence::Undo), this, &LogBox::undo)->setEnabled(!undo_.empty());
  menu->addAction(withShortcut(tr("&Redo"), QKeySequence::Redo), this, &LogBox::redo)->setEnabled(!redo_.empty());
  menu->addSeparator();
  menu->addAction(withShortcut(tr("Cu&t"), QKeySequence::Cut), this, &LogBox::cut)->setEnabled(selection);
  menu->addAction(withShortcut(tr("&Copy"), QKeySequence::Copy), this, &LogBox::copy)->setEnabled(selection);
  // The clipboard may have changed since the menu was made.
  menu->addAction(withShortcut(tr("&Paste"), QKeySequence::Paste), this, [this] { paste(); })->setEnabled(pasteable);
  menu->addAction(tr("&Delete"), this, [this] { replaceSelection(QString()); })->setEnabled(selection);
  menu->addSeparator();
  menu->addAction(withShortcut(tr("Select &All"), QKeySequence::SelectAll), this, &LogBox::selectAll)
      ->setEnabled(lineCount() > 0);
  return menu;
}

void LogBox::contextMenuEvent(QContextMenuEvent* event) {
  if (refreshPosted_) refresh();
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}
