#ifndef RTSIM_CLI_PROGRESS_BAR_H
#define RTSIM_CLI_PROGRESS_BAR_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

/// The progress of a long run on one terminal line: drawn once the run has
/// lasted `delay`, redrawn when its percentage changes, erased by finish().
class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;

  /// When `enabled` is false (the stream is not a terminal) nothing is ever
  /// written. The delay counts from construction.
  ProgressBar(std::FILE* out, bool enabled, Clock::duration delay = std::chrono::seconds(1));
  ~ProgressBar() { finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  /// `label` follows the bar ("set 2/5  series 300/1000").
  void update(std::uint64_t done, std::uint64_t total, const std::string& label = {});
  /// Erases the bar, if drawn, leaving the cursor at the start of its line.
  void finish();

 private:
  std::FILE* out_;
  bool enabled_;
  Clock::time_point showFrom_;
  std::string shown_;
};

/// The text of the bar, without line control: "[#####               ]  25%",
/// then two spaces and the label, if any.
std::string progressText(std::uint64_t done, std::uint64_t total, const std::string& label = {});

#endif
