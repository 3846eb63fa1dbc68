/*
 * Runs each editor dialog modally on the stack and turns its integer result into the enum the
 * caller works with.
 */
#include "contactdeck/shell/dialogs/EditorDialogs.h"

#include "contactdeck/data/EditorContext.h"
#include "contactdeck/shell/dialogs/CAboutDlg.h"
#include "contactdeck/shell/dialogs/DirectorySettingDlg.h"
#include "contactdeck/shell/dialogs/LanguageSettingDlg.h"

namespace zr::contactdeck {

// Codes the dialog does not define, such as QDialog's plain 0, become kClosed, so callers never
// see an unlisted value.
DirectoryResult DirectoryResultOf(int dialogResult) {
  switch (dialogResult) {
    case DirectorySettingDlg::kConfirmed: return DirectoryResult::kConfirmed;
    case DirectorySettingDlg::kCancelled: return DirectoryResult::kCancelled;
    case DirectorySettingDlg::kPhoneGone: return DirectoryResult::kPhoneGone;
    default: return DirectoryResult::kClosed;
  }
}

DirectoryChoice QtEditorDialogs::RunDirectorySetting(Operation operation) {
  // Every operation except kOverwrite opens the dialog in save mode.
  const auto mode =
      operation == Operation::kOverwrite ? DirectorySettingDlg::Mode::Overwrite : DirectorySettingDlg::Mode::Save;
  DirectorySettingDlg dialog(context_, loop_, chooser_, mode, parent_);
  DirectoryChoice choice;
  choice.result = DirectoryResultOf(dialog.exec());
  // For any other result the records stay default-constructed.
  if (choice.result == DirectoryResult::kConfirmed) choice.records = dialog.TakeLoad();
  return choice;
}

LanguageChoice QtEditorDialogs::RunLanguageSetting() {
  LanguageSettingDlg dialog(context_.IsJapanese(), parent_);
  // The cast needs no mapping because LanguageChoice has the same numbers as the dialog's
  // constants (1017, 1018 and 2); change them together.
  return static_cast<LanguageChoice>(dialog.exec());
}

void QtEditorDialogs::RunAbout() {
  CAboutDlg dialog(parent_);
  dialog.exec();
}

}  // namespace zr::contactdeck
