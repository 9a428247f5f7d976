#ifndef RTSIM_UI_LOG_BOX_H
#define RTSIM_UI_LOG_BOX_H

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "model/log_format.h"
#include "ui/log_lines.h"

class QMenu;
class QTextLayout;

/// A multi-line text box for logs of up to a million lines. It keeps each
/// step as its numbers and makes the text of a line only when the line is
/// painted, measured, copied or read, so a long reaction shows at once. To
/// the user it is a plain text box without wrapping: selection by mouse and
/// keyboard, scrolling with both scroll bars, copying (as plain text, made
/// only when a program asks for it), editing (typing, deleting, cutting,
/// pasting, dropping text, undo and redo) and a context menu. An edit costs
/// the same however long the log is.
class LogBox : public QAbstractScrollArea {
  Q_OBJECT

 public:
  /// Lines the box holds at most unless told otherwise.
  static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 20;

  explicit LogBox(QWidget* parent = nullptr);
  ~LogBox() override;

  /// Replaces the whole text; the cursor goes to the start.
  void setPlainText(const QString& text);
  /// Empties the box, the user's edits and their undo included; the cursor goes to the start.
  /// Like appendLine(), it repaints nothing before the event loop runs again.
  void clear();
  /// Adds a step as a new last line; the user's edits can no longer be undone. Throws std::runtime_error "RichEdit line
  /// insertion error", adding nothing, when the box already holds capacity()
  /// lines.
  void appendLine(const LogLine& line);
  void setCapacity(std::size_t lines) { capacity_ = lines; }
  std::size_t capacity() const { return capacity_; }

  /// The text as it stands, edits included; lines joined by '\n'.
  QString toPlainText() const;
  std::size_t lineCount() const;
  QString lineText(std::size_t line) const;
  QString selectedText() const;
  /// The lines as they stand, sharing their steps with the box: their
  /// records() are the steps appended since the last clear(), whatever the
  /// user's edits.
  LogLines lines() const { return lines_; }
  /// True once the user edited the text, until the next clear() or setPlainText().
  bool isEdited() const;

  /// The cursor, and the other end of the selection.
  TextPosition cursorPosition() const;
  TextPosition anchorPosition() const;
  /// Moves the cursor (selecting from the anchor if asked) and scrolls it into view.
  void setCursorPosition(TextPosition position, bool keepAnchor = false);
  /// The cursor's rectangle in the viewport's coordinates.
  QRect cursorRect() const;
  std::size_t firstVisibleLine() const;

  /// The context menu the box shows: Undo, Redo, Cut, Copy, Paste, Delete,
  /// Select All. The caller owns it.
  QMenu* createStandardContextMenu();

 public slots:
  void selectAll();
  /// Offers the selection to the clipboard as plain text.
  void copy();
  /// Copies the selection and removes it.
  void cut();
  /// Replaces the selection by the clipboard's text, if it holds any.
  void paste(QClipboard::Mode mode = QClipboard::Clipboard);
  /// Takes back the last edit, or does again the last one taken back.
  void undo();
  void redo();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 private:
  enum class Move { NextChar, PreviousChar, NextWord, PreviousWord, NextLine, PreviousLine, NextPage, PreviousPage,
                    StartOfLine, EndOfLine, StartOfDocument, EndOfDocument };

  // The text and the places of the cursor and the anchor before an edit.
  struct Snapshot {
    LogLines lines;
    TextPosition cursor;
    TextPosition anchor;
  };

  void scheduleRefresh();
  void refresh();
  void edit(TextPosition from, TextPosition to, const QString& text, bool typing = false);
  void replaceSelection(const QString& text, bool typing = false);
  void removeTo(Move move);
  void restore(std::vector<Snapshot>& from);
  void changed();
  void forgetEdits();
  void measureEdited(std::size_t line);

  std::size_t shownLines() const;
  qsizetype lengthOf(std::size_t line) const;
  std::unique_ptr<QTextLayout> layoutOf(std::size_t line) const;
  int fullLinesShown() const;
  void measureFont();
  void updateScrollBars();
  QPointF origin() const;  // where line 0 would be drawn in the viewport
  TextPosition positionAt(QPointF point) const;
  TextPosition clamped(TextPosition position) const;
  TextPosition moved(Move move) const;
  bool handleMove(QKeyEvent* event);
  bool isEditKey(QKeyEvent* event) const;
  bool handlesShortcut(QKeyEvent* event) const;
  void ensureCursorVisible();
  void offerSelection();
  void restartBlinking();
  bool hasSelection() const { return cursor_ != anchor_; }

  LogLines lines_;
  std::size_t capacity_ = kDefaultCapacity;
  TextPosition cursor_;
  TextPosition anchor_;
  qreal preferredX_ = -1;  // remembered for moves up and down
  qreal lineHeight_ = 0;
  qreal widestLine_ = 0;
  bool widthKnown_ = false;
  bool refreshPosted_ = false;
  bool selecting_ = false;
  bool caretShown_ = false;
  QBasicTimer blinkTimer_;
  QBasicTimer autoScrollTimer_;
  std::vector<Snapshot> undo_;
  std::vector<Snapshot> redo_;
  std::optional<TextPosition> typing_;  // where the last typed characters ended
  qreal editedWidth_ = 0;               // the widest line the user made
  bool edited_ = false;
};

#endif
