/*
 * Measures a font once and scales dialog units to whole pixels from it; a later font change needs
 * a new object.
 */
#include "contactdeck/shell/dialogs/DialogUnits.h"

#include <QFontMetricsF>
#include <QString>

#include <cmath>

namespace zr::contactdeck {

DialogUnits::DialogUnits(const QFont& font) {
  static const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const QFontMetricsF metrics(font);
  baseX_ = metrics.horizontalAdvance(kAlphabet) / static_cast<double>(kAlphabet.size());
  baseY_ = metrics.height();
}

// With baseX_ at 6.5, 14 units give 22.75, rounded to 23 pixels.
int DialogUnits::X(int units) const { return static_cast<int>(std::lround(units * baseX_ / 4)); }
int DialogUnits::Y(int units) const { return static_cast<int>(std::lround(units * baseY_ / 8)); }

}  // namespace zr::contactdeck
