#ifndef RTSIM_TESTS_SEEDED_REACTION_H
#define RTSIM_TESTS_SEEDED_REACTION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/series_controller.h"
#include "fake_view.h"

/// The log of seeded reactions with the default parameters but A: the step
/// records the model hands over, and each one's text.
struct SeededReaction {
  std::vector<LogLine> records;
  std::vector<std::string> texts;

  /// The texts joined by line breaks.
  std::string joined() const {
    std::string out;
    for (const std::string& text : texts) out += (out.empty() ? "" : "\n") + text;
    return out;
  }
};

/// The last of `reactions` reactions of a series started with the seed.
inline SeededReaction seededReaction(const char* A, int reactions = 1, std::uint64_t seed = 20261214) {
  FakeView view;
  view.texts[Parameter::A] = A;
  Xoshiro256Uniform random;
  SeriesController controller(view, random);
  controller.FormCreate(seed);
  for (int i = 0; i < reactions; ++i) controller.ButtonBeginClick();
  // The view keeps the records of every reaction, and the text of the last.
  const auto last = view.lines.end() - std::ptrdiff_t(view.log.size());
  return {std::vector<LogLine>(last, view.lines.end()), view.log};
}

#endif
