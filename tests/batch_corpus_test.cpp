// A fixed corpus of batch runs whose CSV output must never change by one byte:
// the fast step terms have to give exactly the results of the model's
// extended-precision formulas. The checksums were taken from the program
// before any shortcut existed (rtsim-batch --series 10000 --reactions 10
// --format csv --seed S with the options below).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "batch/batch_output.h"
#include "batch/batch_parameters.h"
#include "batch/batch_run.h"

namespace {

struct CorpusSet {
  const char* name;
  std::uint64_t seed;
  std::map<Parameter, std::string> texts;  // changes from the defaults
  std::uint64_t checksum;                  // FNV-1a (64 bits) of the whole CSV output
  friend std::ostream& operator<<(std::ostream& out, const CorpusSet& c) { return out << c.name; }
};

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

class BatchCorpus : public ::testing::TestWithParam<CorpusSet> {};

TEST_P(BatchCorpus, CsvOutputIsTheSameAsBeforeTheShortcuts) {
  constexpr std::uint64_t kSeries = 10000;
  constexpr std::int32_t kReactions = 10;
  std::array<std::string, 6> texts = {"5", "1", "1", "0.5", "0.5", "5"};
  for (const auto& [p, text] : GetParam().texts) texts[static_cast<std::size_t>(p)] = text;
  const ParameterReading reading = readBatchParameters(texts);
  ASSERT_TRUE(reading.ok());

  std::vector<double> times(kSeries * kReactions);
  Xoshiro256Uniform random;
  for (std::uint64_t s = 0; s < kSeries; ++s) {
    simulateSeries(reading.parameters, GetParam().seed, s, std::span(times).subspan(s * kReactions, kReactions), random);
  }
  std::string csv(csvHeader());
  appendCsvLines(SeriesChunk{0, kSeries, kReactions, times}, csv);
  EXPECT_EQ(fnv1a(csv), GetParam().checksum);
}

using P = Parameter;

// Whole, fractional, tiny and huge rest exponents a0/c0, huge and tiny values,
// reactions completed by their leftover work. No set lets rounding make the
// inhibition negative (a0 is a power of two, or the seed avoids it).
INSTANTIATE_TEST_SUITE_P(
    Sets, BatchCorpus,
    ::testing::Values(
        CorpusSet{"Defaults", 1001, {}, 0x7f750a3291a42a25ULL},
        CorpusSet{"C0Is0_3", 1002, {{P::c0, "0.3"}}, 0x1f5eb62ac6d6265aULL},
        CorpusSet{"A0Is1_5", 2001, {{P::a0, "1.5"}}, 0xb88ff409f0228700ULL},
        CorpusSet{"C0Is0_7", 1004, {{P::c0, "0.7"}}, 0x3da878ece61d819cULL},
        CorpusSet{"ExponentOne", 1005, {{P::A, "2"}, {P::a1, "2"}, {P::c1, "1"}, {P::c0, "1"}, {P::y0, "0"}},
                  0x4aff2f3b8d9800a7ULL},
        CorpusSet{"TinyExponent", 1006, {{P::A, "1"}, {P::c0, "1000"}}, 0xfc26f164e0a604edULL},
        CorpusSet{"ExponentFourHugeValues", 1007, {{P::a0, "2"}, {P::c0, "0.5"}, {P::a1, "1e150"}, {P::y0, "1e200"}},
                  0xefba26d45a33aa79ULL},
        CorpusSet{"NearlyThreeTinyValues",
                  1008,
                  {{P::a0, "1e-200"}, {P::c0, "3.3333e-201"}, {P::a1, "1e-200"}, {P::y0, "1e-310"}},
                  0x41d905c4d46f0eecULL},
        CorpusSet{"HalfLeftoverCompletes",
                  1009,
                  {{P::A, "0.3"}, {P::a1, "3"}, {P::a0, "0.5"}, {P::c1, "2"}, {P::c0, "1"}, {P::y0, "0"}},
                  0xe11a1afb6ed88351ULL},
        CorpusSet{"Exponent1e4", 1010, {{P::c0, "1e-4"}, {P::c1, "3"}}, 0x929a3f06845328afULL},
        CorpusSet{"Exponent1e300", 1011, {{P::c0, "1e-300"}, {P::A, "7"}, {P::y0, "0.5"}}, 0xdacdb16208901282ULL},
        CorpusSet{"NearlyTwoFromBelow", 1012, {{P::c0, "0.50001"}, {P::a1, "0.25"}}, 0x09ae20443aca2726ULL}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
