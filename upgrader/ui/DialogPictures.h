#pragma once
// The main dialog's pictures by name: bitmap 147 (the background), the
// twelve button bitmaps ("&OPEN_U" ... "&EXIT_X") and icon 152.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace zr::upgrader {

QPixmap DialogBackground();                 // bitmap 147, 650 x 450
QPixmap DialogButtonBitmap(const QString& name);  // 79 x 25
QIcon DialogIcon();                         // icon 152

}  // namespace zr::upgrader
