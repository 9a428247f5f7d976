/*
 * Checks saveAtomically on real files in a temporary folder that belongs to one test: a save
 * either puts the whole new contents in place, or throws SaveFailed and leaves the old file as it
 * was. The fixture gives the folder and the path, and two helpers read and write files without the
 * code under test. Writes are made to fail by a limit on file size that lasts only for the save.
 */
#include "ui/atomic_save.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "file_size_limit.h"
#include "qt_print.h"

namespace {

// A file that cannot be opened gives a text of its own, so a lost file is not taken for an empty
// one.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class AtomicSave : public ::testing::Test {
 protected:
  // Must stay above path, whose initializer uses it: members are built in the order they are
  // declared.
  QTemporaryDir folder;
  QString path = folder.filePath("times.csv");
};

TEST_F(AtomicSave, WritesTheBytesAndReplacesAnExistingFile) {
  saveAtomically(path, "a,b\n1,2\n");
  EXPECT_EQ(contents(path), "a,b\n1,2\n");
  saveAtomically(path, "c\n");
  EXPECT_EQ(contents(path), "c\n");
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"times.csv"}) << "no temporary file left";
}

TEST_F(AtomicSave, AFolderThatIsGoneIsReportedWithThePathAndTheReason) {
  const QString gone = folder.filePath("gone/times.csv");
  try {
    saveAtomically(gone, "x");
    FAIL() << "no error";
  } catch (const SaveFailed& error) {
    EXPECT_EQ(QString(error.what()), "Could not save " + gone + ": No such file or directory");
  }
}

TEST_F(AtomicSave, AWriteThatFailsHalfwayLeavesTheExistingFileAsItWas) {
  // The process may write no file beyond 4 KiB: like a disk that fills up
  // during the save.
  write(path, "the old contents\n");
  // Stays empty when nothing is thrown, so the comparison after the block catches a save that
  // wrongly succeeds.
  QString message;
  {
    const FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.active());
    try {
      saveAtomically(path, QByteArray(1 << 20, 'x'));
    } catch (const SaveFailed& error) {
      message = error.what();
    }
  }
  EXPECT_EQ(message, "Could not save " + path + ": File too large");
  EXPECT_EQ(contents(path), "the old contents\n");
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"times.csv"}) << "no temporary file left";
}

TEST_F(AtomicSave, ASmallFileCutShortLeavesTheExistingFileAsItWasToo) {
  // Small enough to wait in a write buffer: cut short only when flushed.
  write(path, "old\n");
  QString message;
  {
    const FileSizeLimit limit(40);
    ASSERT_TRUE(limit.active());
    try {
      saveAtomically(path, QByteArray(100, 'x'));
    } catch (const SaveFailed& error) {
      message = error.what();
    }
  }
  EXPECT_EQ(message, "Could not save " + path + ": File too large");
  EXPECT_EQ(contents(path), "old\n");
}

}  // namespace
