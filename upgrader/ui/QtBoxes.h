#pragma once
// The main dialog's modal windows as the program shows them: message boxes
// always on top with the icon asked for, the file dialog of OPEN with its
// filters, the port setup dialog, the upgrade-another-phone dialog and
// the about box.

#include "upgrader/ui/IBoxes.h"

#include "platform/registry/Registry.h"

#include <QMessageBox>

#include <memory>

class QWidget;

namespace zr::upgrader {

// The file dialog's filters, in the order offered.
extern const char* const kImageFileFilter;

class QtBoxes final : public IBoxes {
 public:
  // `registry` holds the serial-port map the port dialog lists (may be null).
  explicit QtBoxes(platform::IRegistry* registry, QWidget* parent = nullptr) : registry_(registry), parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  BoxAnswer Show(const BoxRequest& box) override;
  std::optional<std::u16string> ChooseImageFile(std::u16string_view lastPath) override;
  std::optional<PortChoice> PortSetup(std::u16string_view currentPort, std::u16string_view currentBaud) override;
  NextPhone UpgradeAnotherPhone() override;
  void About() override;

  // The box Show runs (not yet shown): for tests and screenshots.
  static std::unique_ptr<QMessageBox> MakeBox(const BoxRequest& box, QWidget* parent);
  // The width a window's title bar needs to show `title` whole in `font`,
  // beside the window manager's icon and buttons.
  static int TitleBarWidth(const QString& title, const QFont& font);

 private:
  platform::IRegistry* registry_;
  QWidget* parent_;
};

}  // namespace zr::upgrader
