// Where a burst of log entries lands in a list of limited size: the same as
// adding them one at a time, emptying the list whenever it is full.
#include "modemlink/AtLogLimit.h"

#include <gtest/gtest.h>

namespace zr::test {
namespace {

using zr::modemlink::AtLogAppendPlan;
using zr::modemlink::PlanAtLogAppend;

// Adds the entries one by one, as the window would without batching, and
// tells whether and before which entry of the burst the list was last emptied.
AtLogAppendPlan OneByOne(std::size_t present, std::size_t incoming, std::size_t limit) {
  AtLogAppendPlan plan;
  std::size_t count = present;
  for (std::size_t i = 0; i < incoming; ++i) {
    if (count >= limit) {
      plan = {true, i};
      count = 0;
    }
    ++count;
  }
  return plan;
}

TEST(AtLogLimit, BurstLandsAsEntriesAddedOneByOne) {
  const struct {
    std::size_t present, incoming, limit;
    bool clear;
    std::size_t firstKept;
  } cases[] = {
      {0, 0, 5, false, 0}, {0, 5, 5, false, 0}, {0, 6, 5, true, 5},   {4, 1, 5, false, 0},
      {5, 1, 5, true, 0},  {4, 2, 5, true, 1},  {3, 13, 5, true, 12}, {3, 12, 5, true, 7},
      {7, 1, 5, true, 0},  {0, 1, 1, false, 0}, {0, 3, 1, true, 2},   {99999, 2, 100000, true, 1},
  };
  for (const auto& c : cases) {
    const auto plan = PlanAtLogAppend(c.present, c.incoming, c.limit);
    const auto reference = OneByOne(c.present, c.incoming, c.limit);
    EXPECT_EQ(plan.clearFirst, c.clear) << c.present << " + " << c.incoming << " of " << c.limit;
    EXPECT_EQ(plan.firstKept, c.firstKept) << c.present << " + " << c.incoming << " of " << c.limit;
    EXPECT_EQ(plan.clearFirst, reference.clearFirst);
    EXPECT_EQ(plan.firstKept, reference.firstKept);
  }
}

TEST(AtLogLimit, ListHoldsAHundredThousandEntries) {
  EXPECT_EQ(zr::modemlink::kMaxAtLogEntries, 100000u);
  EXPECT_FALSE(PlanAtLogAppend(0, 100000).clearFirst);
  EXPECT_TRUE(PlanAtLogAppend(100000, 1).clearFirst);
}

}  // namespace
}  // namespace zr::test
