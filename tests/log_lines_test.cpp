/*
 * Checks a container of log lines that holds free text and step records side by side and gives
 * both back as one text. Several tests fill a LogLines with the records of a seeded reaction and
 * compare its answers with the strings that come with that reaction. Others cut out stretches,
 * copy, edit or measure the widest line. The edit test keeps a plain list of strings in step with
 * the container, so the order of its cases matters.
 */
#include "ui/log_lines.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "qt_print.h"
#include "seeded_reaction.h"

namespace {

QByteArray joined(const SeededReaction& reaction) { return QByteArray::fromStdString(reaction.joined()); }

TEST(LogLines, RecordsReadAsTheirFormattedLinesAfterTheTextLines) {
  const SeededReaction reaction = seededReaction("20", 2);  // a later reaction: short lines too
  ASSERT_GT(reaction.records.size(), 10u);
  LogLines lines;
  lines.setText("first\nsecond");
  for (const LogLine& record : reaction.records) lines.append(record);
  ASSERT_EQ(lines.size(), reaction.records.size() + 2);
  EXPECT_EQ(lines.text(0), "first");
  EXPECT_EQ(lines.text(1), "second");
  for (std::size_t i = 0; i < reaction.records.size(); ++i)
    ASSERT_EQ(lines.text(i + 2).toStdString(), reaction.texts[i]) << i;
  EXPECT_EQ(lines.utf8(), "first\nsecond\n" + joined(reaction));
  EXPECT_EQ(lines.plainText().toUtf8(), lines.utf8());
  // Setting a text drops the records appended so far and leaves one line, even for an empty text;
  // the record then becomes the second line, hence the leading line break expected.
  lines.setText("");
  lines.append(reaction.records[0]);
  EXPECT_EQ(lines.plainText().toStdString(), "\n" + reaction.texts[0]) << "an empty first line";
}

TEST(LogLines, NumbersUseTheDecimalSeparatorGiven) {
  LogLines lines(QStringLiteral(","));
  // Values get three decimals around the comma, so 1.5 reads 1,500 and -0.25 reads -0,250, while N
  // and K are padded to six places.
  lines.append({LogLine::Kind::Short, 1, 2, 0, 0, 0, 0, 1.5, -0.25, 0});
  EXPECT_EQ(lines.text(0), "N=     1 K=     2 XValue=1,500 YValue=-0,250");
}

TEST(LogLines, StretchesBetweenTwoPlacesAreCutAtTheColumnsAndClampedToTheText) {
  LogLines lines;
  lines.setText("abc\ndefg\nhi");
  struct Case {
    TextPosition from, to;
    const char* text;
  };
  const Case cases[] = {
      {{0, 1}, {0, 2}, "b"},
      {{0, 1}, {2, 1}, "bc\ndefg\nh"},
      {{0, 3}, {1, 0}, "\n"},
      {{1, 2}, {1, 99}, "fg"},
      {{0, 0}, {7, 0}, "abc\ndefg\nhi"},
      {{2, 1}, {0, 1}, ""},
      {{1, 1}, {1, 1}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lines.utf8(c.from, c.to), c.text) << c.text;
  EXPECT_EQ(lines.end(), (TextPosition{2, 2}));
  EXPECT_EQ(LogLines().utf8(), "");
}

TEST(LogLines, ACopyKeepsItsLinesWhateverHappensToTheOriginalAndBackAgain) {
  const SeededReaction reaction = seededReaction("6000");  // more lines than one block of records
  ASSERT_GT(reaction.records.size(), 5000u);
  const std::size_t half = 4100;  // inside the second block
  LogLines original;
  for (std::size_t i = 0; i < half; ++i) original.append(reaction.records[i]);
  LogLines copy = original;
  // Both append different lines into the block they share.
  for (std::size_t i = half; i < reaction.records.size(); ++i) original.append(reaction.records[i]);
  // The original has already written records[4100] onwards behind the shared lines. If the copy
  // wrote to the same places, or read on from them, one of the two would show the other's lines.
  for (std::size_t i = 0; i < 10; ++i) copy.append(reaction.records[i]);
  ASSERT_EQ(copy.size(), half + 10);
  for (std::size_t i = 0; i < half; ++i) ASSERT_EQ(copy.text(i).toStdString(), reaction.texts[i]) << i;
  for (std::size_t i = 0; i < 10; ++i) ASSERT_EQ(copy.text(half + i).toStdString(), reaction.texts[i]) << i;
  EXPECT_EQ(original.utf8(), joined(reaction));
  std::vector<LogLine> records;
  for (const std::span<const LogLine> block : original.records()) records.insert(records.end(), block.begin(), block.end());
  ASSERT_EQ(records.size(), reaction.records.size());
  for (std::size_t i = 0; i < records.size(); ++i) ASSERT_EQ(records[i].N, reaction.records[i].N) << i;
  EXPECT_EQ(copy.records().back().back().K, reaction.records[9].K) << "the copy's own last step";
  const QByteArray copied = copy.utf8();
  original.clear();
  EXPECT_EQ(original.size(), 0u);
  EXPECT_EQ(copy.utf8(), copied);
}

// Edits over set lines and records, side by side with the same edits made on
// the plain text: every line, the whole text and the places they answer agree.
TEST(LogLines, EditsReadAsTheSameEditsOfThePlainText) {
  const SeededReaction reaction = seededReaction("30");
  LogLines lines;
  lines.setText("MemoData\nsecond");
  for (const LogLine& record : reaction.records) lines.append(record);
  // Starts from the container's own text, so this test judges the edits alone and leaves the
  // formatting of records to the first test.
  QStringList expected = QString::fromUtf8(lines.utf8()).split('\n');
  const std::size_t n = lines.size();
  ASSERT_GT(n, 10u);
  struct Case {
    const char* name;
    TextPosition from, to;
    QString text;
  };
  const Case cases[] = {
      {"type into a record's line", {5, 3}, {5, 3}, "x"},
      {"type again into the same line", {5, 4}, {5, 4}, "y"},
      {"break a set line in two", {0, 4}, {0, 4}, "\n"},
      {"join two records' lines", {7, 0}, {8, 2}, ""},
      {"paste lines in the middle of a line", {3, 2}, {3, 2}, "a\nb\nc"},
      {"remove across edited and record lines", {5, 1}, {n - 3, 4}, "-"},
      {"type at the very end", {n + 10, 0}, {n + 10, 0}, "end"},
      {"from a place after the other", {1, 3}, {0, 1}, "swap"},
      {"everything replaced", {0, 0}, {n + 10, 0}, "all\none"},
  };
  std::vector<LogLines> copies;
  std::vector<QStringList> copiedTexts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copies.push_back(lines);
    copiedTexts.push_back(expected);
    // The same edit on the plain text.
    auto offset = [&expected](TextPosition p) {
      if (p.line >= std::size_t(expected.size())) return expected.join('\n').size();
      qsizetype at = 0;
      for (std::size_t i = 0; i < p.line; ++i) at += expected[qsizetype(i)].size() + 1;
      return at + std::clamp<qsizetype>(p.column, 0, expected[qsizetype(p.line)].size());
    };
    QString text = expected.join('\n');
    const qsizetype from = std::min(offset(c.from), offset(c.to));
    const qsizetype to = std::max(offset(c.from), offset(c.to));
    text.replace(from, to - from, c.text);
    expected = text.split('\n');

    const TextPosition after = lines.replace(c.from, c.to, c.text);
    EXPECT_TRUE(lines.edited());
    ASSERT_EQ(lines.size(), std::size_t(expected.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines.text(i), expected[qsizetype(i)]) << i;
    EXPECT_EQ(lines.plainText(), text);
    EXPECT_EQ(lines.utf8(), text.toUtf8());
    EXPECT_EQ(offset(after), from + c.text.size()) << "the place after the inserted text";
  }
  for (std::size_t i = 0; i < copies.size(); ++i)
    EXPECT_EQ(copies[i].plainText(), copiedTexts[i].join('\n')) << "a copy taken before edit " << i;

  // A step logged after the edits comes last; clearing ends the edits.
  lines.append(reaction.records[0]);
  EXPECT_EQ(lines.text(lines.size() - 1).toStdString(), reaction.texts[0]);
  EXPECT_EQ(lines.text(lines.size() - 2), expected.back());
  lines.clear();
  EXPECT_FALSE(lines.edited());
  EXPECT_EQ(lines.size(), 0u);
  EXPECT_EQ(lines.replace({3, 3}, {4, 4}, "a\nb"), (TextPosition{1, 1})) << "an edit of no lines";
  EXPECT_EQ(lines.plainText(), "a\nb");
}

// Every number field as wide as its widest value: no line may be longer.
TEST(LogLines, TheWidestLineIsAtLeastAsLongAsEveryLine) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<LogLine> records;
  };
  const Case cases[] = {
      {"a seeded reaction", seededReaction("300", 2).records},
      {"small negatives and one large value in different lines",
       {{LogLine::Kind::Long, 2, 1, -0.5, 1, 2, 3, 4, 5, 6}, {LogLine::Kind::Long, 123456, 2, 98765.25, 1, 2, 3, 4, 5, 6}}},
      {"a value rounding to zero takes no minus sign", {{LogLine::Kind::Short, 1, 1, 0, 0, 0, 0, -0.0004, 0, 0}}},
      {"exponent form, not a number and infinity",
       {{LogLine::Kind::Long, -7, 1, 1e300, nan, -inf, 9999999999.0, 1e10, 0.001, 12345678901.0}}},
  };
  for (const Case& c : cases) {
    LogLines lines;
    for (const LogLine& record : c.records) lines.append(record);
    const qsizetype widest = lines.widestRecordLine().size();
    qsizetype longest = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) longest = std::max(longest, lines.text(i).size());
    // The lower bound is the rule, the upper one keeps the estimate tight. Fields may take their
    // widest values from different records, so the result can exceed the longest real line, here
    // by at most 4 characters.
    EXPECT_GE(widest, longest) << c.name;
    EXPECT_LE(widest, longest + 4) << c.name << ": " << lines.widestRecordLine().toStdString();
  }
  EXPECT_EQ(LogLines().widestRecordLine(), "");
}

}  // namespace
