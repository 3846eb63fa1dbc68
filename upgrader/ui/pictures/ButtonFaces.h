#pragma once
// The faces of the dialog's bitmap buttons. One SVG template (button.svg)
// draws every face; a face is the template filled with its caption and the
// colours of its state.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace zr::upgrader {

enum class ButtonState { Up, Down, Focused, Disabled };

// A button bitmap name taken apart: "&START_F" is caption "START", focused.
struct ButtonFaceName {
  QString caption;
  ButtonState state;
};

// The captions of the three bitmap buttons, as drawn.
const QStringList& ButtonCaptions();

// "&" + caption + "_" + the state letter (U, D, F, X).
QString ButtonBitmapName(const QString& caption, ButtonState state);

// The caption and state a name stands for; nothing for a name that is not
// one of the twelve.
std::optional<ButtonFaceName> ParseButtonBitmapName(const QString& name);

// The template filled for one face.
QByteArray ButtonFaceSvg(const QByteArray& buttonTemplate, const ButtonFaceName& face);

}  // namespace zr::upgrader
