/*
 * Renders one SVG document into icon pixmaps on demand and keeps the results in a cache held by
 * the engine. Painting and pixmap requests all end in scaledPixmap, which reduces the request to a
 * square, looks in the cache and only then rasterises the document. Whether the document parses is
 * decided once, in the constructor; an engine whose document failed reports itself null, announces
 * no sizes and returns empty pixmaps.
 */
#include "platform/pictures/SvgIconEngine.h"

#include <QPainter>
#include <QSvgRenderer>

#include <utility>

#include "platform/pictures/SvgPicture.h"

namespace zr::platform {

const QList<QSize>& StandardIconSizes() {
  static const QList<QSize> sizes{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
  return sizes;
}

// svg_ is declared before valid_, so the trial parse reads the member that already holds the
// bytes; `svg` itself has been moved from by then.
SvgIconEngine::SvgIconEngine(QByteArray svg) : svg_(std::move(svg)), valid_(QSvgRenderer(svg_).isValid()) {}

void SvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) {
  // `rect` is in logical units: a 16x16 rectangle on a device of ratio 2 asks for 32x32 pixels,
  // drawn back into 16x16.
  const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  painter->drawPixmap(rect, scaledPixmap(rect.size() * dpr, mode, state, dpr));
}

QSize SvgIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
  // Square drawings: the largest square that fits.
  const int side = qMin(size.width(), size.height());
  return isNull() || side <= 0 ? QSize() : QSize(side, side);
}

QPixmap SvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
  return scaledPixmap(size, mode, state, 1.0);
}

// QIcon (Qt 6.4) asks for `size` in device pixels and sets the ratio of the
// pixmap it hands out from the size it gets back; the pixmap carries `scale`
// as well for callers that use the engine directly.
QPixmap SvgIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) {
  const QSize device = actualSize(size, mode, state);
  if (device.isEmpty() || !(scale > 0)) return {};
  // The state is left out of the key because it does not change the drawing.
  const QString cacheKey = QStringLiteral("%1/%2/%3").arg(device.width()).arg(scale).arg(int(mode));
  if (auto it = cache_.constFind(cacheKey); it != cache_.constEnd()) return *it;

  // The ratio is 1.0 here because `device` already counts device pixels; passing a scale of 2
  // would turn 32 pixels into 64.
  QImage image = RenderSvgImage(svg_, device, 1.0, PictureBackground::Transparent);
  if (mode == QIcon::Disabled) image = DisabledIconImage(image);
  image.setDevicePixelRatio(scale);
  QPixmap result = QPixmap::fromImage(image);
  cache_.insert(cacheKey, result);
  return result;
}

QList<QSize> SvgIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
  return isNull() ? QList<QSize>() : StandardIconSizes();
}

QString SvgIconEngine::key() const { return QStringLiteral("zr-svg"); }

QIconEngine* SvgIconEngine::clone() const { return new SvgIconEngine(*this); }

bool SvgIconEngine::isNull() { return !valid_; }

QIcon SvgIcon(const QByteArray& svg) {
  auto* engine = new SvgIconEngine(svg);
  if (engine->isNull()) {
    delete engine;
    return {};
  }
  return QIcon(engine);  // takes ownership
}

QImage DisabledIconImage(const QImage& image) {
  // Format_ARGB32 is not premultiplied, so grey and alpha can be written independently; an alpha
  // of 255 becomes 127.
  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      const int grey = qGray(line[x]);
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 2);
    }
  }
  return result;
}

}  // namespace zr::platform
