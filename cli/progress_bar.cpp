/*
 * Keeps a text progress bar on one line of a stream by writing a carriage return before each
 * redraw. update() turns the counts into text through progressText() and compares it with shown_,
 * the text now on the line; finish() blanks as many columns as shown_ has and forgets it.
 */
#include "cli/progress_bar.h"

namespace {

constexpr std::uint64_t kBarWidth = 40;

// In long double, so that done * 100 cannot overflow.
long double fractionDone(std::uint64_t done, std::uint64_t total) {
  // A run of nothing counts as complete: total 0 gives a full bar and 100%.
  return total == 0 ? 1 : static_cast<long double>(done) / static_cast<long double>(total);
}

int percentDone(std::uint64_t done, std::uint64_t total) { return static_cast<int>(fractionDone(done, total) * 100); }

}  // namespace

std::string progressText(std::uint64_t done, std::uint64_t total, const std::string& label) {
  // For 1 of 3, 0.333 * 40 gives 13 '#' and 27 spaces, with 33%. done must not exceed total, as
  // kBarWidth - filled is unsigned.
  const auto filled = static_cast<std::uint64_t>(fractionDone(done, total) * kBarWidth);
  const int percent = percentDone(done, total);
  std::string text = "[";
  text.append(filled, '#');
  text.append(kBarWidth - filled, ' ');
  text += "] ";
  if (percent < 100) text += ' ';
  if (percent < 10) text += ' ';
  text += std::to_string(percent) + '%';
  if (!label.empty()) text += "  " + label;
  return text;
}

ProgressBar::ProgressBar(std::FILE* out, bool enabled, Clock::duration delay)
    : out_(out), enabled_(enabled), showFrom_(Clock::now() + delay) {}

void ProgressBar::update(std::uint64_t done, std::uint64_t total, const std::string& label) {
  if (!enabled_ || Clock::now() < showFrom_) return;
  std::string text = progressText(done, total, label);
  if (text == shown_) return;
  // A shorter text than the one shown is padded over it.
  const std::size_t width = text.size();
  if (width < shown_.size()) text.append(shown_.size() - width, ' ');
  std::fprintf(out_, "\r%s", text.c_str());
  std::fflush(out_);
  // Kept without the padding, so that the same text next time compares equal.
  text.resize(width);
  shown_ = std::move(text);
}

void ProgressBar::finish() {
  if (shown_.empty()) return;
  // The bar's own width in spaces: no terminal control sequences needed.
  const std::string blank(shown_.size(), ' ');
  shown_.clear();
  std::fprintf(out_, "\r%s\r", blank.c_str());
  std::fflush(out_);
}
