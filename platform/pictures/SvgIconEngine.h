#pragma once
// An icon drawn from one SVG document at whatever size and device pixel
// ratio it is asked for, so a 16-pixel title-bar icon and a 256-pixel
// launcher icon come from the same source and both stay sharp.

#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QPixmap>
#include <QSize>

namespace zr::platform {

// The sizes an SVG icon announces (what window managers and launchers pick
// from); any other size is drawn on request as well.
const QList<QSize>& StandardIconSizes();

class SvgIconEngine : public QIconEngine {
 public:
  explicit SvgIconEngine(QByteArray svg);

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
  QString key() const override;
  QIconEngine* clone() const override;
  bool isNull() override;

 private:
  QByteArray svg_;
  bool valid_;
  QHash<QString, QPixmap> cache_;  // by size, ratio and mode
};

// An icon drawn by SvgIconEngine; a null icon when `svg` does not parse.
QIcon SvgIcon(const QByteArray& svg);

// `image` greyed out as the disabled form of an icon: grey levels, half
// transparent.
QImage DisabledIconImage(const QImage& image);

}  // namespace zr::platform
