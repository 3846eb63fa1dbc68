/*
 * Builds a new font on each call, with the families listed in fallback order.
 */
#include "contactdeck/shell/dialogs/EditorFonts.h"

#include <QStringList>

namespace zr::contactdeck {

QFont EditorFont(int points) {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans CJK JP")});
  font.setPointSize(points);
  return font;
}

}  // namespace zr::contactdeck
