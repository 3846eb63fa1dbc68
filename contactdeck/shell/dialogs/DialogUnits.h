#pragma once
// Dialog units to pixels. The editor's dialogs are laid out in dialog
// units of their font: one horizontal unit is a quarter of the font's mean
// character width (the mean advance of A-Z and a-z), one vertical unit an
// eighth of the font's height. For Liberation Sans 8 pt at 96 dpi that is
// about 1.6 x 1.6 pixels a unit; at 10 pt about 2.0 x 2.0.

#include <QFont>
#include <QRect>
#include <QSize>

namespace zr::contactdeck {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int X(int units) const;
  int Y(int units) const;
  QSize Size(int width, int height) const { return {X(width), Y(height)}; }
  QRect Rect(int x, int y, int width, int height) const { return {X(x), Y(y), X(width), Y(height)}; }

  double BaseX() const { return baseX_; }
  double BaseY() const { return baseY_; }

 private:
  double baseX_;
  double baseY_;
};

}  // namespace zr::contactdeck
