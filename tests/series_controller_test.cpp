/*
 * Drives SeriesController as the window would, calling its button and edit handlers, and checks
 * the plots, log, messages and state that result. FakeView supplies the parameter texts and
 * records what the controller shows. The fixture creates the form with a fixed seed, after which
 * ButtonBeginClick runs one reaction and BitBtn1Click starts a new series. Several tests press
 * Start more than once, as the next reaction builds on what the last left behind.
 */
#include "app/series_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_view.h"
#include "model/error_boundary.h"

namespace {

class Controller : public ::testing::Test {
 protected:
  Controller() { controller.FormCreate(7); }

  const std::vector<FakeView::Point>& points(Series s) { return view.series[s]; }
  std::vector<double> xs(Series s) {
    std::vector<double> out;
    for (const auto& p : view.series[s]) out.push_back(p.x);
    return out;
  }

  FakeView view;
  Xoshiro256Uniform random;
  // Declared last, so view and random exist before the controller is built from them and outlive
  // it.
  SeriesController controller{view, random};
};

TEST_F(Controller, FormCreateTakesA1FromItsBoxAndStartsASeries) {
  EXPECT_EQ(controller.state().series.ReactionNumber, 1);
  EXPECT_EQ(controller.state().series.PreviousA1, 1.0);
  EXPECT_EQ(controller.state().parameters.a1, 1.0);
  // A is still 0: its box is not read until Start.
  EXPECT_EQ(controller.state().parameters.A, 0.0);
}

TEST_F(Controller, ThreeStartsRecordThreeReactionsWithTheirPredictions) {
  for (int i = 0; i < 3; ++i) controller.ButtonBeginClick();
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(xs(Series::ReactionTimes), (std::vector<double>{1, 2, 3}));
  const double expected[] = {11.622, 10.306, 10.058};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(points(Series::Mean)[i].x, i + 1);
    EXPECT_NEAR(points(Series::Mean)[i].y, expected[i], 5e-4);
    EXPECT_NEAR(points(Series::MeanPlusSD)[i].y, 13.120, 5e-4);
  }
  // The marker shows only the last reaction time, on the time axis.
  ASSERT_EQ(points(Series::Marker).size(), 1u);
  EXPECT_EQ(points(Series::Marker)[0], (FakeView::Point{controller.state().run.XValue, 0}));
  EXPECT_EQ(points(Series::ReactionTimes)[2].y, controller.state().run.XValue);
  EXPECT_EQ(view.log.front().substr(0, 17), "N=     1 K=     1");
  // ReactionNumber is the number of the next reaction, so it is 4 after three.
  EXPECT_EQ(controller.state().series.ReactionNumber, 4);
}

TEST_F(Controller, NewSeriesEmptiesTheSeriesPlotAndStartsAtY0) {
  controller.ButtonBeginClick();
  controller.ButtonBeginClick();
  controller.BitBtn1Click();
  EXPECT_TRUE(points(Series::ReactionTimes).empty());
  EXPECT_TRUE(points(Series::Mean).empty());
  EXPECT_TRUE(points(Series::MeanPlusSD).empty());
  EXPECT_EQ(points(Series::InhibitionPath).size() > 0, true) << "the last path stays until the next Start";
  controller.ButtonBeginClick();
  EXPECT_EQ(xs(Series::ReactionTimes), std::vector<double>{1});
  // A new series' path begins at time 0 and at the height y0, here 5.
  EXPECT_EQ(points(Series::InhibitionPath)[0], (FakeView::Point{0, 5}));
}

TEST_F(Controller, FailedCheckStopsTheStart) {
  controller.ButtonBeginClick();
  view.texts[Parameter::A] = "0";
  controller.ButtonBeginClick();
  EXPECT_EQ(view.messages, std::vector<std::string>{"A less then or equal to 0"});
  EXPECT_EQ(view.focus, Parameter::A);
  EXPECT_EQ(points(Series::ReactionTimes).size(), 1u);
  // Marker, path and log of the previous reaction are gone although the check failed, but its
  // point in the series and the number 2 stay.
  EXPECT_TRUE(points(Series::Marker).empty());
  EXPECT_TRUE(points(Series::InhibitionPath).empty());
  EXPECT_TRUE(view.log.empty());
  EXPECT_EQ(controller.state().series.ReactionNumber, 2);
}

