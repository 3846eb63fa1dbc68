/*
 * Finds legacy phones by walking the modem slots of the registry, filtering them by driver
 * description and sending two AT commands to each port that remains. LegacyModemOfSlot turns a
 * slot into a device path, ProbeDevicePath opens and questions it, and WalkModems counts the
 * answers. The count and the port path live in the host, so the result of CountLegacyPhones can
 * still serve OpenLegacyPhone when a later walk finds nothing. A probe closes its port in every
 * case, which is why OpenLegacyPhone opens the chosen path anew.
 */
#include "upgrader/device/LegacyPhones.h"

#include "platform/serial/PortOpenProblem.h"
#include "upgrader/device/Com.h"

#include "platform/registry/DeviceKeys.h"
#include "upgrader/device/PortDiscovery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace zr::upgrader {

using namespace std::chrono_literals;
using platform::kErrorSuccess;

namespace {

constexpr std::string_view kProbeFirstCommand = "AT+CEXT=1\r";
constexpr std::string_view kProbeSecondCommand = "AT+GGMM\r";
constexpr int kProbeAttempts = 3;
constexpr std::size_t kReadChunk = 64;
// A device that never stops talking must not keep the probe reading forever.
constexpr int kMaxReadChunks = 1024;

// Slot 7 becomes subkey "0007" and slot 42 "0042"; the four-digit form holds for slots 0 to 99.
std::u16string ModemSlotKey(int slot) {
  char name[8];
  std::snprintf(name, sizeof name, "00%02d", slot);
  std::u16string key(platform::kModemClassKey);
  key += u"\\";
  for (const char* c = name; *c; ++c) key.push_back(static_cast<char16_t>(*c));
  return key;
}

}  // namespace

// Only the beginning has to match, case included, so a description with extra text after a known
// row is accepted.
bool IsLegacyDriverDescription(std::u16string_view description) {
  for (const auto row : kLegacyDriverDescriptions)
    if (description.substr(0, row.size()) == row) return true;
  return false;
}

LegacyPhones::LegacyPhones(platform::IRegistry& registry, ILegacyPhoneHost& host, platform::SerialOpener opener,
                           msg::Clock& clock)
    : registry_(registry), host_(host), opener_(std::move(opener)), clock_(clock) {}

// The current settings are read first so that fields not assigned here keep their values. A false
// result leaves the port open; closing it is up to the caller.
bool LegacyPhones::ApplyLegacyPortSettings(platform::SerialDevice& port) {
  platform::LineSettings settings;
  if (port.GetSettings(settings) != kErrorSuccess) return false;
  settings.baudRate = 115200;
  settings.byteSize = 8;
  settings.parity = platform::Parity::None;
  settings.parityCheck = false;
  settings.stopBits = 1;
  settings.dtrOn = true;          // DTR_CONTROL_ENABLE
  settings.rtsHandshake = false;  // RTS_CONTROL_ENABLE
  settings.rtsOn = true;
  return port.SetSettings(settings) == kErrorSuccess && port.SetEventMask(platform::kEventRxChar) == kErrorSuccess &&
         port.Purge() == kErrorSuccess;
}

std::unique_ptr<platform::SerialDevice> LegacyPhones::OpenWithLegacySettings(const std::u16string& devicePath) {
  std::uint32_t error = 0;
  auto port = opener_ ? opener_(devicePath, error) : nullptr;
  if (!port) return nullptr;
  if (!ApplyLegacyPortSettings(*port)) {
    port->Close();
    // A lost connection is reported only for a port that opened and then rejected the settings; a
    // failed open returns null without telling the host.
    host_.ConnectionLost();
    return nullptr;
  }
  return port;
}

std::size_t LegacyPhones::WriteCommand(platform::SerialDevice& port, std::string_view command) {
  // The write time-out of the legacy settings: 5,000 ms per byte plus 5,000 ms.
  const auto deadline = clock_.Now() + std::chrono::milliseconds(5000 * command.size() + 5000);
  std::size_t written = 0;
  // The caller judges the write by the bytes written, whatever the error.
  (void)port.Write(command.data(), command.size(), written, [&] { return clock_.Now() >= deadline; });
  return written;
}

// Counts the bytes and throws them away. A read error ends the loop like an empty read does, so
// bytes received before it still count. The ceiling is 1024 chunks of 64 bytes, 65,536 bytes in
// total.
std::size_t LegacyPhones::ReadEverything(platform::SerialDevice& port) {
  std::size_t total = 0;
  char buffer[kReadChunk];
  for (int chunk = 0; chunk < kMaxReadChunks; ++chunk) {
    std::size_t got = 0;
    if (port.Read(buffer, sizeof buffer, got) != kErrorSuccess || got == 0) break;
    total += got;
  }
  return total;
}

// Takes over an open port and closes it on every path, so the caller must not use it afterwards.
bool LegacyPhones::ProbeLegacyPort(platform::SerialDevice& port) {
  if (!ApplyLegacyPortSettings(port)) {
    port.Close();
    host_.ConnectionLost();
    return false;
  }
  clock_.SleepFor(1000ms);
  bool answered = false;
  for (int attempt = 0; attempt < kProbeAttempts && !answered; ++attempt) {
    // A short write uses up one of the three attempts and goes straight to the next.
    if (WriteCommand(port, kProbeFirstCommand) != kProbeFirstCommand.size()) continue;
    clock_.SleepFor(100ms);
    clock_.SleepFor(300ms);
    // The first reply has to be drained before the second command goes out, or its leftover bytes
    // would pass for the second answer.
    if (ReadEverything(port) == 0) continue;
    clock_.SleepFor(100ms);
    if (WriteCommand(port, kProbeSecondCommand) != kProbeSecondCommand.size()) continue;
    clock_.SleepFor(100ms);
    clock_.SleepFor(300ms);
    // Any byte counts as an answer; the text of the reply is not compared with anything.
    answered = ReadEverything(port) > 0;
  }
  // The probe is over: the port is let go whatever these report.
  (void)port.SetEventMask(0);
  (void)port.SetDtr(false);
  (void)port.Purge();
  port.Close();
  return answered;
}

