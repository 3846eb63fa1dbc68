// zr-phonesim: plays a phone on a pseudo-terminal until interrupted.
//
//   zr-phonesim --dir DIR [--port COM7] [--baud 115200] [--pace BPS|host]
//               [--usb-latency MS] [--phone basic] [--registry FILE]
//               [--NAME VALUE ...]
//
// With --registry (default: $ZR_REGISTRY) the port is registered in that .reg
// file while it is present: as a modem for the legacy phone, as a port of
// the phone adapter's driver otherwise (--usb-serial names its instance).
//
// The port appears as DIR/NAME (run the tools with ZR_DEVICE_DIR=DIR).
// --baud 0 accepts every host speed; --pace host paces the line at the speed
// the host has set. --usb-latency models the phone adapter's FTDI chip: what
// the phone sends reaches the host in 62-byte packets, a shorter rest after
// MS milliseconds (16: the chip's default; 1: with the low-latency flag).
// Options not listed here go to the phone.

#include "tools/phonesim/PhoneRegistry.h"
#include "tools/phonesim/PtyTransport.h"
#include "tools/phonesim/RegistryPublisher.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: zr-phonesim --dir DIR [--port NAME] [--baud N] [--pace BPS|host] [--usb-latency MS] [--phone KIND]\n"
      "                   [--registry FILE] [--usb-serial TEXT] [--OPTION VALUE]...\n"
      "phones:\n");
  for (const auto& [name, kind] : zr::sim::PhoneRegistrar::All())
    std::fprintf(stderr, "  %-12s %s\n", name.c_str(), kind.summary.c_str());
  return 2;
}

bool ParseNumber(const std::string& text, std::uint32_t& value) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v > 0xFFFFFFFFul) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  zr::sim::TransportOptions options;
  if (const char* dir = std::getenv("ZR_DEVICE_DIR")) options.deviceDir = dir;
  options.phoneBaud = 115200;
  std::string phoneName = "basic";
  zr::sim::PhoneOptions phoneOptions;
  std::string registryFile;
  if (const char* file = std::getenv("ZR_REGISTRY")) registryFile = file;
  std::string usbSerial;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return Usage();
    if (arg.rfind("--", 0) != 0 || i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--dir")
      options.deviceDir = value;
    else if (arg == "--port")
      options.portName = value;
    else if (arg == "--phone")
      phoneName = value;
    else if (arg == "--registry")
      registryFile = value;
    else if (arg == "--usb-serial")
      usbSerial = value;
    else if (arg == "--baud") {
      if (!ParseNumber(value, options.phoneBaud)) return Usage();
    } else if (arg == "--usb-latency") {
      std::uint32_t ms = 0;
      if (!ParseNumber(value, ms) || ms > 255) return Usage();  // the chip's timer holds 1 to 255 ms
      options.usbLatency = std::chrono::milliseconds(ms);
    } else if (arg == "--pace") {
      if (value == "host")
        options.paceAtHostSpeed = true;
      else if (!ParseNumber(value, options.paceBitsPerSecond))
        return Usage();
    } else
      phoneOptions[arg.substr(2)] = value;
  }
  const auto& phones = zr::sim::PhoneRegistrar::All();
  const auto kind = phones.find(phoneName);
  if (options.deviceDir.empty() || kind == phones.end()) return Usage();

  // Signals are taken synchronously below; block them before any thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  zr::sim::PtyTransport transport(options);
  auto phone = kind->second.make(phoneOptions, transport);
  if (!phone) return 2;
  transport.SetBehaviour(phone.get());
  std::string error;
  if (!transport.Start(error)) {
    std::fprintf(stderr, "zr-phonesim: %s\n", error.c_str());
    return 1;
  }
  std::printf("zr-phonesim: %s on %s\n", phoneName.c_str(), transport.LinkPath().c_str());
  std::fflush(stdout);
  zr::sim::RegisteredPort registered;
  registered.kind = phoneName == "legacy" ? zr::sim::RegisteredAs::Modem : zr::sim::RegisteredAs::Adapter;
  registered.portName = options.portName;
  registered.usbSerial = usbSerial;
  zr::sim::RegistryPublisher publisher(registryFile, registered);
  bool published = false;
  // Follows the port's presence (it vanishes on a hang-up) until a signal.
  while (true) {
    if (!registryFile.empty() && transport.Present() != published) {
      published = !published;
      if (!(published ? publisher.Publish(error) : publisher.Withdraw(error)))
        std::fprintf(stderr, "zr-phonesim: %s\n", error.c_str());
    }
    const timespec poll{0, 100 * 1000 * 1000};
    if (sigtimedwait(&stopSignals, nullptr, &poll) > 0) break;
  }
  transport.Stop();
  if (!registryFile.empty() && !publisher.Forget(error)) std::fprintf(stderr, "zr-phonesim: %s\n", error.c_str());
  return 0;
}
