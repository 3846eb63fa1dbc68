#pragma once
// A push button with a white face, its icon drawn at the top centre and its
// text (whose leading line feeds leave room for the icon) at the bottom, as
// the editor's Save and Overwrite buttons show them.

#include <QPushButton>

namespace zr::contactdeck {

class IconTextButton : public QPushButton {
 public:
  explicit IconTextButton(QWidget* parent = nullptr);
  // The icon's side in device-independent pixels.
  void SetIconSide(int side) { iconSide_ = side; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int iconSide_ = 92;
};

}  // namespace zr::contactdeck
