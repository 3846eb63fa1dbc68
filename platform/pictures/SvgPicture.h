#pragma once
// Renders an SVG document into a raster picture of an exact size. Sizes are
// in device-independent pixels; the picture holds size x dpr device pixels
// and carries dpr as its device pixel ratio, so it paints at `size` on a
// screen of that ratio and stays sharp there.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace zr::platform {

// How the area the drawing leaves uncovered comes out.
enum class PictureBackground {
  Transparent,  // alpha channel kept (icons)
  Opaque,       // 24-bit picture: uncovered pixels white (bitmaps)
};

// The bytes of a compiled-in resource (":/..."); empty when there is none.
QByteArray ResourceBytes(const QString& path);

// `svg` stretched onto size x dpr device pixels. A null image when the
// document does not parse, the size is empty or dpr is not positive.
QImage RenderSvgImage(const QByteArray& svg, QSize size, qreal dpr, PictureBackground background);

// The same as a pixmap (needs a QGuiApplication).
QPixmap RenderSvgPixmap(const QByteArray& svg, QSize size, qreal dpr, PictureBackground background);

}  // namespace zr::platform
