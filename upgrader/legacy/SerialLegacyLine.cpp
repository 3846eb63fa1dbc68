/*
 * Carries bytes over a serial port that a supplied function opens and this object owns until it is
 * closed. Open must succeed before anything moves: without a port, writes report false and reads
 * come back empty. WaitForAnswer polls through ReadArrived and sleeps on the injected clock
 * between looks.
 */
#include "upgrader/legacy/SerialLegacyLine.h"

#include <algorithm>

namespace zr::upgrader {

using platform::kErrorSuccess;

SerialLegacyLine::SerialLegacyLine(PortOpener opener, msg::Clock& clock) : opener_(std::move(opener)), clock_(clock) {}

SerialLegacyLine::~SerialLegacyLine() { Close(); }

bool SerialLegacyLine::Open() {
  // The old port goes first, so a failed or missing opener leaves no stale one behind.
  Close();
  if (opener_) port_ = opener_();
  return port_ != nullptr;
}

void SerialLegacyLine::Close() {
  if (!port_) return;
  port_->Close();
  port_.reset();
}

bool SerialLegacyLine::Write(std::span<const std::uint8_t> bytes) {
  if (!port_) return false;
  // The allowance grows with the length: 3 bytes give 3 * 5000 + 5000 = 20000 ms.
  const auto deadline = clock_.Now() + kWritePerByte * static_cast<long>(bytes.size()) + kWriteConstant;
  std::size_t written = 0;
  const std::uint32_t error =
      port_->Write(bytes.data(), bytes.size(), written, [&] { return clock_.Now() >= deadline; });
  return error == kErrorSuccess && written == bytes.size();
}

std::string SerialLegacyLine::ReadArrived(std::size_t limit) {
  std::string bytes;
  if (!port_) return bytes;
  char buffer[256];
  while (bytes.size() < limit) {
    std::size_t got = 0;
    const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
    if (port_->Read(buffer, want, got) != kErrorSuccess || got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

std::string SerialLegacyLine::WaitForAnswer(std::size_t limit, msg::Duration timeout) {
  std::string bytes;
  if (!port_) return bytes;
  const auto deadline = clock_.Now() + timeout;
  auto lastByte = clock_.Now();
  while (bytes.size() < limit) {
    const std::string more = ReadArrived(limit - bytes.size());
    const auto now = clock_.Now();
    if (!more.empty()) {
      bytes += more;
      lastByte = now;
      continue;
    }
    // Reached only when nothing new arrived: before the first byte just the time-out counts, later
    // a 16 ms gap ends the answer too. A steady stream may therefore run past the deadline, up to
    // the limit.
    if (now >= deadline || (!bytes.empty() && now - lastByte >= kReadInterval)) break;
    clock_.SleepFor(kPollSlice);
  }
  return bytes;
}

// The serial layer keeps no error state between calls: a failed write
// leaves nothing to clear.
void SerialLegacyLine::ClearErrors() {}

}  // namespace zr::upgrader
