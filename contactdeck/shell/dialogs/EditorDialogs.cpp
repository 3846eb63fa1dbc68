/*
 * Runs each dialog modally as a local object, so the call blocks until the dialog ends and the
 * dialog is destroyed on return.
 */
#include "contactdeck/shell/dialogs/EditorDialogs.h"

#include "contactdeck/data/EditorContext.h"
#include "contactdeck/shell/dialogs/CAboutDlg.h"
#include "contactdeck/shell/dialogs/DirectorySettingDlg.h"
#include "contactdeck/shell/dialogs/LanguageSettingDlg.h"

namespace zr::contactdeck {

int QtEditorDialogs::RunDirectorySetting(int mode) {
  // Only 1 selects overwrite; every other value falls back to save.
  const auto chosenMode = mode == 1 ? DirectorySettingDlg::Mode::Overwrite : DirectorySettingDlg::Mode::Save;
  DirectorySettingDlg dialog(context_, loop_, chooser_, chosenMode, parent_);
  return dialog.exec();
}

int QtEditorDialogs::RunLanguageSetting() {
  LanguageSettingDlg dialog(context_.IsJapanese(), parent_);
  return dialog.exec();
}

void QtEditorDialogs::RunAbout() {
  CAboutDlg dialog(parent_);
  dialog.exec();
}

}  // namespace zr::contactdeck
