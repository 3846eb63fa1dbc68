/*
 * Reads SVG bytes from a Qt resource and rasterises them to an exact number of device pixels. The
 * pixmap form only converts the image form, so both go through the same checks.
 */
#include "platform/pictures/SvgPicture.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace zr::platform {

QByteArray ResourceBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QImage RenderSvgImage(const QByteArray& svg, QSize size, qreal dpr, PictureBackground background) {
  if (size.isEmpty() || !(dpr > 0)) return {};
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};

  // A side of 16 at a ratio of 1.5 gives 24 device pixels.
  const QSize device(qRound(size.width() * dpr), qRound(size.height() * dpr));
  const bool opaque = background == PictureBackground::Opaque;
  QImage image(device, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};  // too large to allocate
  image.fill(opaque ? Qt::white : Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(device)));
  }
  // Set after painting: with the ratio in place earlier, the painter would scale its coordinates
  // and the device-sized target would overshoot the image.
  image.setDevicePixelRatio(dpr);
  return image;
}

QPixmap RenderSvgPixmap(const QByteArray& svg, QSize size, qreal dpr, PictureBackground background) {
  return QPixmap::fromImage(RenderSvgImage(svg, size, dpr, background));
}

}  // namespace zr::platform
