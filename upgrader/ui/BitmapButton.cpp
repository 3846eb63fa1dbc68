#include "upgrader/ui/BitmapButton.h"

#include "upgrader/ui/DialogPictures.h"

#include <QPainter>

namespace zr::upgrader {

CBitmapButton::CBitmapButton(const QString& caption, QWidget* parent) : QAbstractButton(parent) {
  setText(caption);
  faces_ = {DialogButtonBitmap(caption + 'U'), DialogButtonBitmap(caption + 'D'), DialogButtonBitmap(caption + 'F'),
            DialogButtonBitmap(caption + 'X')};
  setFocusPolicy(Qt::StrongFocus);
}

CBitmapButton::Face CBitmapButton::CurrentFace() const {
  if (!isEnabled()) return Face::Disabled;
  if (isDown()) return Face::Down;
  if (hasFocus()) return Face::Focused;
  return Face::Up;
}

QSize CBitmapButton::sizeHint() const { return faces_[0].size(); }

void CBitmapButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, faces_[static_cast<std::size_t>(CurrentFace())]);
}

}  // namespace zr::upgrader
