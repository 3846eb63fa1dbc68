#pragma once
// The upgrader's pictures, drawn from the SVG sources beside this file and
// compiled into the program: the dialog's background (bitmap 147), the
// twelve faces of its three bitmap buttons and the program icon (icon 152).
//
// Sizes are in device-independent pixels; `dpr` is the device pixel ratio of
// the screen the picture is shown on (QWidget::devicePixelRatioF()), so the
// pixmap holds size x dpr pixels and stays sharp on HiDPI screens. Needs a
// QGuiApplication.

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace zr::upgrader {

// Bitmap 147: the dialog's background, painted at the top left of the client
// area.
constexpr QSize kBitmap147Size{650, 450};
QPixmap Bitmap147(qreal dpr = 1.0);

// One face of a bitmap button, named after the button's caption and a state
// letter: "&OPEN_U" (up), "&OPEN_D" (down), "&OPEN_F" (focused), "&OPEN_X"
// (disabled), likewise "&START_" and "&EXIT_". A null pixmap for any other
// name.
constexpr QSize kButtonBitmapSize{79, 25};
QPixmap ButtonBitmap(const QString& name, qreal dpr = 1.0);

// The twelve button bitmap names, family by family in the order U, D, F, X.
QStringList ButtonBitmapNames();

// Icon 152: the program icon (window, task bar, about box), drawn at any size
// asked for.
QIcon Icon152();

}  // namespace zr::upgrader
