#pragma once
// How a burst of new log entries lands in a list that holds at most
// kMaxAtLogEntries: whenever the list is full, it is emptied before the next
// entry goes in. Applying a whole burst at once gives the same list as adding
// its entries one by one, at the cost of one clear and one insertion.

#include <cstddef>

namespace zr::modemlink {

inline constexpr std::size_t kMaxAtLogEntries = 100000;

struct AtLogAppendPlan {
  bool clearFirst = false;    // empty the list before inserting
  std::size_t firstKept = 0;  // the entries of the burst from here on stay
};

// `present`: entries in the list; `incoming`: entries of the burst.
constexpr AtLogAppendPlan PlanAtLogAppend(std::size_t present, std::size_t incoming,
                                          std::size_t limit = kMaxAtLogEntries) {
  // Index of the burst entry that meets the first full list.
  const std::size_t firstClear = present >= limit ? 0 : limit - present;
  if (incoming <= firstClear) return {false, 0};
  // After that, every `limit` entries fill it again; the last clear decides.
  const std::size_t lastClear = firstClear + (incoming - 1 - firstClear) / limit * limit;
  return {true, lastClear};
}

}  // namespace zr::modemlink
