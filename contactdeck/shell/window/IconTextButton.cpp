/*
 * Paints the button in three layers, letting the style draw only the empty bevel and placing icon
 * and text by hand.
 */
#include "contactdeck/shell/window/IconTextButton.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace zr::contactdeck {
namespace {

constexpr int kMargin = 8;

}  // namespace

IconTextButton::IconTextButton(QWidget* parent) : QPushButton(parent) {}

void IconTextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  option.icon = QIcon();
  style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);

  const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
  // With the default side of 92, a button 200 wide puts the icon at x 54, y 8; one narrower than
  // the icon gets a negative x, which cuts the icon on both sides.
  const QRect iconRect((width() - iconSide_) / 2, kMargin, iconSide_, iconSide_);
  icon().paint(&painter, iconRect, Qt::AlignCenter, mode);

  painter.setFont(font());
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  // The blank leading lines fall behind the icon; the words sit under it.
  const QRect textRect = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
  painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignBottom, text());
}

}  // namespace zr::contactdeck
