/*
 * Drives a shown LogBox with synthetic key, mouse, menu and drop events and compares its text,
 * selection, cursor, scroll position and clipboard with the step lines of a seeded reaction. The
 * fixture builds a new box for each test, and log() replaces its content with one line per record.
 * Expected strings come from the reaction's own texts, so these tests hold whatever the numbers in
 * the log are. The clipboard is shared by the whole application, so a test puts it into a known
 * state before relying on what it holds.
 */
#include "ui/log_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

#include <stdexcept>

#include "qt_print.h"
#include "seeded_reaction.h"

namespace {

// The fixed size and the permanent scroll bars keep the viewport the same for an empty and a full
// log, so page steps and visible lines do not shift when a bar would appear. Keys reach the box
// only while it has the focus, which is why the constructor activates and focuses it.
class LogBoxTest : public ::testing::Test {
 protected:
  LogBoxTest() {
    box.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box.resize(400, 120);
    box.setPlainText("MemoData");
    box.show();
    // The window must be on screen before it can be activated. ASSERT_TRUE would not compile in a
    // constructor, as it returns a value-less result, so a failure here is recorded and the test
    // goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
    QApplication::setActiveWindow(&box);
    box.setFocus();
    QApplication::processEvents();
  }

  // As the program logs a reaction: cleared, then one line a step.
  void log(const SeededReaction& reaction) {
    box.clear();
    for (const LogLine& record : reaction.records) box.appendLine(record);
    // Handles events still posted from the appends before a test reads scroll bars or sends input.
    QApplication::processEvents();
  }
  void key(int key, Qt::KeyboardModifiers modifiers = {}) {
    // Sent to whichever widget has the focus, as a user's keys would be, so a focus that moved
    // away shows up as a failing test.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
  }
  QString clipboard() { return QApplication::clipboard()->text(); }
  QString visibleLastLine() {
    return box.lineText(box.firstVisibleLine() + std::size_t(box.verticalScrollBar()->pageStep()) - 1);
  }

  LogBox box;
  // Declared before reactionText, whose initializer reads it; members are initialized in the order
  // of declaration.
  const SeededReaction reaction = seededReaction("2000");
  const QString reactionText = QString::fromStdString(reaction.joined());
};

TEST_F(LogBoxTest, ShowsAndCopiesExactlyTheFormattedStepLines) {
  EXPECT_EQ(box.toPlainText(), "MemoData");
  log(reaction);
  // Fatal on a mismatch, because the loop below indexes the box by the reaction's line numbers.
  ASSERT_EQ(box.lineCount(), reaction.texts.size());
  for (std::size_t i = 0; i < reaction.texts.size(); ++i) ASSERT_EQ(box.lineText(i).toStdString(), reaction.texts[i]);
  EXPECT_EQ(box.toPlainText(), reactionText);
  EXPECT_EQ(box.firstVisibleLine(), 0u) << "a new log shows its first lines";

  // Emptied first, so that text left by an earlier copy cannot pass for the result of this one.
  QApplication::clipboard()->clear();
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->formats(), QStringList{"text/plain"}) << "no rich text of a log";
  EXPECT_EQ(data->text(), reactionText);

  // The copy is the log as it was: the next reaction leaves it alone.
  log(seededReaction("5", 1, 7));
  EXPECT_EQ(clipboard(), reactionText);
}

