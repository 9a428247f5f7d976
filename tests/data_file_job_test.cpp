#include "app/data_file_job.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// `lines` reaction times of two participants, and after them `last`.
std::string timesFile(const QTemporaryDir& folder, int lines, const std::string& last = "") {
  const std::string path = folder.filePath("rt.csv").toStdString();
  std::ofstream out(path, std::ios::binary);
  out << "participant,rt\n";
  for (int i = 0; i < lines; ++i) out << 'p' << i % 2 + 1 << ',' << 1 + (i % 1000) / 64.0 << '\n';
  out << last;
  return path;
}

std::uint64_t sizeOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  return static_cast<std::uint64_t>(file.tellg());
}

// Runs a job on `path` to its end; `told` counts the calls of `changed`.
DataFileJob::State readToEnd(const std::string& path, std::vector<Participant>& participants, std::string& error,
                             int& told) {
  told = 0;
  DataFileJob job(std::ifstream(path, std::ios::binary), path, sizeOf(path), [&told] { ++told; });
  job.wait();
  participants = std::move(job.participants());
  error = job.error();
  EXPECT_EQ(job.bytesRead(), job.size());
  return job.state();
}

// To its end, the job gives what readObservedData gives at once: the same
// participants, or the same message; it tells of its progress at each
// hundredth of the file and once at its end.
TEST(DataFileJob, GivesWhatAReadingAtOnceGives) {
  QTemporaryDir folder;
  for (const std::string last : {"", "p2,-1\n", "p1\n"}) {
    const std::string path = timesFile(folder, 200000, last);
    std::vector<Participant> expected;
    std::string expectedError;
    try {
      std::ifstream file(path, std::ios::binary);
      expected = readObservedData(file, path);
    } catch (const ObservedDataError& e) {
      expectedError = e.what();
    }
    std::vector<Participant> participants;
    std::string error;
    int told = 0;
    const DataFileJob::State state = readToEnd(path, participants, error, told);
    EXPECT_EQ(state, expectedError.empty() ? DataFileJob::State::Finished : DataFileJob::State::Failed) << last;
    EXPECT_EQ(error, expectedError);
    ASSERT_EQ(participants.size(), expected.size());
    for (std::size_t p = 0; p < expected.size(); ++p) {
      EXPECT_EQ(participants[p].name, expected[p].name);
      EXPECT_EQ(participants[p].series, expected[p].series);
    }
    EXPECT_GE(told, 10) << "some 3 MB in pieces of 64 KiB";
    EXPECT_LE(told, 101);
  }
}

// A cancel stops the reading at its next piece and keeps nothing.
TEST(DataFileJob, CancelStopsTheReadingSoonAndKeepsNothing) {
  QTemporaryDir folder;
  const std::string path = timesFile(folder, 2000000);
  std::mutex mutex;
  std::condition_variable started;
  bool begun = false;
  DataFileJob job(std::ifstream(path, std::ios::binary), path, sizeOf(path), [&] {
    std::lock_guard lock(mutex);
    begun = true;
    started.notify_one();
  });
  {
    std::unique_lock lock(mutex);
    started.wait(lock, [&] { return begun; });
  }
  const auto cancelled = std::chrono::steady_clock::now();
  job.cancel();
  job.wait();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cancelled);
  std::printf("stopped %lld ms after the cancel, at %llu of %llu bytes\n", static_cast<long long>(ms.count()),
              static_cast<unsigned long long>(job.bytesRead()), static_cast<unsigned long long>(job.size()));
  EXPECT_EQ(job.state(), DataFileJob::State::Cancelled);
  EXPECT_LT(job.bytesRead(), job.size());
  EXPECT_TRUE(job.participants().empty());
  EXPECT_TRUE(job.error().empty());
}

}  // namespace
