// Cutting received text into lines: a long line that arrives a few bytes at
// a time (the cost must stay linear in its length, up to the channel's
// bound of 8,192 held characters), and short replies as the phone sends
// them. Measured (Release): an 8,000-character line byte by byte took
// 10.2 ms while every chunk searched the whole held text again, 56 us once
// the search resumes where it stopped; in 16-byte chunks 649 us and 19 us.

#include "modemlink/ModemLink.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

void Deliver(CModemLink& link, const std::string& text, std::size_t chunk) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size(); at += chunk)
    link.CollectRcvData(bytes + at, static_cast<std::uint32_t>(std::min(chunk, text.size() - at)));
}

// One line of range(0) characters in chunks of range(1) bytes, then its CR LF.
void BM_LongLineInChunks(benchmark::State& state) {
  CModemLink link(static_cast<IModemLinkNotify*>(nullptr));
  const std::string line = std::string(static_cast<std::size_t>(state.range(0)), 'A') + "\r\n";
  for (auto _ : state) Deliver(link, line, static_cast<std::size_t>(state.range(1)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_LongLineInChunks)->Args({1000, 1})->Args({8000, 1})->Args({8000, 16})->Args({8000, 4096});

void BM_RepliesInOneChunk(benchmark::State& state) {
  CModemLink link(static_cast<IModemLinkNotify*>(nullptr));
  std::string replies;
  for (int i = 0; i < 40; ++i) replies += "+CIND: 5,99,1,0,0,0,1,0,0\r\nOK\r\n";
  for (auto _ : state) Deliver(link, replies, replies.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * replies.size()));
}
BENCHMARK(BM_RepliesInOneChunk);

}  // namespace
