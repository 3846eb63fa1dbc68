#pragma once
// The legacy path's host on a terminal: the progress line of the ZR-MAX
// path (bar, percentage, status text), each box printed as zrtool prints
// boxes ("[text N] TEXT"), and the cable warning answered from the command
// line or asked on the terminal.

#include "HeadlessDialog.h"

#include "upgrader/legacy/LegacyUpgradeHost.h"

#include "platform/messages/Clock.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zr::tool {

class LegacyConsoleHost final : public upgrader::ILegacyUpgradeHost {
 public:
  struct Options {
    HeadlessDialog::Answer answer = HeadlessDialog::Answer::Ask;
    std::FILE* out = stdout;
    bool drawProgress = false;  // redraw a progress line (a terminal)
  };

  LegacyConsoleHost(Options options, msg::Clock& clock);
  ~LegacyConsoleHost() override;

  void SetStatus(std::u16string_view text) override;
  void SetProgress(int percent) override;
  void ShowBox(upgrader::LegacyBox box) override;
  [[nodiscard]] bool ConfirmCableWarning() override;
  void SetControlsEnabled(bool) override {}
  void SetStartEnabled(bool enabled) override { startEnabled_ = enabled; }
  void RefreshControls() override {}
  void StoreControls() override {}
  void Finished(upgrader::LegacyRunEnd end) override;

  // START as the dialog leaves it after the image check (nullopt: untouched).
  std::optional<bool> StartEnabled() const { return startEnabled_; }
  const std::vector<upgrader::LegacyBox>& Boxes() const { return boxes_; }
  std::optional<upgrader::LegacyRunEnd> End() const { return end_; }

 private:
  void Draw();
  void EndProgressLine();

  Options options_;
  msg::Clock& clock_;
  msg::TimePoint startedAt_;
  std::string status_;
  int percent_ = 0;
  bool progressDrawn_ = false;
  std::optional<bool> startEnabled_;
  std::vector<upgrader::LegacyBox> boxes_;
  std::optional<upgrader::LegacyRunEnd> end_;
};

// A box of the legacy path as zrtool prints it.
std::string LegacyBoxLine(upgrader::LegacyBox box);

}  // namespace zr::tool
