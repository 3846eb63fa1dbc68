#include "contactdeck/shell/dialogs/IFileChooser.h"

#include <QFileDialog>

namespace zr::contactdeck {

// Both letter cases: files from Windows often carry ".CSV".
const char* const kCsvFileFilter = "CSV Files (*.csv *.CSV)";
const char* const kCsvSuffix = "csv";

std::optional<std::u16string> QtFileChooser::ChooseCsvFile(bool overwriteMode, const std::u16string& firstFolder,
                                                           QWidget* parent) {
  QFileDialog dialog(parent, QString(), QString::fromStdU16String(firstFolder), QString::fromLatin1(kCsvFileFilter));
  dialog.setDefaultSuffix(QString::fromLatin1(kCsvSuffix));
  dialog.setAcceptMode(overwriteMode ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(overwriteMode ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // Saving over an existing file is confirmed (Qt's default, kept on purpose).
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().front();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdU16String();
}

}  // namespace zr::contactdeck