std::optional<LegacyPhones::LegacyModem> LegacyPhones::LegacyModemOfSlot(int slot) {
  platform::RegistryKey modem;
  if (registry_.OpenKey(ModemSlotKey(slot), modem) != kErrorSuccess) return std::nullopt;
  std::u16string description;
  bool read = false;
  for (int attempt = 0; attempt < kDriverDescReadAttempts && !read; ++attempt)
    read = modem.QueryString(u"DriverDesc", description) == kErrorSuccess;
  if (!read || !IsLegacyDriverDescription(description)) return std::nullopt;
  std::u16string port;
  if (modem.QueryString(u"AttachedTo", port) != kErrorSuccess || !IsUsablePortName(port)) return std::nullopt;
  // The device prefix turns "COM12" into "\\.\COM12", the form Windows needs for port numbers
  // above 9.
  LegacyModem found{u"\\\\.\\" + port, {}};
  // The container ID is optional. Left empty, it takes the modem out of the duplicate check in
  // WalkModems.
  if (modem.QueryString(platform::kContainerIdValue, found.containerId) != kErrorSuccess) found.containerId.clear();
  return found;
}

bool LegacyPhones::ProbeDevicePath(const std::u16string& devicePath) {
  std::uint32_t error = 0;
  auto port = opener_ ? opener_(devicePath, error) : nullptr;
  // Without an opener nothing was tried and error is still 0, so there is no problem to describe.
  if (!port && opener_) ReportPortProblem(platform::DescribePortOpenFailure(devicePath, error));
  return port && ProbeLegacyPort(*port);
}

int LegacyPhones::WalkModems(Walk walk, std::u16string& lastPath, std::vector<std::u16string>* every) {
  int found = 0;
  std::vector<std::u16string> answeredContainers;
  for (int slot = 0; slot < kModemDeviceSlots; ++slot) {
    if (walk == Walk::CountAll) host_.SetProgressPos(slot);
    const auto modem = LegacyModemOfSlot(slot);
    if (!modem) continue;
    // Modems with the same container ID count as one phone, but only after one of them has
    // answered. If slots 3 and 5 share an ID and slot 3 stays silent, slot 5 is still probed.
    const bool known = !modem->containerId.empty() && std::find(answeredContainers.begin(), answeredContainers.end(),
                                                                modem->containerId) != answeredContainers.end();
    if (known || !ProbeDevicePath(modem->devicePath)) continue;
    if (!modem->containerId.empty()) answeredContainers.push_back(modem->containerId);
    ++found;
    // Overwritten by each phone that answers, so a full walk leaves the last path, and a walk
    // without answers leaves the caller's value alone.
    lastPath = modem->devicePath;
    if (every) every->push_back(modem->devicePath);
    if (walk == Walk::StopAtFirst) break;
  }
  return found;
}

// Exactly one phone passes. Zero passes only when a legacy upgrade has already run; a refusal also
// closes the events made by CountLegacyPhones.
bool LegacyPhones::CountAllows(int count) {
  bool allowed = true;
  if (count >= 2) {
    host_.SetPendingMessage(kTextMultiplePhones);
    allowed = false;
  } else if (count == 0 && !host_.LegacyUpgradeHasRun()) {
    host_.SetPendingMessage(kTextNotConnected);
    allowed = false;
  }
  if (!allowed) host_.CloseLegacyEvents();
  return allowed;
}

bool LegacyPhones::CountLegacyPhones() {
  // Reset before the events are created, so a failure there leaves no count from an earlier
  // search.
  host_.SetLegacyPhoneCount(0);
  if (const int failed = host_.CreateLegacyEvents()) {
    host_.ShowBoxAndClose(failed == 1 ? kTextUnableToReadComport : kTextUnableToWriteComport);
    return false;
  }
  std::u16string lastPath;
  const int count = WalkModems(Walk::CountAll, lastPath);
  host_.SetLegacyPhoneCount(count);
  // With no phone found, the host keeps its earlier path, which OpenLegacyPhone may fall back on.
  if (count > 0) host_.SetLegacyPortPath(lastPath);
  return CountAllows(count);
}

// Leaves the host's count, port path and events alone, though the walk still moves its progress
// position.
std::vector<std::u16string> LegacyPhones::ListLegacyPhones() {
  std::vector<std::u16string> paths;
  std::u16string lastPath;
  (void)WalkModems(Walk::CountAll, lastPath, &paths);
  return paths;
}

std::unique_ptr<platform::SerialDevice> LegacyPhones::OpenLegacyPhone() {
  std::u16string path;
  if (WalkModems(Walk::StopAtFirst, path) > 0) {
    host_.SetLegacyPortPath(path);
  } else {
    // Nothing answered this time, so the remembered count decides. If it allows going on, the
    // remembered path is opened without another probe.
    if (!CountAllows(host_.LegacyPhoneCount())) return nullptr;
    path = host_.LegacyPortPath();
    if (path.empty()) return nullptr;
  }
  // The probe closed the port; the caller gets it open again.
  return OpenWithLegacySettings(path);
}

}  // namespace zr::upgrader
