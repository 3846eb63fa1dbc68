/*
 * Turns SVG sources held in the program's resources into pixmaps and an icon. Every source is read
 * through PictureSource, which registers the resources first. A button face takes one more step:
 * its name is parsed, and the result fills the shared template before rendering. No pixmap is
 * stored here, so callers keep what they want to reuse.
 */
#include "upgrader/ui/pictures/UpgraderPictures.h"

#include "platform/pictures/SvgIconEngine.h"
#include "platform/pictures/SvgPicture.h"
#include "upgrader/ui/pictures/ButtonFaces.h"

// The resources live in a static library: register them before first use.
static void InitUpgraderPictureResources() { Q_INIT_RESOURCE(upgrader_pictures); }

namespace zr::upgrader {
namespace {

QByteArray PictureSource(const char* file) {
  // The static's initialiser runs once, on the first call, and the comma expression yields true
  // after registering. It must precede the read below, which needs the resources registered.
  static const bool registered = (InitUpgraderPictureResources(), true);
  (void)registered;
  return platform::ResourceBytes(QStringLiteral(":/zr/upgrader/") + QLatin1String(file));
}

}  // namespace

QPixmap Bitmap147(qreal dpr) {
  return platform::RenderSvgPixmap(PictureSource("background.svg"), kBitmap147Size, dpr,
                                   platform::PictureBackground::Opaque);
}

QPixmap ButtonBitmap(const QString& name, qreal dpr) {
  const std::optional<ButtonFaceName> face = ParseButtonBitmapName(name);
  if (!face) return {};
  return platform::RenderSvgPixmap(ButtonFaceSvg(PictureSource("button.svg"), *face), kButtonBitmapSize, dpr,
                                   platform::PictureBackground::Opaque);
}

QStringList ButtonBitmapNames() {
  QStringList names;
  for (const QString& caption : ButtonCaptions()) {
    for (ButtonState state : {ButtonState::Up, ButtonState::Down, ButtonState::Focused, ButtonState::Disabled}) {
      names << ButtonBitmapName(caption, state);
    }
  }
  return names;
}

QIcon Icon152() { return platform::SvgIcon(PictureSource("upgrader-icon.svg")); }

}  // namespace zr::upgrader
