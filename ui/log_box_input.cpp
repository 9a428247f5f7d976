// The log box's input: keys, the mouse, dropped text, the focus and caret,
// and the context menu.
#include "ui/log_box.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <climits>

#include "ui/log_mime_data.h"

namespace {

// Interval of the selection's scrolling while the mouse is dragged outside.
constexpr int kAutoScrollMs = 50;

bool clipboardHasText(QClipboard::Mode mode = QClipboard::Clipboard) {
  return hasTextToPaste(QGuiApplication::clipboard()->mimeData(mode));
}

// The tab makes QMenu draw the shortcut in its own column. It is only shown, not registered with
// the action, so the key itself still arrives through keyPressEvent().
QString withShortcut(const QString& text, QKeySequence::StandardKey key) {
  const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
  return shortcut.isEmpty() ? text : text + QLatin1Char('\t') + shortcut;
}

}  // namespace

// ---- keyboard ----

TextPosition LogBox::moved(Move move) const {
  // Works out where a move leads without changing the cursor, so handleMove() can go there and
  // removeTo() can be given the same moves.
  TextPosition p = cursor_;
  // Counts on shownLines() being at least 1: the subtraction is unsigned and would wrap around at
  // 0.
  const std::size_t last = shownLines() - 1;
  auto column = [&](std::size_t line) {
    // Up and down keep the horizontal place where the moves began.
    const qreal x = preferredX_ >= 0 ? preferredX_ : layoutOf(cursor_.line)->lineAt(0).cursorToX(int(cursor_.column));
    // xToCursor() picks the cursor place nearest to x, so a line shorter than that gives its end.
    return qsizetype(layoutOf(line)->lineAt(0).xToCursor(x));
  };
  switch (move) {
    case Move::NextChar:
      // The layout steps over whole characters: one stored as a surrogate pair moves the column
      // from 3 to 5, not into its middle. At the end of a line the move crosses the line break to
      // column 0 of the next line, and at the end of the last line the position stays as it is.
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
      // With no line below, the move goes to the end of the text instead, as the move up goes to
      // column 0 on the first line.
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

// Returns true when the key was a move and has been carried out, so that keyPressEvent() stops
// there. A key that fits no entry leaves the cursor, the view and preferredX_ untouched.
bool LogBox::handleMove(QKeyEvent* event) {
  struct KeyMove {
    QKeySequence::StandardKey key;
    Move move;
    bool select;
  };
  // A key listed here also needs its entry in handlesShortcut(), or a window shortcut on the same
  // key would take it before it gets here.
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
    // Read before the cursor moves, while cursor_ still names the old place.
    const qreal x = preferredX_ >= 0 ? preferredX_ : layoutOf(cursor_.line)->lineAt(0).cursorToX(int(cursor_.column));
    // Page moves take the view along by a page.
    if (m.move == Move::NextPage) verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    if (m.move == Move::PreviousPage) verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    // moved() still sees the old preferredX_ here, since the argument is worked out before
    // setCursorPosition() runs.
    setCursorPosition(moved(m.move), m.select);
    // Stored after setCursorPosition(), so that x is what stays, whatever that call leaves in
    // preferredX_. Going down from column 40 through a line of 10 characters to a long one thus
    // comes back to about column 40.
    if (vertical) preferredX_ = x;
    if (m.select) offerSelection();
    return true;
  }
  return false;
}

// Tells whether a key would change the text. It serves both handlesShortcut() and keyPressEvent(),
// so a new editing key has to be added here and given its own branch there.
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
  // Tab, Escape and the like carry control characters as their text, which are not printable, so
  // they do not count as typing. With Ctrl or Meta held, a key is taken as a command even if it
  // has printable text.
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
      // Accepting the override makes Qt deliver the key as an ordinary key press, which then
      // reaches keyPressEvent(). Keys left alone here can still set off a shortcut of the window.
      key->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

// The first branch that fits handles the key, so the order matters: the moves and the named edits
// come before the test for typed text.
void LogBox::keyPressEvent(QKeyEvent* event) {
  // A refresh that is posted but has not run yet is done now, so that the key works with
  // up-to-date lines and positions.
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
    // The cursor may stand before or after the anchor, so the lines are taken from the smaller and
    // the larger of the two.
    const std::size_t line = std::min(cursor_, anchor_).line;
    const std::size_t last = std::max(cursor_, anchor_).line;
    const TextPosition to = last + 1 < shownLines() ? TextPosition{last + 1, 0} : TextPosition{last, lengthOf(last)};
    return edit({line, 0}, to, QString());
  }
  if (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator))
    return replaceSelection(QStringLiteral("\n"));
  // The named edits have been dealt with above, so only printable text gets this far. It passes
  // true, as text committed by an input method does; line breaks and dropped text do not.
  if (isEditKey(event)) return replaceSelection(event->text(), true);
  // Scrolls by one step and leaves the cursor where it is. The modifiers must be exactly Ctrl, so
  // Ctrl+Shift with an arrow is not taken here.
  if (event->modifiers() == Qt::ControlModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
    verticalScrollBar()->triggerAction(event->key() == Qt::Key_Up ? QAbstractSlider::SliderSingleStepSub
                                                                  : QAbstractSlider::SliderSingleStepAdd);
    return;
  }
  // An ignored key goes on to the parent widget, so Escape, for one, can still close a dialog.
  event->ignore();
}

