#pragma once
// The editor's fonts. Its windows were drawn for Arial, "MS Shell Dlg" and
// "Microsoft Sans Serif"; all of them become Liberation Sans (Arial's
// metrics), with Noto Sans CJK JP for the Japanese glyphs Liberation lacks.

#include <QFont>

namespace zr::contactdeck {

// Point sizes the windows use.
constexpr int kShellDlgPoints = 8;      // message box, about box, loading popup
constexpr int kSansSerifPoints = 10;    // file selection and language dialogs
constexpr int kLoadingTextPoints = 18;  // the loading popup's animated text
constexpr int kLanguageButtonPoints = 13;
constexpr int kConfirmTextPoints = 11;  // question and backup text of the confirm state

// The editor's font at `points`.
QFont EditorFont(int points);

}  // namespace zr::contactdeck
