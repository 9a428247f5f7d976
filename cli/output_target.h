#ifndef RTSIM_CLI_OUTPUT_TARGET_H
#define RTSIM_CLI_OUTPUT_TARGET_H

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

/// The output file cannot be opened for writing; what() names it and says why.
class OutputRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Where the output goes: standard output, or a file that is replaced whole
/// only by commit(), so that a failed run leaves any file of that name as it
/// was and no new one.
class OutputTarget {
 public:
  /// Standard output when `path` is none. A file is opened at once, so that
  /// a path that cannot be written is known before any work: throws
  /// OutputRefused "cannot write PATH: reason".
  explicit OutputTarget(const std::optional<std::string>& path);
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  /// Writes `text` whole; throws std::runtime_error with the reason when it
  /// cannot.
  void commit(const std::string& text);

 private:
  struct File;
  std::unique_ptr<File> file_;
};

#endif
