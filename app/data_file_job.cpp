#include "app/data_file_job.h"

#include <array>
#include <exception>
#include <istream>
#include <streambuf>

#include "app/retired_threads.h"
#include "model/error_boundary.h"

namespace {

// Thrown by the buffer below once the job is cancelled. readObservedData
// takes any failure of its stream for a read error ("cannot read"), so it
// ends there, without changing its signature for a cancel; what the job makes
// of that end depends on the cancel flag alone.
struct ReadCancelled {};

// The file as the reader sees it, a piece at a time, counting what it hands
// over and checking the cancel flag before each piece. A piece of 64 KiB is
// about a millisecond's reading in an optimised build and some 20 ms with
// the sanitizers, so that a cancel is seen well within 0.1 s.
class CountingBuffer : public std::streambuf {
 public:
  CountingBuffer(std::streambuf& source, const std::atomic<bool>& cancel, std::function<void(std::uint64_t)> counted)
      : source_(source), cancel_(cancel), counted_(std::move(counted)) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (cancel_.load(std::memory_order_relaxed)) throw ReadCancelled{};
    const std::streamsize got = source_.sgetn(piece_.data(), static_cast<std::streamsize>(piece_.size()));
    if (got <= 0) return traits_type::eof();
    read_ += static_cast<std::uint64_t>(got);
    counted_(read_);
    setg(piece_.data(), piece_.data(), piece_.data() + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::streambuf& source_;
  const std::atomic<bool>& cancel_;
  std::function<void(std::uint64_t)> counted_;
  std::uint64_t read_ = 0;
  std::array<char, std::size_t{1} << 16> piece_{};
};

}  // namespace

DataFileJob::DataFileJob(std::ifstream file, std::string name, std::uint64_t size, std::function<void()> changed)
    : file_(std::move(file)),
      name_(std::move(name)),
      size_(size),
      thread_([this, changed = std::move(changed)] { run(changed); }) {}

DataFileJob::~DataFileJob() {
  cancel();
  wait();
}

void DataFileJob::retire(std::unique_ptr<DataFileJob> job) {
  if (!job) return;
  job->cancel();
  keepUntilExit(std::thread([job = std::move(job)]() mutable { job.reset(); }));
}

void DataFileJob::wait() {
  if (thread_.joinable()) thread_.join();
}

std::string DataFileJob::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void DataFileJob::run(const std::function<void()>& changed) {
  State end = State::Finished;
  try {
    // Told at each hundredth of the file, not at each piece: a window needs
    // no more to draw its bar.
    std::uint64_t toldHundredths = 0;
    CountingBuffer buffer(*file_.rdbuf(), cancel_, [&](std::uint64_t read) {
      read_.store(read, std::memory_order_relaxed);
      const std::uint64_t hundredths = size_ > 0 ? read * 100 / size_ : 100;
      if (hundredths == toldHundredths) return;
      toldHundredths = hundredths;
      if (changed) changed();
    });
    std::istream in(&buffer);
    participants_ = readObservedData(in, name_);
  } catch (const ReadCancelled&) {
    end = State::Cancelled;
  } catch (const std::exception& error) {
    std::lock_guard lock(mutex_);
    error_ = dynamic_cast<const ObservedDataError*>(&error) ? error.what() : errorBoxText(error.what());
    end = State::Failed;
  }
  if (cancel_.load(std::memory_order_relaxed)) {
    // Whatever the reading made of its stopped stream is no part of the file.
    end = State::Cancelled;
    participants_.clear();
    std::lock_guard lock(mutex_);
    error_.clear();
  }
  state_.store(end, std::memory_order_release);
  if (changed) changed();
}