// Text being composed is not shown until the input method commits it.
void LogBox::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty()) replaceSelection(asLogText(event->commitString()), true);
  event->accept();
}

// Tells the input method about the cursor's line only: the surrounding text is that one line, and
// the cursor and anchor positions are columns in it.
QVariant LogBox::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled: return true;
    // cursorRect() is in the viewport's coordinates, while the input method expects the widget's.
    case Qt::ImCursorRectangle: return cursorRect().translated(viewport()->pos());
    case Qt::ImCursorPosition: return int(cursor_.column);
    // An anchor on another line has no column in the surrounding text, so the cursor's is given
    // and no selection is seen: cursor {7, 4} and anchor {5, 20} both report 4.
    case Qt::ImAnchorPosition: return int(anchor_.line == cursor_.line ? anchor_.column : cursor_.column);
    case Qt::ImSurroundingText: return lineText(cursor_.line);
    default: return QAbstractScrollArea::inputMethodQuery(query);
  }
}

// ---- mouse ----

void LogBox::mousePressEvent(QMouseEvent* event) {
  if (refreshPosted_) refresh();
  // The other buttons leave the cursor and the selection alone on a press; the middle one acts on
  // its release.
  if (event->button() != Qt::LeftButton) return;
  // Marks a drag that began in the box. Moves and the release check it, so a drag that began
  // otherwise selects nothing.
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
  // Only some platforms, such as X11, have a selection clipboard; elsewhere the middle button does
  // nothing here.
  if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
    // Checked before the cursor is moved, so a click with nothing to paste leaves the cursor and
    // the selection as they were.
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

// Gives the same answer wherever the mouse is: the whole box takes a drop, and dropEvent() finds
// the place.
void LogBox::dragMoveEvent(QDragMoveEvent* event) {
  if (hasTextToPaste(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void LogBox::dropEvent(QDropEvent* event) {
  if (!hasTextToPaste(event->mimeData())) return event->ignore();
  if (refreshPosted_) refresh();
  // Moves the cursor without selecting, so the dropped text goes in at the mouse instead of
  // replacing what was selected. The pending refresh has to come first, as positionAt() looks up
  // the lines shown.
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
  // A click right behind a word takes that word. In "run 42 ok", column 6 ends "42" and starts no
  // word, so begin goes back to 4 and end stays at 6. Where one word ends and another starts, the
  // branch below takes the one that follows.
  if (boundary && !reasons.testFlag(QTextBoundaryFinder::StartOfItem) && reasons.testFlag(QTextBoundaryFinder::EndOfItem)) {
    begin = finder.toPreviousBoundary();
  } else {
    // Inside a word, both ends are searched for: column 5 in "run 42 ok" gives 4 and 6. On a
    // boundary, begin is already right.
    if (!boundary) begin = finder.toPreviousBoundary();
    // Looking for the previous boundary has moved the finder, so it is set back before looking
    // ahead.
    finder.setPosition(at.column);
    end = finder.toNextBoundary();
  }
  // The finder gives -1 when there is no boundary on that side, as when looking ahead from the end
  // of the line.
  if (begin < 0 || end < 0) return;
  setCursorPosition({at.line, begin});
  setCursorPosition({at.line, end}, true);
  // A double click does not set selecting_, so the release that follows will not offer the
  // selection; it is done here.
  offerSelection();
}

void LogBox::timerEvent(QTimerEvent* event) {
  if (event->timerId() == blinkTimer_.timerId()) {
    caretShown_ = !caretShown_;
    // Repaints only the caret's place, with a pixel to spare on either side.
    viewport()->update(cursorRect().adjusted(-1, 0, 1, 0));
  } else if (event->timerId() == autoScrollTimer_.timerId()) {
    // A mouse held still outside the box sends no move events, so its place is asked for on each
    // tick.
    setCursorPosition(positionAt(viewport()->mapFromGlobal(QCursor::pos())), true);
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
}

// ---- focus and the caret ----

void LogBox::restartBlinking() {
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  caretShown_ = hasFocus();
  // The flash time covers a whole cycle, shown and hidden, so 1000 gives a tick each 500 ms. Below
  // 2, half of it would be no usable interval; the timer is stopped and the caret stays shown
  // without blinking.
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
  // Qt's own text widgets give their edit menus this name, so style rules written for those reach
  // this menu too.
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
  // popup() returns at once, so the menu has to outlive this function. Without the attribute, the
  // closed menus would pile up as children of the box.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}
