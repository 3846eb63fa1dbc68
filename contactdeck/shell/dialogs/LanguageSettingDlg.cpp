/*
 * Places two buttons by hand and ends the dialog with the id of the one clicked. The choice is
 * only returned to the caller; nothing is stored or switched here.
 */
#include "contactdeck/shell/dialogs/LanguageSettingDlg.h"

#include "contactdeck/shell/dialogs/DialogUnits.h"
#include "contactdeck/shell/dialogs/EditorFonts.h"

#include <QPushButton>

namespace zr::contactdeck {

LanguageSettingDlg::LanguageSettingDlg(bool japanese, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("131"));
  setWindowTitle(QStringLiteral("言語切替 Select Language"));
  setFont(EditorFont(kSansSerifPoints));
  const DialogUnits du(font());
  const auto button = [&](int id, const QString& text, int x) {
    auto* control = new QPushButton(text, this);
    control->setObjectName(QString::number(id));
    control->setFont(EditorFont(kLanguageButtonPoints));
    control->setGeometry(du.Rect(x, 56, 64, 24));
    // The id is captured by value because the click comes after this helper has returned.
    connect(control, &QPushButton::clicked, this, [this, id] { done(id); });
    return control;
  };
  QPushButton* japaneseButton = button(kJapanese, QStringLiteral("日本語"), 42);
  QPushButton* englishButton = button(kEnglish, QStringLiteral("English"), 148);
  setFixedSize(du.Size(256, 148));
  QPushButton* current = japanese ? japaneseButton : englishButton;
  current->setFocus();
  current->setDefault(true);
}

// Gives Escape and the close button the result 2 instead of QDialog's 0.
void LanguageSettingDlg::reject() { done(kClosed); }

}  // namespace zr::contactdeck
