#ifndef RTSIM_TESTS_FILE_SIZE_LIMIT_H
#define RTSIM_TESTS_FILE_SIZE_LIMIT_H

#include <sys/resource.h>

#include <csignal>

// While it lives, no file of the process may grow past `bytes`: like a disk
// that fills up, and unlike file permissions it holds for root too. A write
// beyond the limit fails with "File too large" instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    if (getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
    rlimit small = old_;
    small.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    if (active_) setrlimit(RLIMIT_FSIZE, &old_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit is in force.
  bool active() const { return active_; }

 private:
  rlimit old_{};
  bool active_ = false;
};

#endif
