/*
 * Checks that clipboard data cut from log lines offers plain text alone and still answers after
 * the lines it came from are cleared.
 */
#include "ui/log_mime_data.h"

#include <gtest/gtest.h>

#include "qt_print.h"

namespace {

TEST(LogMimeData, OffersOnlyPlainTextOfTheStretchAsItWasAtTheCopy) {
  LogLines lines(QStringLiteral("\u066B"));  // a decimal separator outside ASCII
  lines.setText("MemoData");
  lines.append({LogLine::Kind::Short, 1, 1, 0, 0, 0, 0, 2.5, 5, 0});
  // Column 30 ends just behind the 2.500: 25 characters up to XValue= and 5 for the number.
  LogMimeData data(lines, {0, 4}, {1, 30});
  lines.clear();

  EXPECT_EQ(data.formats(), QStringList{"text/plain"});
  EXPECT_TRUE(data.hasText());
  EXPECT_FALSE(data.hasHtml());
  EXPECT_FALSE(data.hasFormat("text/markdown"));
  const QString expected = QString::fromUtf8("Data\nN=     1 K=     1 XValue=2\u066B500");
  EXPECT_EQ(data.text(), expected);
  EXPECT_EQ(data.data("text/plain"), expected.toUtf8());
  EXPECT_EQ(data.data("text/html"), QByteArray());
}

}  // namespace
