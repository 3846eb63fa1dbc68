#pragma once
// ContactDeck's pictures, drawn from the SVG sources beside this file and
// compiled into the program: the program icon (128), the file selection
// dialog's book pictures (132, 133), the Save and Overwrite pictures (135,
// 134) and the message box's backdrop (bitmap 139).
//
// Sizes are in device-independent pixels; `dpr` is the device pixel ratio of
// the screen the picture is shown on (QWidget::devicePixelRatioF()), so a
// pixmap holds size x dpr pixels and stays sharp on HiDPI screens. Icons
// draw themselves at whatever size and ratio they are asked for. Needs a
// QGuiApplication.

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace zr::contactdeck {

// Icon resource numbers.
constexpr int kIconProgram = 128;         // window, task bar and about box
constexpr int kIconBook = 132;            // an open book: the contact file
constexpr int kIconBookWithPeople = 133;  // an open book with people: the group file
constexpr int kIconOverwrite = 134;       // phone, book with people, arrow to the phone
constexpr int kIconSave = 135;            // phone, book with people, arrow to the book

// The sizes the windows show them at.
constexpr int kFileIconSide = 76;     // 132 and 133 in the file selection dialog
constexpr int kButtonIconSide = 92;   // 134 and 135 on the Overwrite and Save buttons
constexpr int kConfirmIconSide = 88;  // 134 in the confirm state of the file selection

// Icon `id` (one of the five above); a null icon for any other number.
QIcon EditorIcon(int id);

// Icon `id` drawn at side x side; a null pixmap for an unknown number or an
// empty size.
QPixmap EditorIconPixmap(int id, int side, qreal dpr = 1.0);

// Bitmap 139: the message box's backdrop, painted at the top left of its
// client area under the controls (white above, light grey from row 93).
constexpr QSize kBitmap139Size{420, 190};
QPixmap Bitmap139(qreal dpr = 1.0);

}  // namespace zr::contactdeck
