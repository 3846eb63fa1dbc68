// Cost of reading .reg files: one key with very many values or subkeys
// (the cost must grow linearly: compare the 40,000 and 160,000 rows), and a
// large export opened key by key as the port search does (parsed once).

#include "platform/registry/RegFileParser.h"
#include "platform/registry/RegFileRegistry.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace zr::platform;

namespace {

constexpr char kHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";

std::string ManyValues(std::int64_t count) {
  std::string text = std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\SYSTEM\\Big]\r\n";
  for (std::int64_t i = 0; i < count; ++i)
    text += "\"Value" + std::to_string(i) + "\"=\"data " + std::to_string(i) + "\"\r\n";
  return text;
}

std::string ManySubkeys(std::int64_t count) {
  std::string text = kHeader;
  for (std::int64_t i = 0; i < count; ++i)
    text += "[HKEY_LOCAL_MACHINE\\SYSTEM\\Big\\Key" + std::to_string(i) + "]\r\n\"v\"=dword:00000001\r\n\r\n";
  return text;
}

void BM_ParseValuesOfOneKey(benchmark::State& state) {
  const std::string text = ManyValues(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ParseRegFile(text));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseValuesOfOneKey)->Arg(40'000)->Arg(160'000)->Unit(benchmark::kMillisecond);

void BM_ParseSubkeysOfOneKey(benchmark::State& state) {
  const std::string text = ManySubkeys(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ParseRegFile(text));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseSubkeysOfOneKey)->Arg(40'000)->Arg(160'000)->Unit(benchmark::kMillisecond);

// A machine's export of about 10 MB with the phone adapter among its
// devices, written once for all runs.
struct TempFile {
  std::string path;
  ~TempFile() { std::filesystem::remove(path); }
};

const std::string& LargeExport() {
  static const TempFile file{[] {
    const std::string path =
        std::filesystem::temp_directory_path() / ("zr-bench-" + std::to_string(::getpid()) + ".reg");
    std::string text =
        std::string(kHeader) +
        "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n\"\\\\Device\\\\VCP0\"=\"COM5\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\FTSER2K_DV_ZR_MAX\\Enum]\r\n"
        "\"0\"=\"FTDIBUS\\\\VID_0403+PID_6001+ZR0001A\\\\0000\"\r\n\"Count\"=dword:00000001\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+ZR0001A\\0000\\"
        "Device Parameters]\r\n\"PortName\"=\"COM5\"\r\n\r\n";
    for (int i = 0; text.size() < 10 * 1024 * 1024; ++i)
      text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor" + std::to_string(i % 97) + "\\Product" + std::to_string(i) +
              "]\r\n\"InstallPath\"=\"C:\\\\Program Files\\\\Vendor\\\\Product\"\r\n\"Version\"=dword:00010002\r\n"
              "\"Blob\"=hex:00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,ff,00,11,22,33,44,55,66,77,\\\r\n"
              "  88,99,aa,bb,cc,dd,ee,ff\r\n\r\n";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }()};
  return file.path;
}

// The keys one port search opens.
void SearchPorts(RegFileRegistry& registry) {
  RegistryKey key;
  benchmark::DoNotOptimize(registry.OpenKey(u"HARDWARE\\DEVICEMAP\\SERIALCOMM", key));
  benchmark::DoNotOptimize(registry.OpenKey(u"SYSTEM\\CurrentControlSet\\services\\FTSER2K_DV_ZR_MAX", key));
  for (int i = 0; i < 8; ++i)
    benchmark::DoNotOptimize(
        registry.OpenKey(u"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+ZR0001A\\0000", key));
}

// Settled export: after the first parse each opening only looks at the
// file's identity and times.
void BM_SearchPortsInLargeExport(benchmark::State& state) {
  const std::string& file = LargeExport();
  std::this_thread::sleep_for(kRegFileSettleTime + std::chrono::milliseconds(100));
  RegFileRegistry registry(file);
  for (auto _ : state) SearchPorts(registry);
  state.counters["parses"] = static_cast<double>(registry.ParseCount());
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(file)) / (1024 * 1024);
}
BENCHMARK(BM_SearchPortsInLargeExport)->Unit(benchmark::kMillisecond);

// An export changed a moment ago: each opening reads it and compares its
// bytes, still without parsing it again.
void BM_SearchPortsInFreshLargeExport(benchmark::State& state) {
  RegFileRegistry registry(LargeExport(), std::chrono::hours(24));
  for (auto _ : state) SearchPorts(registry);
  state.counters["parses"] = static_cast<double>(registry.ParseCount());
}
BENCHMARK(BM_SearchPortsInFreshLargeExport)->Unit(benchmark::kMillisecond);

}  // namespace
