// A fixed corpus of batch runs whose CSV output must never change by one byte:
// the fast step terms have to give exactly the results of the model's
// extended-precision formulas. The checksums were taken from the program
// before any shortcut existed, run as it is run here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>

namespace {

struct CorpusSet {
  const char* name;
  std::uint64_t seed;
  std::map<std::string, std::string> options;  // parameter options beside the defaults
  std::uint64_t checksum;                      // FNV-1a (64 bits) of the whole CSV output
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
  std::string command = std::string(RTSIM_BATCH_PATH) +
                        " --series 10000 --reactions 10 --threads 2 --format csv --seed " +
                        std::to_string(GetParam().seed);
  for (const auto& [option, value] : GetParam().options) command += " --" + option + " " + value;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string csv;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) csv.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(fnv1a(csv), GetParam().checksum);
}

// Whole, fractional, tiny and huge rest exponents a0/c0, huge and tiny values,
// reactions completed by their leftover work. No set lets rounding make the
// inhibition negative (a0 is a power of two, or the seed avoids it).
INSTANTIATE_TEST_SUITE_P(
    Sets, BatchCorpus,
    ::testing::Values(
        CorpusSet{"Defaults", 1001, {}, 0x7f750a3291a42a25ULL},
        CorpusSet{"C0Is0_3", 1002, {{"c0", "0.3"}}, 0x1f5eb62ac6d6265aULL},
        CorpusSet{"A0Is1_5", 2001, {{"a0", "1.5"}}, 0xb88ff409f0228700ULL},
        CorpusSet{"C0Is0_7", 1004, {{"c0", "0.7"}}, 0x3da878ece61d819cULL},
        CorpusSet{"ExponentOne", 1005, {{"A", "2"}, {"a1", "2"}, {"c1", "1"}, {"c0", "1"}, {"y0", "0"}},
                  0x4aff2f3b8d9800a7ULL},
        CorpusSet{"TinyExponent", 1006, {{"A", "1"}, {"c0", "1000"}}, 0xfc26f164e0a604edULL},
        CorpusSet{"ExponentFourHugeValues", 1007, {{"a0", "2"}, {"c0", "0.5"}, {"a1", "1e150"}, {"y0", "1e200"}},
                  0xefba26d45a33aa79ULL},
        CorpusSet{"NearlyThreeTinyValues",
                  1008,
                  {{"a0", "1e-200"}, {"c0", "3.3333e-201"}, {"a1", "1e-200"}, {"y0", "1e-310"}},
                  0x41d905c4d46f0eecULL},
        CorpusSet{"HalfLeftoverCompletes",
                  1009,
                  {{"A", "0.3"}, {"a1", "3"}, {"a0", "0.5"}, {"c1", "2"}, {"c0", "1"}, {"y0", "0"}},
                  0xe11a1afb6ed88351ULL},
        CorpusSet{"Exponent1e4", 1010, {{"c0", "1e-4"}, {"c1", "3"}}, 0x929a3f06845328afULL},
        CorpusSet{"Exponent1e300", 1011, {{"c0", "1e-300"}, {"A", "7"}, {"y0", "0.5"}}, 0xdacdb16208901282ULL},
        CorpusSet{"NearlyTwoFromBelow", 1012, {{"c0", "0.50001"}, {"a1", "0.25"}}, 0x09ae20443aca2726ULL}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
