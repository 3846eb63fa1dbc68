#pragma once
// The legacy search's host for callers without a dialog (command-line
// tools, tests): it keeps what the search reports and shows nothing.

#include "upgrader/device/LegacyPhones.h"

namespace zr::upgrader {

class HeadlessLegacyHost : public ILegacyPhoneHost {
 public:
  void SetProgressPos(int) override {}
  void SetPendingMessage(std::uint32_t textId) override { pendingMessage = textId; }
  void SetLegacyPhoneCount(int c) override { count = c; }
  int LegacyPhoneCount() const override { return count; }
  void SetLegacyPortPath(const std::u16string& p) override { portPath = p; }
  std::u16string LegacyPortPath() const override { return portPath; }
  bool LegacyUpgradeHasRun() const override { return false; }
  [[nodiscard]] int CreateLegacyEvents() override { return 0; }
  void CloseLegacyEvents() override {}
  void ShowBoxAndClose(std::uint32_t textId) override { pendingMessage = textId; }
  void ConnectionLost() override { ++connectionLost; }

  std::uint32_t pendingMessage = 0;
  int count = 0;
  std::u16string portPath;
  int connectionLost = 0;
};

}  // namespace zr::upgrader