TEST_F(LogBoxTest, KeyboardSelectionAndScrollingReachTheLastLine) {
  log(reaction);
  const std::size_t last = reaction.texts.size() - 1;
  const QString lastText = QString::fromStdString(reaction.texts.back());

  key(Qt::Key_End, Qt::ControlModifier);
  // The column is one past the last character, so it equals the length of the line.
  EXPECT_EQ(box.cursorPosition(), (TextPosition{last, lastText.size()}));
  EXPECT_EQ(box.verticalScrollBar()->value(), box.verticalScrollBar()->maximum());
  EXPECT_EQ(visibleLastLine(), lastText);
  EXPECT_TRUE(box.viewport()->rect().contains(box.cursorRect())) << "the cursor at the end of the longest kind of line";

  key(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(box.selectedText(), reactionText);
  EXPECT_EQ(box.firstVisibleLine(), 0u);

  key(Qt::Key_Right);
  key(Qt::Key_Down, Qt::ShiftModifier);
  key(Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(box.selectedText().toStdString(), reaction.texts[0].substr(1) + "\n" + reaction.texts[1]);
  key(Qt::Key_Left, Qt::ShiftModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard().toStdString(), reaction.texts[0].substr(1) + "\n" + reaction.texts[1].substr(0, reaction.texts[1].size() - 1));

  // Page by page down to the last line, and back up to the first.
  key(Qt::Key_Home, Qt::ControlModifier);
  // Counts the key presses and bounds both loops, so a cursor that stops moving fails the test
  // instead of hanging it. The way up may use no more presses than the way down took.
  std::size_t pages = 0;
  while (box.cursorPosition().line < last && pages++ <= last) key(Qt::Key_PageDown);
  EXPECT_EQ(box.cursorPosition().line, last);
  EXPECT_EQ(visibleLastLine(), lastText);
  EXPECT_GT(pages, 1u);
  while (box.cursorPosition().line > 0 && pages-- > 0) key(Qt::Key_PageUp);
  EXPECT_EQ(box.cursorPosition().line, 0u);
  EXPECT_EQ(box.firstVisibleLine(), 0u);
}

TEST_F(LogBoxTest, MouseSelectsByClickShiftClickDragAndDoubleClick) {
  log(reaction);
  QWidget* view = box.viewport();
  const QFontMetricsF metrics(box.font());
  const int lineHeight = box.cursorRect().height();
  const auto at = [&](int line, int column) {
    const QString text = box.lineText(std::size_t(line));
    return QPoint(4 + int(metrics.horizontalAdvance(text.left(column))), 4 + lineHeight * line + lineHeight / 2);
  };
  QTest::mouseClick(view, Qt::LeftButton, {}, at(0, 2));
  EXPECT_EQ(box.cursorPosition(), (TextPosition{0, 2}));
  // Extends from the anchor the plain click left at {0, 2}.
  QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, at(1, 4));
  EXPECT_EQ(box.selectedText(), box.lineText(0).mid(2) + "\n" + box.lineText(1).left(4));

  QTest::mousePress(view, Qt::LeftButton, {}, at(1, 0));
  QTest::mouseMove(view, at(0, 1));
  QTest::mouseRelease(view, Qt::LeftButton, {}, at(0, 1));
  EXPECT_EQ(box.selectedText(), box.lineText(0).mid(1) + "\n");

  // "N=     2 K=     1 Y-Begin=5.000 ...": a number is a word.
  const int number = int(box.lineText(1).indexOf("Y-Begin=") + 9);
  QTest::mouseDClick(view, Qt::LeftButton, {}, at(1, number));
  // "Y-Begin=" has 8 characters, so an offset of 9 clicks just before the point of 5.000. The
  // expected word starts one character earlier and runs to the next space: the point does not
  // split it.
  EXPECT_EQ(box.selectedText(), box.lineText(1).mid(number - 1).section(' ', 0, 0));
}

TEST_F(LogBoxTest, TheHorizontalExtentFitsTheLongestLine) {
  log(reaction);
  const QFontMetricsF metrics(box.font(), box.viewport());
  qreal longest = 0;
  for (std::size_t i = 0; i < box.lineCount(); ++i) longest = std::max(longest, metrics.horizontalAdvance(box.lineText(i)));
  // The bar's maximum is the furthest left edge of the view, so adding the view's width gives the
  // whole scrollable width.
  const int extent = box.horizontalScrollBar()->maximum() + box.viewport()->width();
  EXPECT_GE(extent, longest + 8) << "the longest line and the margins";
  // Four average characters of slack are allowed; a width estimated too generously fails here.
  EXPECT_LE(extent, longest + 8 + 4 * metrics.averageCharWidth());
}

TEST_F(LogBoxTest, EditsChangeTheTextAsShownAndUndoTakesThemBack) {
  log(reaction);
  key(Qt::Key_End, Qt::ControlModifier);
  // Read after the jump to the end, since that jump itself scrolls.
  const std::size_t firstVisible = box.firstVisibleLine();
  QTest::keyClicks(QApplication::focusWidget(), "xy");
  ASSERT_TRUE(box.isEdited());
  EXPECT_EQ(QApplication::focusWidget(), &box) << "the focus stays in the box";
  EXPECT_EQ(box.toPlainText(), reactionText + "xy");
  EXPECT_EQ(box.firstVisibleLine(), firstVisible) << "the view stays where it was";
  key(Qt::Key_Backspace);
  key(Qt::Key_Return);
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard(), reactionText + "x\n");
  EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
  EXPECT_EQ(box.selectedText(), reactionText + "x\n");

  // Lines in the middle: a line broken in two, then joined again by Delete;
  // the word before the cursor ("N=     2 K=") removed.
  const QString line1 = QString::fromStdString(reaction.texts[1]);
  // Column 8 is just behind "N=     2": two characters, five spaces and the digit.
  box.setCursorPosition({1, 8});
  key(Qt::Key_Return);
  EXPECT_EQ(box.lineText(1), line1.left(8));
  EXPECT_EQ(box.lineText(2), line1.mid(8));
  EXPECT_EQ(box.cursorPosition(), (TextPosition{2, 0}));
  key(Qt::Key_Up);
  key(Qt::Key_End);
  key(Qt::Key_Delete);
  EXPECT_EQ(box.lineText(1), line1);
  // The extra line is the empty one made by the Return at the end of the log; the broken line
  // counts once again.
  EXPECT_EQ(box.lineCount(), reaction.texts.size() + 1);
  key(Qt::Key_Backspace, Qt::ControlModifier);
  // The word removed is the single digit at index 7; the spaces before it stay.
  const QString edited = line1.left(7) + line1.mid(8);
  EXPECT_EQ(box.lineText(1), edited);

  // Undo goes back edit by edit, the characters typed in a row at once, to
  // the log as shown; redo forward again.
  for (int i = 0; i < 5; ++i) key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box.toPlainText(), reactionText + "xy");
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box.toPlainText(), reactionText);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box.toPlainText(), reactionText) << "nothing more to undo";
  // Six redos match the six edits; the undo that found nothing to do must not have added a step.
  for (int i = 0; i < 6; ++i) key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(box.lineText(1), edited);
  EXPECT_EQ(box.toPlainText().right(2), "x\n");

  // The program's next log replaces the edited text, and nothing of it is left to undo.
  log(seededReaction("5", 1, 7));
  EXPECT_FALSE(box.isEdited());
  EXPECT_EQ(box.toPlainText().toStdString(), seededReaction("5", 1, 7).joined());
  EXPECT_EQ(QApplication::focusWidget(), &box);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box.toPlainText().toStdString(), seededReaction("5", 1, 7).joined());
}

