#include "contactdeck/shell/pictures/EditorPictures.h"

#include <array>

#include "platform/pictures/SvgIconEngine.h"
#include "platform/pictures/SvgPicture.h"
#include "platform/pictures/SvgTemplate.h"

// The resources live in a static library: register them before first use.
static void InitEditorPictureResources() { Q_INIT_RESOURCE(editor_pictures); }

namespace zr::contactdeck {
namespace {

QByteArray PictureSource(const char* file) {
  static const bool registered = (InitEditorPictureResources(), true);
  (void)registered;
  return platform::ResourceBytes(QStringLiteral(":/zr/contactdeck/") + QLatin1String(file));
}

// Each icon is a source file, or a template filled with the values that
// make it this icon: book.svg draws 132 and 133 (with or without the
// people), transfer.svg draws 134 and 135 (the arrow either way).
struct IconSource {
  int id;
  const char* file;
  std::vector<platform::SvgTemplateValue> values;
};

const std::array<IconSource, 5>& IconSources() {
  // The transfer template draws the arrow pointing at the phone; the mirror
  // turns it round to point at the book.
  static const std::array<IconSource, 5> sources{{
      {kIconProgram, "contactdeck-icon.svg", {}},
      {kIconBook, "book.svg", {{"PEOPLE_OPACITY", "0"}}},
      {kIconBookWithPeople, "book.svg", {{"PEOPLE_OPACITY", "1"}}},
      {kIconOverwrite,
       "transfer.svg",
       {{"ARROW_TRANSFORM", "translate(0 0)"}, {"ARROW_TOP", "#f3a24a"}, {"ARROW_BOTTOM", "#d0661c"}}},
      {kIconSave,
       "transfer.svg",
       {{"ARROW_TRANSFORM", "matrix(-1 0 0 1 256 0)"}, {"ARROW_TOP", "#52c47e"}, {"ARROW_BOTTOM", "#21874a"}}},
  }};
  return sources;
}

QByteArray IconSvg(int id) {
  for (const IconSource& source : IconSources()) {
    if (source.id == id) return platform::FillSvgTemplate(PictureSource(source.file), source.values);
  }
  return {};
}

}  // namespace

QIcon EditorIcon(int id) {
  const QByteArray svg = IconSvg(id);
  return svg.isEmpty() ? QIcon() : platform::SvgIcon(svg);
}

QPixmap EditorIconPixmap(int id, int side, qreal dpr) {
  const QByteArray svg = IconSvg(id);
  if (svg.isEmpty()) return {};
  return platform::RenderSvgPixmap(svg, QSize(side, side), dpr, platform::PictureBackground::Transparent);
}

QPixmap Bitmap139(qreal dpr) {
  return platform::RenderSvgPixmap(PictureSource("message-box.svg"), kBitmap139Size, dpr,
                                   platform::PictureBackground::Opaque);
}

}  // namespace zr::contactdeck
