/*
 * Runs single reactions on hand-picked draws and checks the log lines, plotted points and carried
 * state against values worked out by hand. Each simulate call passes one script of draws, the
 * shared state and a fake view to SimulateReaction, which takes the parameter texts from the view
 * and writes its log and path back there. The series part of the state links the calls, so
 * consecutive calls in a test form one series unless the test overwrites it. The later tests
 * switch to the real generator, first for extreme parameters, then to hold the traced and quiet
 * batch runs to the window's results step by step.
 */
#include "model/simulation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_view.h"

namespace {

// The defaults: A 5, a1 1, a0 1, c1 0.5, c0 0.5 (rest exponent a0/c0 = 2), y0 5.
class Reactions : public ::testing::Test {
 protected:
  // In order: reaction number, carried inhibition, leftover work and the a1 that the leftover was
  // measured with. Reaction 1 with nothing carried is the start of a series.
  Reactions() { state.series = {1, 0, 0, 1}; }

  // Plays one reaction on exactly these draws. The two durations are cleared first because a
  // reaction logs them before it has set both: the first rest of a second reaction shows
  // WTerm=0.000. The reaction number moves on even when the result is false, but if
  // SimulateReaction throws, neither it nor drawsUsed is updated.
  bool simulate(std::vector<double> draws) {
    ScriptedUniform random(std::move(draws));
    state.run.WTerm = 0;
    state.run.DTerm = 0;
    const bool ok = SimulateReaction(state, view, random);
    drawsUsed = random.used();
    ++state.series.ReactionNumber;
    return ok;
  }

  // A reference into the view, so what it shows changes with the next simulate call.
  std::vector<FakeView::Point>& path() { return view.series[Series::InhibitionPath]; }