TEST_F(LogBoxTest, PastingFromTheContextMenuEditsWhereTheCursorIs) {
  log(reaction);
  QApplication::clipboard()->setText("pasted ");
  box.setCursorPosition({1, 0});
  // The caller owns the menu, so it is deleted with this pointer.
  std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
  QStringList enabled;
  for (QAction* action : menu->actions())
    if (action->isEnabled() && !action->isSeparator()) enabled << action->text().section('\t', 0, 0);
  EXPECT_EQ(enabled, (QStringList{"&Paste", "Select &All"})) << "nothing is selected";
  for (QAction* action : menu->actions())
    if (action->text().startsWith("&Paste")) action->trigger();
  ASSERT_TRUE(box.isEdited());
  EXPECT_EQ(box.lineText(1), "pasted " + QString::fromStdString(reaction.texts[1]));
  EXPECT_EQ(box.lineCount(), reaction.texts.size());

  // Text dropped at the start of the third line, its line end of another system.
  QMimeData dropped;
  dropped.setText("dropped\r\n");
  // Two and a half line heights below the margin is the middle of line index 2, and x = 4 is its
  // first column.
  const QPointF at(4, 4 + 2.5 * box.cursorRect().height());
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box.viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box.viewport(), &drop);
  // "\r\n" counts as one line end: no "\r" stays in the text, and the old third line moves down by
  // exactly one.
  EXPECT_EQ(box.lineText(2), "dropped");
  EXPECT_EQ(box.lineText(3).toStdString(), reaction.texts[2]);
}

TEST_F(LogBoxTest, AFullBoxRaisesTheInsertionErrorAndKeepsItsLines) {
  box.setCapacity(3);
  // Removes the fixture's "MemoData", so that all three places are free for the lines below.
  box.clear();
  for (int i = 0; i < 3; ++i) box.appendLine(reaction.records[std::size_t(i)]);
  try {
    box.appendLine(reaction.records[3]);
    // FAIL returns from the test rather than throwing, so the handler below cannot swallow it.
    FAIL() << "a fourth line fitted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "RichEdit line insertion error");
  }
  EXPECT_EQ(box.lineCount(), 3u);
  EXPECT_EQ(box.lineText(2).toStdString(), reaction.texts[2]);
}

// Nothing to paste: an empty clipboard, or one holding no text. Every way of
// pasting, in the box as shown and in its editable text, changes nothing.
TEST_F(LogBoxTest, PastingNothingDoesNothing) {
  // Makes a new object on every call, because setMimeData takes ownership of the one it is given.
  auto imageOnly = [] {
    auto* data = new QMimeData;
    data->setData("image/png", QByteArray("\x89PNG", 4));
    return data;
  };
  for (const bool edited : {false, true}) {
    log(reaction);
    if (edited) QTest::keyClicks(QApplication::focusWidget(), "x");
    ASSERT_EQ(box.isEdited(), edited);
    // Taken once for both clipboard rounds, so a change made in the first would still show in the
    // second.
    const QString before = box.toPlainText();
    for (const bool image : {false, true}) {
      SCOPED_TRACE(QString("edited %1, image %2").arg(edited).arg(image).toStdString());
      // The menu made while there was text to paste, triggered after it went.
      QApplication::clipboard()->setText("text");
      std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
      if (image) QApplication::clipboard()->setMimeData(imageOnly());
      else QApplication::clipboard()->clear();
      key(Qt::Key_V, Qt::ControlModifier);
      key(Qt::Key_Insert, Qt::ShiftModifier);
      // trigger() does nothing on a disabled action, so a menu made with an empty clipboard might
      // never reach the pasting code.
      for (QAction* action : menu->actions())
        if (action->text().startsWith("&Paste")) action->trigger();
      QWidget* target = QApplication::focusWidget();
      // Carries no format at all, whichever clipboard round this is.
      QMimeData empty;
      QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &enter);
      QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &drop);
      QApplication::processEvents();
      // Pasting nothing must not turn the shown log into edited text either.
      EXPECT_EQ(box.isEdited(), edited);
      EXPECT_EQ(box.toPlainText(), before);
    }
  }
}

}  // namespace
