// zrtool ports: the serial ports on which the upgrader would look for a
// ZR-MAX phone, and the legacy ZR phones among the modems.
#include "Command.h"
#include "JsonText.h"

#include "platform/codepage/CodePage.h"
#include "platform/messages/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialDevice.h"
#include "upgrader/device/HeadlessLegacyHost.h"
#include "upgrader/device/LegacyPhones.h"
#include "upgrader/device/PortDiscovery.h"

#include <cstdio>
#include <string>

namespace zr::tool {
namespace {

using platform::Utf16ToUtf8;

// Searches the registry for candidate serial ports, counts the legacy phones unless told not to,
// and prints both as text or as one JSON object. The searching is done before the printing, and
// problems and log lines go to stderr, so stdout holds just the result. The legacy search reports
// to a PortsLegacyHost, from which Run then reads the count, the port and any lost connection.
class StderrLog final : public upgrader::ILogSink {
 public:
  explicit StderrLog(bool enabled) : enabled_(enabled) {}
  void Log(const upgrader::LogLine& line) override {
    // Written as it stands: fputs adds no line break.
    if (enabled_) std::fputs(line.text.c_str(), stderr);
  }

 private:
  bool enabled_;
};

// Reports a refused port once: the upgrader would show the box and end.
class PortsLegacyHost final : public upgrader::HeadlessLegacyHost {
 public:
  void ConnectionLost() override {
    // Tested before the base class call, so that it sees connectionLost as earlier reports left
    // it.
    if (!connectionLost)
      std::fprintf(stderr, "zrtool ports: %s\n", Utf16ToUtf8(upgrader::kCheckConnectionText).c_str());
    HeadlessLegacyHost::ConnectionLost();
  }
};

int Run(const std::vector<std::string>& args) {
  bool json = false;
  bool log = false;
  bool legacy = true;
  for (const auto& a : args) {
    if (a == "--json") {
      json = true;
    } else if (a == "--log") {
      log = true;
    } else if (a == "--no-legacy") {
      legacy = false;
    } else {
      std::fprintf(stderr, "zrtool ports: unknown argument '%s'\n", a.c_str());
      return kExitUsage;
    }
  }

  auto registry = platform::OpenLocalMachineRegistry();
  StderrLog sink(log);
  const auto ports = upgrader::SearchPorts(*registry, sink);
  // Read after the search, so that problems met during it are included.
  const auto problems = registry->Problems();
  for (const auto& p : problems) std::fprintf(stderr, "zrtool ports: %s\n", p.c_str());

  // Made even with --no-legacy, because the exit code is taken from it in either case.
  PortsLegacyHost host;
  if (legacy) {
    upgrader::LegacyPhones finder(*registry, host, platform::DefaultSerialOpener(), msg::SystemClock());
    (void)finder.CountLegacyPhones();  // the count and every failure reach the host
  }

  if (json) {
    // Built by appending: literal + string trips GCC 12's bogus -Wrestrict in
    // optimised builds (GCC bug 105329).
    std::string out = "{\"ports\":[";
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const auto device = platform::ResolveDevicePath(platform::DevicePathOfPort(ports[i].port_name));
      // A comma goes before each element but the first, so an empty list gives "[]" and no comma
      // trails.
      if (i) out += ',';
      out += "{\"name\":";
      out += JsonString(Utf16ToUtf8(ports[i].port_name));
      out += ",\"device\":";
      out += JsonString(device);
      out += '}';
    }
    out += "],\"legacy_phones\":";
    if (legacy) {
      out += "{\"count\":" + std::to_string(host.count) + ",\"port\":" + JsonString(Utf16ToUtf8(host.portPath)) + "}";
    } else {
      // With null a reader can tell a search that was skipped from one that found nothing, which
      // gives a count of 0.
      out += "null";
    }
    out += ",\"problems\":[";
    for (std::size_t i = 0; i < problems.size(); ++i) {
      if (i) out += ',';
      out += JsonString(problems[i]);
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
  } else {
    std::printf("candidate ports: %zu\n", ports.size());
    for (const auto& p : ports)
      std::printf("  %s  (%s)\n", Utf16ToUtf8(p.port_name).c_str(),
                  platform::ResolveDevicePath(platform::DevicePathOfPort(p.port_name)).c_str());
    if (legacy) {
      std::printf("legacy phones: %d\n", host.count);
      if (host.count > 0) std::printf("  %s\n", Utf16ToUtf8(host.portPath).c_str());
    }
  }
  // Finding no port or phone is still a success; a refused port makes the command fail, after the
  // results are printed.
  return host.connectionLost > 0 ? kExitFailed : kExitOk;
}

CommandRegistrar reg({"ports", "[--json] [--log] [--no-legacy]",
                      "list the serial ports of the phone adapter and the legacy phones found "
                      "(registry: ZR_REGISTRY file, else this machine's sysfs)",
                      &Run});

}  // namespace
}  // namespace zr::tool
