#include "ui/atomic_save.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include "qt_print.h"

namespace {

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
  // during the save, and unlike file permissions it holds for root too.
  write(path, "the old contents\n");
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  QString message;
  try {
    saveAtomically(path, QByteArray(1 << 20, 'x'));
  } catch (const SaveFailed& error) {
    message = error.what();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(message, "Could not save " + path + ": File too large");
  EXPECT_EQ(contents(path), "the old contents\n");
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"times.csv"}) << "no temporary file left";
}

TEST_F(AtomicSave, ASmallFileCutShortLeavesTheExistingFileAsItWasToo) {
  // Small enough to wait in a write buffer: cut short only when flushed.
  write(path, "old\n");
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 40;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  QString message;
  try {
    saveAtomically(path, QByteArray(100, 'x'));
  } catch (const SaveFailed& error) {
    message = error.what();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(message, "Could not save " + path + ": File too large");
  EXPECT_EQ(contents(path), "old\n");
}

}  // namespace
