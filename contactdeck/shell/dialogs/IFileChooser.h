#pragma once
// How the file selection dialog asks for a CSV file: the system's file
// dialog in the program, a fake in tests.

#include <optional>
#include <string>

class QWidget;

namespace zr::contactdeck {

class IFileChooser {
 public:
  virtual ~IFileChooser() = default;
  // Overwrite mode: an existing file to open; save mode: a file to save as
  // ("ask before overwriting"). Nothing when the user cancelled.
  virtual std::optional<std::u16string> ChooseCsvFile(bool overwriteMode, const std::u16string& firstFolder,
                                                      QWidget* parent) = 0;
  // The address book: a CSV or a vCard (.vcf) file. Choosers that know only
  // CSV files offer those.
  virtual std::optional<std::u16string> ChooseAddrBookFile(bool overwriteMode, const std::u16string& firstFolder,
                                                           QWidget* parent) {
    return ChooseCsvFile(overwriteMode, firstFolder, parent);
  }
};

// The file dialog's filter and default suffix.
extern const char* const kCsvFileFilter;
extern const char* const kCsvSuffix;
// The address book's filters: both forms, CSV, vCard.
extern const char* const kAddrBookFileFilter;
extern const char* const kVCardSuffix;

// Qt's file dialog: open an existing file in overwrite mode, save as
// (confirming an overwrite) in save mode.
class QtFileChooser final : public IFileChooser {
 public:
  std::optional<std::u16string> ChooseCsvFile(bool overwriteMode, const std::u16string& firstFolder,
                                              QWidget* parent) override;
  std::optional<std::u16string> ChooseAddrBookFile(bool overwriteMode, const std::u16string& firstFolder,
                                                   QWidget* parent) override;
};

}  // namespace zr::contactdeck
