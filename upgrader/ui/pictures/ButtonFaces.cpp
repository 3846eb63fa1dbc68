#include "upgrader/ui/pictures/ButtonFaces.h"

#include <array>

#include "platform/pictures/SvgTemplate.h"

namespace zr::upgrader {
namespace {

// What distinguishes the four states. Up is a raised steel-blue face; down
// is darker, lit from below, with the caption pushed one pixel down and
// right; focused is the up face inside a bright ring; disabled is flat grey.
struct ButtonStyle {
  ButtonState state;
  char letter;
  const char* faceTop;
  const char* faceBottom;
  const char* border;
  const char* highlightOpacity;  // light edge along the top of a raised face
  const char* shadeOpacity;      // shadow along the top of a pressed face
  const char* caption;
  const char* captionShadowOpacity;
  const char* captionShift;  // "dx dy" from the up position
  const char* ringOpacity;
};

constexpr std::array<ButtonStyle, 4> kStyles{{
    {ButtonState::Up, 'U', "#5a86b0", "#2c5174", "#1f3b57", "0.45", "0", "#ffffff", "0.45", "0 0", "0"},
    {ButtonState::Down, 'D', "#24435f", "#3a618a", "#172e44", "0", "0.6", "#e6eef6", "0.3", "1 1", "0"},
    {ButtonState::Focused, 'F', "#6591bb", "#30587d", "#1f3b57", "0.5", "0", "#ffffff", "0.45", "0 0", "1"},
    {ButtonState::Disabled, 'X', "#e3e7eb", "#d0d6dc", "#b4bcc5", "0.7", "0", "#97a0aa", "0", "0 0", "0"},
}};

const ButtonStyle* FindStyle(ButtonState state) {
  for (const ButtonStyle& s : kStyles) {
    if (s.state == state) return &s;
  }
  return nullptr;
}

const ButtonStyle* FindStyle(QChar letter) {
  for (const ButtonStyle& s : kStyles) {
    if (letter == QLatin1Char(s.letter)) return &s;
  }
  return nullptr;
}

}  // namespace

const QStringList& ButtonCaptions() {
  static const QStringList captions{QStringLiteral("OPEN"), QStringLiteral("START"), QStringLiteral("EXIT")};
  return captions;
}

QString ButtonBitmapName(const QString& caption, ButtonState state) {
  return QLatin1Char('&') + caption + QLatin1Char('_') + QLatin1Char(FindStyle(state)->letter);
}

std::optional<ButtonFaceName> ParseButtonBitmapName(const QString& name) {
  // "&" caption "_" letter
  if (name.size() < 4 || !name.startsWith(QLatin1Char('&')) || name.at(name.size() - 2) != QLatin1Char('_')) {
    return std::nullopt;
  }
  const ButtonStyle* style = FindStyle(name.back());
  const QString caption = name.mid(1, name.size() - 3);
  if (style == nullptr || !ButtonCaptions().contains(caption)) return std::nullopt;
  return ButtonFaceName{caption, style->state};
}

QByteArray ButtonFaceSvg(const QByteArray& buttonTemplate, const ButtonFaceName& face) {
  const ButtonStyle& s = *FindStyle(face.state);
  return platform::FillSvgTemplate(buttonTemplate, {
                                                       {"CAPTION", face.caption.toUtf8()},
                                                       {"FACE_TOP", s.faceTop},
                                                       {"FACE_BOTTOM", s.faceBottom},
                                                       {"BORDER", s.border},
                                                       {"HIGHLIGHT_OPACITY", s.highlightOpacity},
                                                       {"SHADE_OPACITY", s.shadeOpacity},
                                                       {"CAPTION_COLOUR", s.caption},
                                                       {"CAPTION_SHADOW_OPACITY", s.captionShadowOpacity},
                                                       {"CAPTION_SHIFT", s.captionShift},
                                                       {"RING_OPACITY", s.ringOpacity},
                                                   });
}

}  // namespace zr::upgrader
