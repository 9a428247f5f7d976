/*
 * Checks how readBatchParameters turns six texts into model numbers, into messages for broken
 * rules, or into an error when a number overflows. The failing cases start from a copy of the
 * default texts, replace some by Parameter index and compare the messages, their order included.
 */
#include "engine/batch_parameters.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Indexed by Parameter, so the order A, a1, a0, c1, c0, y0 must match its values.
const std::array<std::string, 6> kDefaults = {"5", "1", "1", "0.5", "0.5", "5"};

TEST(BatchParameters, DefaultsReadAsTheWindowReadsThem) {
  const ParameterReading reading = readBatchParameters(kDefaults);
  ASSERT_TRUE(reading.ok());
  const ModelParameters& p = reading.parameters;
  EXPECT_EQ(p.A, 5);
  EXPECT_EQ(p.a1, 1);
  EXPECT_EQ(p.a0, 1);
  EXPECT_EQ(p.c1, 0.5);
  EXPECT_EQ(p.c0, 0.5);
  EXPECT_EQ(p.y0, 5);
}

// The window's messages stay its own; the programs add what a rule asks.
TEST(BatchParameters, PlacedProblemsSayWhatTheRuleIs) {
  std::array<std::string, 6> texts = kDefaults;
  texts[static_cast<std::size_t>(Parameter::A)] = "abc";
  texts[static_cast<std::size_t>(Parameter::y0)] = "-1";
  const ParameterReading reading = readBatchParameters(texts);
  // The unreadable A counts as 0 and so breaks its rule as well: two bad texts, three messages.
  EXPECT_EQ(reading.messages, (std::vector<std::string>{"Ongeldige waarde: abc", "A less then or equal to 0",
                                                        "Y0 between 0 and M"}));
  const auto place = [](std::optional<Parameter> p) { return p ? std::to_string(static_cast<int>(*p)) : "-"; };
  // That second message about A is left out here, since it only follows from the first, and three
  // messages become two lines.
  EXPECT_EQ(placedProblems(reading, place),
            (std::vector<std::string>{"0: Ongeldige waarde: abc", "5: Y0 between 0 and M (y0 must be 0 or more)"}));
  EXPECT_EQ(explainedMessage(Parameter::c0, "C0 less then or equal to 0"),
            "C0 less then or equal to 0 (c0 must be above 0)");
  // A C1 message is not one of c0's, so it gets no explanation.
  EXPECT_EQ(explainedMessage(Parameter::c0, "C1 less then or equal to 0"), "C1 less then or equal to 0");
}

struct Case {
  const char* name;
  std::vector<std::pair<Parameter, std::string>> texts;
  std::vector<std::string> messages;
  std::string error;
  friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
};

class ParameterFailures : public ::testing::TestWithParam<Case> {};

TEST_P(ParameterFailures, GiveTheWindowsMessagesAndErrors) {
  std::array<std::string, 6> texts = kDefaults;
  for (const auto& [p, text] : GetParam().texts) texts[static_cast<std::size_t>(p)] = text;
  const ParameterReading reading = readBatchParameters(texts);
  // Either a message or an error makes ok() false; the row with 1e400 alone has no message at all.
  EXPECT_FALSE(reading.ok());
  EXPECT_EQ(reading.messages, GetParam().messages);
  EXPECT_EQ(reading.error, GetParam().error);
}

// Messages follow the parameters' order, not that of the row: y0 is set before A, yet A comes
// first. Overflow ends the reading, so in the last row A's message stays and c1 = -1 adds none.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterFailures,
    ::testing::Values(
        Case{"BrokenRule", {{Parameter::c1, "-1"}}, {"C1 less then or equal to 0"}, ""},
        Case{"EveryBrokenRuleInOrder",
             {{Parameter::y0, "-0.5"}, {Parameter::A, "0"}},
             {"A less then or equal to 0", "Y0 between 0 and M"},
             ""},
        // The rule then judges the value from before, 0 here, as the window does.
        Case{"NotANumber", {{Parameter::A, "abc"}}, {"Ongeldige waarde: abc", "A less then or equal to 0"}, ""},
        // 0 passes y0's rule, and the window would go on with its old y0.
        Case{"NotANumberWhereZeroPasses", {{Parameter::y0, "abc"}}, {"Ongeldige waarde: abc"}, ""},
        Case{"DecimalCommaIsNotAccepted",
             {{Parameter::c1, "0,5"}},
             {"Ongeldige waarde: 0,5", "C1 less then or equal to 0"},
             ""},
        Case{"BeyondTheDoubleRange", {{Parameter::A, "1e400"}}, {}, "Floating point overflow"},
        Case{"MessagesBeforeTheOverflowStay",
             {{Parameter::A, "-1"}, {Parameter::a1, "1e400"}, {Parameter::c1, "-1"}},
             {"A less then or equal to 0"},
             "Floating point overflow"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
