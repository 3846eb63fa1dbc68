/*
 * Asks for a file through Qt's modal file dialog and returns its path, or nothing when none was
 * picked. Both public methods share ChooseFile and differ just in the filter they pass.
 */
#include "contactdeck/shell/dialogs/IFileChooser.h"

#include <QFileDialog>

namespace zr::contactdeck {

// Both letter cases: files from Windows often carry ".CSV".
const char* const kCsvFileFilter = "CSV Files (*.csv *.CSV)";
const char* const kCsvSuffix = "csv";
// The first entry is the one preselected. ChooseFile tells the vCard entry by its opening word, so
// rewording these names can change the suffix that is added.
const char* const kAddrBookFileFilter =
    "CSV or vCard Files (*.csv *.CSV *.vcf *.VCF);;CSV Files (*.csv *.CSV);;vCard Files (*.vcf *.VCF)";
const char* const kVCardSuffix = "vcf";

namespace {

std::optional<std::u16string> ChooseFile(bool overwriteMode, const std::u16string& firstFolder, QWidget* parent,
                                         const char* filter) {
  QFileDialog dialog(parent, QString(), QString::fromStdU16String(firstFolder), QString::fromLatin1(filter));
  // Set up front because filterSelected fires when the user picks a filter, not for the one the
  // dialog opens with.
  dialog.setDefaultSuffix(QString::fromLatin1(kCsvSuffix));
  // A name typed without a suffix gets the one of the form chosen.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& chosen) {
    // The combined entry starts with "CSV" and so keeps csv. After choosing the vCard entry, a
    // typed "friends" becomes "friends.vcf".
    dialog.setDefaultSuffix(QString::fromLatin1(chosen.startsWith(QLatin1String("vCard")) ? kVCardSuffix : kCsvSuffix));
  });
  dialog.setAcceptMode(overwriteMode ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // ExistingFile accepts one file that is already there; AnyFile also accepts a new name, which a
  // save needs.
  dialog.setFileMode(overwriteMode ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // Saving over an existing file is confirmed (Qt's default, kept on purpose).
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  // Cancelling and an empty selection look the same to the caller, and front() is never reached on
  // an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().front();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdU16String();
}

}  // namespace

std::optional<std::u16string> QtFileChooser::ChooseCsvFile(bool overwriteMode, const std::u16string& firstFolder,
                                                           QWidget* parent) {
  return ChooseFile(overwriteMode, firstFolder, parent, kCsvFileFilter);
}

std::optional<std::u16string> QtFileChooser::ChooseAddrBookFile(bool overwriteMode, const std::u16string& firstFolder,
                                                                QWidget* parent) {
  return ChooseFile(overwriteMode, firstFolder, parent, kAddrBookFileFilter);
}

}  // namespace zr::contactdeck
