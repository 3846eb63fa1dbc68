// Throughput of the serial port's receive ring: text lines as the AT
// dialogue takes them, download frames, and bytes without any frame start
// in download mode (the cost must stay linear in the bytes received).

#include "upgrader/device/ComRing.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <zlib.h>

using zr::upgrader::ComRing;

namespace {

std::string Frame(std::uint32_t bodyLength) {
  std::string frame(18, '\0');
  frame[0] = static_cast<char>(0x96);
  frame[1] = static_cast<char>(0x82);
  frame[2] = 'w';
  frame[3] = static_cast<char>(0xC0);
  for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(6 + i)] = static_cast<char>(bodyLength >> (8 * i));
  const auto crc =
      static_cast<std::uint32_t>(::crc32(0L, reinterpret_cast<const unsigned char*>(frame.data()) + 1, 13));
  for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(14 + i)] = static_cast<char>(crc >> (8 * i));
  frame += std::string(bodyLength, 'b');
  frame += '\x83';
  return "\x96" + frame;
}

// Fills the ring with copies of `unit` (about half the ring per round),
// then takes everything out with `take`.
template <typename Take>
void RunRing(benchmark::State& state, const std::string& unit, Take take) {
  ComRing ring;
  std::string burst;
  while (burst.size() + unit.size() < ComRing::kSize / 2) burst += unit;
  std::vector<char> destination(ComRing::kSize);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    ring.Append(reinterpret_cast<const unsigned char*>(burst.data()), static_cast<int>(burst.size()));
    while (take(ring, destination.data()) > 0) {
    }
    bytes += static_cast<std::int64_t>(burst.size());
  }
  state.SetBytesProcessed(bytes);
}

void BM_ReadLine(benchmark::State& state) {
  const std::string line = std::string(static_cast<std::size_t>(state.range(0)), 'a') + "\r\n";
  RunRing(state, line, [](ComRing& ring, char* out) { return ring.ReadLine(out, '\n'); });
}
BENCHMARK(BM_ReadLine)->Arg(4)->Arg(64)->Arg(1024);

void BM_ReadFrame(benchmark::State& state) {
  const std::string frame = Frame(static_cast<std::uint32_t>(state.range(0)));
  RunRing(state, frame, [](ComRing& ring, char* out) { return ring.ReadFrame(reinterpret_cast<unsigned char*>(out)); });
}
BENCHMARK(BM_ReadFrame)->Arg(0)->Arg(111)->Arg(65536);

// Lines of text as a phone prints them, without any frame start.
std::string PrintableText(std::size_t size) {
  const std::string line = "+STATUS: 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
  std::string text;
  while (text.size() < size) text += line;
  text.resize(size);
  return text;
}

std::string RandomBytes(std::size_t size) {
  std::mt19937 random(2024);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Everything arrives before the engine gets to it: the ring takes what
// fits, the engine takes frames until none is complete, and so on until
// every byte has been handled.
void TakeAllAsFrames(benchmark::State& state, const std::string& bytes) {
  std::vector<unsigned char> destination(ComRing::kSize);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (auto _ : state) {
    ComRing ring;
    std::size_t fed = 0;
    bool stuck = false;
    while (fed < bytes.size() && !stuck) {
      const int added = ring.Append(data + fed, static_cast<int>(bytes.size() - fed));
      fed += static_cast<std::size_t>(added);
      int taken = 0;
      while ((taken = ring.ReadFrame(destination.data())) > 0) {
      }
      stuck = added == 0 && taken == 0;
    }
    if (stuck) {
      state.SkipWithError("the ring neither took nor handed out bytes");
      break;
    }
    benchmark::DoNotOptimize(ring.Unread());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_ReadFrameText(benchmark::State& state) {
  TakeAllAsFrames(state, PrintableText(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ReadFrameText)->Arg(30000)->Arg(240000)->Arg(300000)->Unit(benchmark::kMillisecond);

void BM_ReadFrameRandom(benchmark::State& state) {
  TakeAllAsFrames(state, RandomBytes(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ReadFrameRandom)->Arg(30000)->Arg(240000)->Arg(300000)->Unit(benchmark::kMillisecond);

}  // namespace
