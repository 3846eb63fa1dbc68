#pragma once
// The upgrade-another-phone dialog shown at the end of every upgrade:
// exec() returns kUpgrade ("&Upgrade", the default button) or kExit ("Exit",
// also Escape and the window's close button).

#include <QDialog>

namespace zr::upgrader {

class CViewDialog : public QDialog {
 public:
  static constexpr int kUpgrade = 1;
  static constexpr int kExit = 2;

  explicit CViewDialog(QWidget* parent = nullptr);

  void reject() override;
};

}  // namespace zr::upgrader
