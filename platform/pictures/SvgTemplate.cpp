/*
 * Fills the placeholders of an SVG text by plain byte replacement and detects those left over.
 */
#include "platform/pictures/SvgTemplate.h"

#include <QRegularExpression>

namespace zr::platform {

QByteArray FillSvgTemplate(QByteArray svg, const std::vector<SvgTemplateValue>& values) {
  // Values are applied in order, so a placeholder inside an inserted value is filled if its own
  // entry comes later.
  for (const SvgTemplateValue& v : values) {
    svg.replace(QByteArray("@") + v.name + '@', v.value);
  }
  return svg;
}

bool HasUnfilledPlaceholder(const QByteArray& svg) {
  static const QRegularExpression placeholder(QStringLiteral("@[A-Z0-9_]+@"));
  return placeholder.match(QString::fromUtf8(svg)).hasMatch();
}

}  // namespace zr::platform
