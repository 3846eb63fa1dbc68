#pragma once
// Windows colour values (red in the lowest byte) as Qt colours.

#include "upgrader/device/LogLine.h"

#include <QColor>

namespace zr::upgrader {

inline QColor ToQColor(COLORREF colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

}  // namespace zr::upgrader
