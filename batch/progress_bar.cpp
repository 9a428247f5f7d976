/*
 * Draws a one-line progress bar that overwrites itself by carriage return. update() stays silent
 * until the delay has passed and then redraws just when the whole percentage changes. finish()
 * blanks the line and sets the shown percentage to -1, the mark for no bar on screen.
 */
#include "batch/progress_bar.h"

namespace {

constexpr std::uint64_t kBarWidth = 40;

// In long double, so that done * 100 cannot overflow.
long double fractionDone(std::uint64_t done, std::uint64_t total) {
  // A total of zero counts as finished, which also avoids dividing by zero.
  return total == 0 ? 1 : static_cast<long double>(done) / static_cast<long double>(total);
}

int percentDone(std::uint64_t done, std::uint64_t total) { return static_cast<int>(fractionDone(done, total) * 100); }

}  // namespace

std::string progressText(std::uint64_t done, std::uint64_t total) {
  // Both conversions truncate: 1 of 3 fills 13 of the 40 cells and shows 33%.
  const auto filled = static_cast<std::uint64_t>(fractionDone(done, total) * kBarWidth);
  const int percent = percentDone(done, total);
  std::string text = "[";
  text.append(filled, '#');
  text.append(kBarWidth - filled, ' ');
  text += "] ";
  // Pads the number to three places, so that a new text fully covers the last one.
  if (percent < 100) text += ' ';
  if (percent < 10) text += ' ';
  text += std::to_string(percent) + '%';
  return text;
}

ProgressBar::ProgressBar(std::FILE* out, bool enabled, Clock::duration delay)
    : out_(out), enabled_(enabled), showFrom_(Clock::now() + delay) {}

void ProgressBar::update(std::uint64_t done, std::uint64_t total) {
  if (!enabled_ || Clock::now() < showFrom_) return;
  const int percent = percentDone(done, total);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  std::fprintf(out_, "\r%s", progressText(done, total).c_str());
  std::fflush(out_);
}

void ProgressBar::finish() {
  if (shownPercent_ < 0) return;
  shownPercent_ = -1;
  // The bar's own width in spaces: no terminal control sequences needed.
  const std::string blank(progressText(0, 1).size(), ' ');
  std::fprintf(out_, "\r%s\r", blank.c_str());
  std::fflush(out_);
}
