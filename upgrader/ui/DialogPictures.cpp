/*
 * Paints the background, button faces and icon in code, so no image data is loaded.
 */
#include "upgrader/ui/DialogPictures.h"

#include <QPainter>

namespace zr::upgrader {

// Plain stand-ins until the drawn pictures are in place: same sizes and
// roles, flat colours.

QPixmap DialogBackground() {
  QPixmap picture(650, 450);
  picture.fill(QColor(54, 58, 66));
  return picture;
}

QPixmap DialogButtonBitmap(const QString& name) {
  QPixmap picture(79, 25);
  // The last letter picks the colour; an empty name, or a letter other than D, F or X, keeps the
  // up colour.
  const QChar state = name.isEmpty() ? QChar('U') : name.back();
  QColor fill(90, 110, 140);
  if (state == QChar('D')) fill = QColor(60, 75, 100);
  if (state == QChar('F')) fill = QColor(110, 135, 170);
  if (state == QChar('X')) fill = QColor(120, 120, 120);
  picture.fill(fill);
  QPainter painter(&picture);
  painter.setPen(Qt::white);
  QString caption = name;
  caption.remove(QChar('&'));
  // Drops the underscore and the state letter: "&OPEN_D" is "OPEN_D" by now and becomes "OPEN".
  caption.chop(2);
  painter.drawText(picture.rect(), Qt::AlignCenter, caption);
  return picture;
}

QIcon DialogIcon() {
  QPixmap picture(32, 32);
  picture.fill(QColor(90, 110, 140));
  return QIcon(picture);
}

}  // namespace zr::upgrader
