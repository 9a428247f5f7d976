/*
 * Checks the bar's text for given counts, and what ProgressBar writes to a stream over its
 * lifetime. The Terminal fixture hands the bar an in-memory stream in place of a real one. Bars
 * live in an inner block, since their destructor does the erasing that written() must see.
 */
#include "cli/progress_bar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(ProgressText, FillsTheBarInProportion) {
  EXPECT_EQ(progressText(0, 8), "[                                        ]   0%");
  EXPECT_EQ(progressText(1, 4), "[##########                              ]  25%");
  EXPECT_EQ(progressText(8, 8), "[########################################] 100%");
  // 100 * 2^62 would not fit in 64 bits.
  EXPECT_EQ(progressText(1ULL << 62, 1ULL << 63), "[####################                    ]  50%") << "no overflow";
}

// Captures what a bar writes.
class Terminal : public ::testing::Test {
 protected:
  Terminal() : out(open_memstream(&buffer, &size)) {}
  ~Terminal() override {
    // fclose may still update buffer, so free comes after it.
    std::fclose(out);
    std::free(buffer);
  }
  std::string written() {
    std::fflush(out);
    return std::string(buffer, size);
  }

  // Declared before out: members are initialised in this order, so the nulls are set before
  // open_memstream takes the addresses.
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out;
};

TEST_F(Terminal, BarIsDrawnWhenItsPercentChangesAndErasedAtTheEnd) {
  {
    ProgressBar bar(out, true, std::chrono::seconds(0));
    bar.update(1, 4);
    bar.update(1, 4);
    bar.update(2, 4);
  }
  std::string expected;
  for (const std::string& line :
       {progressText(1, 4), progressText(2, 4), std::string(progressText(0, 1).size(), ' ')}) {
    expected += '\r';
    expected += line;
  }
  expected += '\r';
  EXPECT_EQ(written(), expected);
}

TEST_F(Terminal, NothingIsWrittenBeforeTheDelayOrWhenNotATerminal) {
  {
    ProgressBar early(out, true, std::chrono::hours(1));
    early.update(1, 2);
    ProgressBar notTerminal(out, false, std::chrono::seconds(0));
    notTerminal.update(1, 2);
  }
  EXPECT_EQ(written(), "");
}

}  // namespace
