#pragma once
// ILegacyLine over the serial layer: each Open() opens the phone's port
// anew with the legacy port settings, and every wait runs on the injected
// clock.

#include "upgrader/legacy/LegacyLine.h"

#include "platform/messages/Clock.h"
#include "platform/serial/SerialDevice.h"

#include <functional>
#include <memory>

namespace zr::upgrader {

class SerialLegacyLine final : public ILegacyLine {
 public:
  // Opens the phone's port with the legacy settings (LegacyPhones'
  // OpenWithLegacySettings); null when it cannot.
  using PortOpener = std::function<std::unique_ptr<platform::SerialDevice>()>;

  SerialLegacyLine(PortOpener opener, msg::Clock& clock);
  ~SerialLegacyLine() override;

  [[nodiscard]] bool Open() override;
  void Close() override;
  bool IsOpen() const override { return port_ != nullptr; }
  [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes) override;
  std::string ReadArrived(std::size_t limit) override;
  std::string WaitForAnswer(std::size_t limit, msg::Duration timeout) override;
  void ClearErrors() override;

  // The serial time-outs of the legacy settings: a gap of 16 ms ends an
  // answer.
  static constexpr msg::Milliseconds kReadInterval{16};
  // Writes give up after 5,000 ms per byte plus 5,000 ms, as the settings say.
  static constexpr msg::Milliseconds kWritePerByte{5000};
  static constexpr msg::Milliseconds kWriteConstant{5000};

 private:
  // How often a waiting read looks at the port.
  static constexpr msg::Milliseconds kPollSlice{2};

  PortOpener opener_;
  msg::Clock& clock_;
  std::unique_ptr<platform::SerialDevice> port_;
};

}  // namespace zr::upgrader