  SimulatorState state;
  FakeView view;
  std::size_t drawsUsed = 0;
};

// Expected lines and points worked out by hand from the step rules: a work draw
// U lasts -ln(U)/c1, a rest draw leaves U^2 of the inhibition.
TEST_F(Reactions, FirstAndSecondReactionFollowTheStepRules) {
  // Draws alternate work, rest, work and so on. The work steps last 1.386, 2.773 and 1.386,
  // together 5.545, which passes A = 5 on the third; one more draw is still used for the rest
  // after it.
  ASSERT_TRUE(simulate({0.5, 0.5, 0.25, 0.5, 0.5, 0.5}));
  EXPECT_EQ(view.log, (std::vector<std::string>{
                          "N=     1 K=     1 XValue=0.000 YValue=5.000",
                          "N=     2 K=     1 Y-Begin=5.000 Y-End=6.386 WTerm=1.386 DTerm=0.000 XValue=1.386 "
                          "YValue=6.386 asom=1.386",
                          "N=     2 K=     2 Y-Begin=6.386 Y-End=1.597 WTerm=1.386 DTerm=4.790 XValue=6.176 "
                          "YValue=1.597 asom=1.386",
                          "N=     3 K=     1 Y-Begin=1.597 Y-End=4.369 WTerm=2.773 DTerm=4.790 XValue=8.949 "
                          "YValue=4.369 asom=4.159",
                          "N=     3 K=     2 Y-Begin=4.369 Y-End=1.092 WTerm=2.773 DTerm=3.277 XValue=12.225 "
                          "YValue=1.092 asom=4.159",
                          // The last work step passes A: cut where the work equals A.
                          "N=     4 K=     1 Y-Begin=1.092 Y-End=1.933 WTerm=0.841 DTerm=3.277 XValue=13.067 "
                          "YValue=1.933 asom=5.545",
                          // The rest after it starts from the untruncated inhibition but
                          // plots the completion point again.
                          "N=     4 K=     2 Y-Begin=2.479 Y-End=0.620 WTerm=0.841 DTerm=1.859 XValue=13.067 "
                          "YValue=1.933 asom=5.545",
                      }));
  // One point per log line, to full precision, so that an error too small for the log's three
  // decimals still shows.
  const std::vector<FakeView::Point> expected{{0, 5},
                                              {1.3862943611198906, 6.386294361119891},
                                              {6.176015131959809, 1.5965735902799727},
                                              {8.94860385419959, 4.369162312519753},
                                              {12.225475588589404, 1.0922905781299383},
                                              {13.066592505229732, 1.9334074947702664},
                                              {13.066592505229732, 1.9334074947702664}};
  ASSERT_EQ(path().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(path()[i].x, expected[i].x, 1e-13) << i;
    EXPECT_NEAR(path()[i].y, expected[i].y, 1e-13) << i;
  }
  EXPECT_EQ(drawsUsed, 6u);
  // All of A plus the two rests that count: 5 + 4.790 + 3.277 = 13.067. The rest after completion
  // adds no time.
  EXPECT_NEAR(state.run.XValue, 13.066592505229732, 1e-13);
  EXPECT_NEAR(state.series.CarriedInhibition, 1.9334074947702664, 1e-13);
  // The work beyond A: 5.545 - 5 = 0.545.
  EXPECT_NEAR(state.series.LeftoverWork, 0.5451774444795623, 1e-13);
  EXPECT_EQ(view.repaints, 1);

  // The next reaction starts from the carried inhibition and the leftover work,
  // then rests before it works.
  ASSERT_TRUE(simulate({0.5, 0.1, 0.5}));
  // Only this reaction's lines remain in the log. The leftover raises the inhibition from 1.933 to
  // 2.479 without a draw, the rest keeps a quarter of that, and the draw 0.1 gives 4.605 of work,
  // cut to 4.455 because 0.545 was already done.
  EXPECT_EQ(view.log, (std::vector<std::string>{
                          "N=     1 K=     1 XValue=0.000 YValue=1.933",
                          "N=     1 K=     2 XValue=0.545 YValue=2.479",
                          "N=     3 K=     2 Y-Begin=2.479 Y-End=0.620 WTerm=0.000 DTerm=1.859 XValue=2.404 "
                          "YValue=0.620 asom=0.545",
                          "N=     3 K=     1 Y-Begin=0.620 Y-End=5.074 WTerm=4.455 DTerm=1.859 XValue=6.859 "
                          "YValue=5.074 asom=5.150",
                          "N=     3 K=     2 Y-Begin=5.225 Y-End=1.306 WTerm=4.455 DTerm=3.919 XValue=6.859 "
                          "YValue=5.074 asom=5.150",
                      }));
  EXPECT_EQ(path().size(), 5u);
  EXPECT_NEAR(state.run.XValue, 6.858938704437372, 1e-12);
  EXPECT_NEAR(state.series.LeftoverWork, 0.1503476304676532, 1e-13);
}

TEST_F(Reactions, SetsTheAxesAndPredictionsBeforeThePath) {
  ASSERT_TRUE(simulate({0.5, 0.5, 0.25, 0.5, 0.5, 0.5}));
  // Comparing the whole list fixes the order of the calls and also that each axis is set just
  // once.
  EXPECT_EQ(view.axisCalls, (std::vector<Axis>{Axis::Time, Axis::Inhibition, Axis::ReactionNumber, Axis::ReactionTime}));
  EXPECT_EQ(view.axes[Axis::Time], (FakeView::Range{0, 20}));
  EXPECT_EQ(view.axes[Axis::Inhibition], (FakeView::Range{0, std::nullopt}));
  EXPECT_EQ(view.axes[Axis::ReactionNumber], (FakeView::Range{0, 50}));
  EXPECT_EQ(view.axes[Axis::ReactionTime], (FakeView::Range{0, 20}));
  EXPECT_EQ(state.predictions.MeanRT, 10);
  EXPECT_NEAR(state.predictions.MeanPlusSD, 13.120, 5e-4);
}

// With 12 left over and A = 5, the reaction takes 5 of it: time 5, inhibition 1 + 5 = 6, and 7
// remain for the next reaction. No rest follows, hence the empty script.
TEST_F(Reactions, LeftoverBeyondACompletesTheReactionWithoutADraw) {
  state.series = {2, 1.0, 12.0, 1.0};
  ASSERT_TRUE(simulate({}));
  EXPECT_EQ(view.log, (std::vector<std::string>{"N=     1 K=     1 XValue=0.000 YValue=1.000",
                                                 "N=     1 K=     2 XValue=5.000 YValue=6.000"}));
  EXPECT_EQ(state.run.XValue, 5.0);
  EXPECT_EQ(state.series.CarriedInhibition, 6.0);
  EXPECT_EQ(state.series.LeftoverWork, 7.0);
  EXPECT_EQ(drawsUsed, 0u);
}

TEST_F(Reactions, WorkLandingExactlyOnACompletesAndUpdatesTheCarriedState) {
  // A leftover of exactly A, then a work step ending exactly on A.
  state.series = {2, 1.0, 5.0, 1.0};
  ASSERT_TRUE(simulate({}));
  EXPECT_EQ(state.run.XValue, 5.0);
  EXPECT_EQ(state.series.LeftoverWork, 0.0);
  EXPECT_EQ(state.series.CarriedInhibition, 6.0);

  const double oneStep = 2 * 0.69314718055994530942L;  // -ln(0.5) / c1, rounded as stored
  char text[64];
  // Seventeen significant digits bring a double back unchanged from text, so the A that is read
  // equals the work step to the last bit. Fewer digits could turn the exact landing into a near
  // miss.
  std::snprintf(text, sizeof text, "%.17g", oneStep);
  view.texts[Parameter::A] = text;
  // Being reaction 1, it must ignore the carried 99 and the leftover 3 and start from y0 = 5.
  state.series = {1, 99.0, 3.0, 1.0};
  ASSERT_TRUE(simulate({0.5, 0.5}));
  EXPECT_EQ(state.run.asom, state.parameters.A);
  EXPECT_EQ(state.series.LeftoverWork, 0.0);
  EXPECT_EQ(state.series.CarriedInhibition, 5.0 + oneStep);
  EXPECT_EQ(path()[1], (FakeView::Point{oneStep, 5.0 + oneStep}));
}

// The leftover 0.5 was measured with a1 = 1. With a1 = 2 it becomes 0.5 * 1 / 2 = 0.25 of work,
// which still raises the inhibition by 0.25 * 2 = 0.5, from 1 to 1.5.
TEST_F(Reactions, LeftoverIsRescaledToTheNewA1) {
  state.series = {2, 1.0, 0.5, 1.0};
  view.texts[Parameter::a1] = "2";
  ASSERT_TRUE(simulate({0.5, 0.01, 0.5}));
  // Halved leftover, same rise in inhibition.
  EXPECT_EQ(path()[1], (FakeView::Point{0.25, 1.5}));
  EXPECT_EQ(state.series.PreviousA1, 2.0);
}

TEST_F(Reactions, FirstReactionStartsAtY0WhateverWasCarried) {
  state.series = {1, 42.0, 0.75, 1.0};
  view.texts[Parameter::y0] = "0";
  // The draw 0.01 makes a work step of 9.21, longer than A, so the second work step is sure to
  // finish the reaction.
  ASSERT_TRUE(simulate({0.5, 0.01, 0.01, 0.5}));
  EXPECT_EQ(path()[0], (FakeView::Point{0, 0}));
  EXPECT_NEAR(path()[1].y, 1.3862943611198906, 1e-15) << "the first work step rises to a1 * WTerm";
}

TEST_F(Reactions, FailedCheckClearsTheLogAndPathAndChangesNothingElse) {
  ASSERT_TRUE(simulate({0.5, 0.5, 0.25, 0.5, 0.5, 0.5}));
  // Taken after a good reaction, so there is a log and a path to clear and nonzero values to
  // preserve. Fields are compared singly because simulate itself clears the durations and advances
  // the reaction number.
  const SimulatorState before = state;
  view.texts[Parameter::c0] = "-1";
  EXPECT_FALSE(simulate({}));
  EXPECT_TRUE(view.log.empty());
  EXPECT_TRUE(path().empty());
  EXPECT_EQ(state.run.XValue, before.run.XValue);
  EXPECT_EQ(state.series.LeftoverWork, before.series.LeftoverWork);
  EXPECT_EQ(state.predictions.MeanPlusSD, before.predictions.MeanPlusSD);
  EXPECT_EQ(view.messages, std::vector<std::string>{"C0 less then or equal to 0"});
}

TEST_F(Reactions, AFullLogEndsTheRunKeepingWhatWasDone) {
  view.logCapacity = 3;
  // The fourth line is refused, and the error passes out through simulate.
  EXPECT_THROW(simulate({0.5, 0.5, 0.25, 0.5, 0.5, 0.5}), std::runtime_error);
  EXPECT_EQ(view.log.size(), 3u);
  EXPECT_EQ(path().size(), 4u) << "the point of the refused line was plotted before it";
}

// A start inhibition of 1e300 and a rest exponent of 2e10: a rest leaves next
// to nothing, DTerm is about 1e290, and a0 * DTerm, subtracted from the
// inhibition, can overshoot it by a rounding error of some 1e284. Time must
// still only run forwards and the inhibition stay at 0 or above.
TEST(ExtremeRests, NeverLeaveTheInhibitionBelowZero) {
  for (std::uint64_t index = 0; index < 3; ++index) {
    SimulatorState state;
    state.series = {1, 0, 0, 1};
    FakeView view;
    view.texts[Parameter::y0] = "1e300";
    view.texts[Parameter::a0] = "1e10";
    Xoshiro256Uniform random(seriesSeed(1, index));
    // The reaction number advances with the loop, so reactions 2 and 3 start from what the one
    // before carried over.
    for (int reaction = 1; reaction <= 3; ++reaction, ++state.series.ReactionNumber) {
      state.run.WTerm = 0;
      state.run.DTerm = 0;
      ASSERT_TRUE(SimulateReaction(state, view, random));
      EXPECT_GE(state.run.XValue, 0) << "series " << index + 1 << " reaction " << reaction;
      EXPECT_GE(state.series.CarriedInhibition, 0);
      for (const LogLine& line : view.lines) {
        EXPECT_GE(line.YEnd, 0) << formatLogLine(line, ".");
        EXPECT_GE(line.DTerm, 0) << formatLogLine(line, ".");
      }
      const std::vector<FakeView::Point>& path = view.series[Series::InhibitionPath];
      // Equal times are allowed, since the rest after completion plots the same point twice.
      for (std::size_t i = 1; i < path.size(); ++i) EXPECT_GE(path[i].x, path[i - 1].x) << "point " << i;
    }
  }
}

// The batch paths against the window's: the same lines, points and reaction
// times for the same draws, and the bound on the lines of one reaction.
class RecordedSteps : public StepSink {
 public:
  // Formats each step at once with a point as decimal separator, so the lines can be compared as
  // text with the window's log.
  void step(const LogLine& line) override { lines.push_back(formatLogLine(line, ".")); }
  std::vector<std::string> lines;
};

// Two separate states with equally seeded generators advance in step, one through the window's
// path and one through the batch path. A single draw more or less on either side would make all
// that follows differ.
TEST(BatchReactions, TraceTheWindowsLogLinesAndStopPastTheirBound) {
  SimulatorState window;
  window.series = {1, 0, 0, 1};
  FakeView view;
  Xoshiro256Uniform windowRandom(99);
  ModelParameters parameters;
  ASSERT_TRUE(ReadParameters(parameters, view));
  SeriesState series{1, 0, 0, 1};
  RunState run;
  Xoshiro256Uniform random(99);
  for (int reaction = 1; reaction <= 4; ++reaction, ++window.series.ReactionNumber, ++series.ReactionNumber) {
    window.run.WTerm = window.run.DTerm = run.WTerm = run.DTerm = 0;
    ASSERT_TRUE(SimulateReaction(window, view, windowRandom));
    RecordedSteps steps;
    RunTracedReaction(parameters, series, run, random, steps);
    EXPECT_EQ(steps.lines, view.log) << "reaction " << reaction;
    EXPECT_EQ(run.XValue, window.run.XValue);
  }

  // One more reaction, bounded just below its number of lines, then at it.
  const SeriesState before = series;
  // Copies of the series and the generator allow the same reaction to be replayed under other
  // bounds.
  const Xoshiro256Uniform randomBefore = random;
  ASSERT_TRUE(SimulateReaction(window, view, windowRandom));
  // The window's run of this reaction tells how many lines it takes, the starting line included.
  const std::uint64_t lines = view.log.size();
  RecordedSteps steps;
  run.WTerm = run.DTerm = 0;
  try {
    RunTracedReaction(parameters, series, run, random, steps, lines - 1);
    FAIL() << "no error past the bound";
  } catch (const StepLimitError& error) {
    EXPECT_EQ(error.limit(), lines - 1);
    EXPECT_STREQ(error.what(), ("more than " + std::to_string(lines - 1) + " steps").c_str());
  }
  // The bound counts lines delivered: for a reaction of 7 lines, a bound of 6 lets 6 through and
  // throws instead of giving the seventh.
  EXPECT_EQ(steps.lines.size(), lines - 1);
  // The quiet run has no sink but must count the same steps: it throws at one below the number of
  // lines and completes at exactly that number.
  for (std::uint64_t bound : {lines - 1, lines}) {
    // The run before may have stopped midway with draws consumed, so each pass starts again from
    // the saved series and generator.
    series = before;
    random = randomBefore;
    run.WTerm = run.DTerm = 0;
    if (bound < lines) {
      EXPECT_THROW(RunQuietReaction(parameters, series, run, random, bound), StepLimitError);
    } else {
      RunQuietReaction(parameters, series, run, random, bound);
      EXPECT_EQ(run.XValue, window.run.XValue);
    }
  }
}

}  // namespace
