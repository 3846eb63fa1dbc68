#pragma once
// SVG templates: one drawing serves a family of pictures (a button in its
// four states, an icon with the arrow either way). The template marks each
// variable value with a placeholder "@NAME@"; filling replaces every
// placeholder with its value.

#include <QByteArray>

#include <utility>
#include <vector>

namespace zr::platform {

struct SvgTemplateValue {
  const char* name;  // without the '@' marks
  QByteArray value;
};

// `svg` with every "@name@" replaced by its value. A placeholder the values
// do not name stays as it is (the document then usually fails to parse or
// shows it, which a test of the family catches).
QByteArray FillSvgTemplate(QByteArray svg, const std::vector<SvgTemplateValue>& values);

// True when `svg` still holds a placeholder ("@" followed by capitals,
// digits or '_' and a closing "@").
bool HasUnfilledPlaceholder(const QByteArray& svg);

}  // namespace zr::platform
