/*
 * Fetches four pixmaps once, at construction, and on each paint draws the one for the button's
 * current state.
 */
#include "upgrader/ui/BitmapButton.h"

#include "upgrader/ui/pictures/UpgraderPictures.h"

#include <QPainter>

namespace zr::upgrader {

CBitmapButton::CBitmapButton(const QString& caption, QWidget* parent) : QAbstractButton(parent) {
  setText(caption);
  const qreal dpr = devicePixelRatioF();
  // The order must match Face, whose values index this array in paintEvent(): Up 0, Down 1,
  // Focused 2, Disabled 3.
  faces_ = {ButtonBitmap(caption + 'U', dpr), ButtonBitmap(caption + 'D', dpr), ButtonBitmap(caption + 'F', dpr),
            ButtonBitmap(caption + 'X', dpr)};
  setFocusPolicy(Qt::StrongFocus);
}

// The order of the tests matters: a focused button that is held down shows Down.
CBitmapButton::Face CBitmapButton::CurrentFace() const {
  if (!isEnabled()) return Face::Disabled;
  if (isDown()) return Face::Down;
  if (hasFocus()) return Face::Focused;
  return Face::Up;
}

QSize CBitmapButton::sizeHint() const { return kButtonBitmapSize; }

void CBitmapButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, faces_[static_cast<std::size_t>(CurrentFace())]);
}

}  // namespace zr::upgrader
