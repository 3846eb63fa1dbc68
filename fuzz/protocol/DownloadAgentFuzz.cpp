// The simulator's download agent fed arbitrary bytes in arbitrary pieces:
// it must neither crash nor grow without bound.

#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/phonesim/DownloadAgent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr::upgrader;
  zr::sim::DownloadAgent agent({}, {}, 4u << 20);
  // Start with a valid setup so writes and finishes get past the first check.
  agent.Receive(BuildSetupRequest(kSetupModeWholeImage, 200000));
  std::size_t at = 0;
  while (at < size) {
    const std::size_t piece = 1 + data[at] % 64;
    const std::size_t n = std::min(piece, size - at);
    agent.Receive(std::span(data + at, n));
    at += n;
  }
  return 0;
}