TEST_F(Controller, LeftoverIsScaledFromTheA1ThatProducedItEvenAfterABadA1) {
  controller.ButtonBeginClick();
  const double carried = controller.state().series.CarriedInhibition;
  const double leftover = controller.state().series.LeftoverWork;
  // A rejected a1 is stored, then the user types 2: deleting and typing fire two edits.
  view.texts[Parameter::a1] = "-1";
  // This Start stores -1 before refusing it, so the current a1 no longer tells which rate produced
  // the leftover.
  controller.ButtonBeginClick();
  view.texts[Parameter::a1] = "";
  controller.EditA1Change();
  view.texts[Parameter::a1] = "2";
  controller.EditA1Change();
  controller.ButtonBeginClick();
  ASSERT_TRUE(view.errors.empty());
  const auto& path = points(Series::InhibitionPath);
  // At a1 = 2 the leftover takes leftover / 2 of time, and 2 * (leftover / 2) adds the same
  // inhibition as before.
  EXPECT_EQ(path[1].x, leftover / 2);
  EXPECT_NEAR(path[1].y - path[0].y, leftover, 1e-12) << "the leftover adds the same inhibition";
  EXPECT_EQ(path[0].y, carried);
}

TEST_F(Controller, ErrorsEndAHandlerAtTheBoundaryKeepingWhatWasDone) {
  controller.ButtonBeginClick();
  view.texts[Parameter::a1] = "1e300";
  view.texts[Parameter::a0] = "1e-300";
  // Both texts convert to a double; the overflow comes from the arithmetic after the reading.
  controller.ButtonBeginClick();
  EXPECT_EQ(view.errors, std::vector<std::string>{"Floating point overflow."});
  EXPECT_TRUE(view.log.empty()) << "the log was cleared before the error";
  EXPECT_TRUE(points(Series::Marker).empty());
  EXPECT_EQ(points(Series::ReactionTimes).size(), 1u);
  EXPECT_EQ(controller.state().series.ReactionNumber, 2);

  view.setDefaults();
  // Here the conversion itself overflows, so y0 keeps its earlier 5.
  view.texts[Parameter::y0] = "1e400";
  controller.ButtonBeginClick();
  EXPECT_EQ(view.errors.back(), "Floating point overflow.");
  EXPECT_EQ(controller.state().parameters.y0, 5.0);

  view.setDefaults();
  // With room for two lines the log fails partway, before the reaction is counted.
  view.logCapacity = 2;
  controller.ButtonBeginClick();
  EXPECT_EQ(view.errors.back(), "RichEdit line insertion error.");
  EXPECT_EQ(view.log.size(), 2u);
  EXPECT_EQ(controller.state().series.ReactionNumber, 2);

  view.logCapacity.reset();
  controller.ButtonBeginClick();
  EXPECT_EQ(controller.state().series.ReactionNumber, 3) << "the next press works again";
}

// The last character is compared with '.', 0x2E: '/' is 0x2F and gets a period, '!' is 0x21 and
// does not. An empty message stays empty.
TEST(ErrorBoxText, AppendsAPeriodOnlyAfterACharacterSortingAfterIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"Floating point overflow", "Floating point overflow."},
      {"Axis Minimum Value must be <= Maximum", "Axis Minimum Value must be <= Maximum."},
      {"Ends with a period.", "Ends with a period."},
      {"Ends with a bang!", "Ends with a bang!"},
      {"Ends with a space ", "Ends with a space "},
      {"Ends with 7", "Ends with 7."},
      {"Ends with /", "Ends with /."},
      {"", ""},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(errorBoxText(message), shown) << message;
}

}  // namespace
