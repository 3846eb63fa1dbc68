#pragma once
// Polls a condition that other threads make true, with a generous limit so
// that a loaded machine does not fail the test.

#include <chrono>
#include <functional>
#include <thread>

namespace zr::testing {

inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace zr::testing
