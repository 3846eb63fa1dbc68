#pragma once
// What the main window runs of the editor's dialogs: the real ones, or a
// fake in tests.

#include "contactdeck/data/CsvLoad.h"
#include "contactdeck/transfer/TransferState.h"

#include <QPointer>

class QWidget;

namespace zr::msg {
class MessageLoop;
}

namespace zr::contactdeck {

class CEditorContext;
class IFileChooser;

// How the file selection dialog ended, by the Windows program's results.
enum class DirectoryResult : int {
  kPhoneGone = -1,  // the phone went away during the check
  kClosed = 0,      // ended any other way
  kConfirmed = 1,
  kCancelled = 2,
};
DirectoryResult DirectoryResultOf(int dialogResult);

struct DirectoryChoice {
  DirectoryResult result = DirectoryResult::kClosed;
  CsvLoad records;  // confirmed overwrite: the checked records it pushes
};

// The language dialog's result: its buttons' ids, or 2 when it was closed.
enum class LanguageChoice : int { kClosed = 2, kJapanese = 1017, kEnglish = 1018 };

class IEditorDialogs {
 public:
  virtual ~IEditorDialogs() = default;
  // The file selection dialog for a save or an overwrite.
  virtual DirectoryChoice RunDirectorySetting(Operation operation) = 0;
  virtual LanguageChoice RunLanguageSetting() = 0;
  virtual void RunAbout() = 0;
};

class QtEditorDialogs final : public IEditorDialogs {
 public:
  QtEditorDialogs(CEditorContext& context, msg::MessageLoop& loop, IFileChooser& chooser)
      : context_(context), loop_(loop), chooser_(chooser) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  DirectoryChoice RunDirectorySetting(Operation operation) override;
  LanguageChoice RunLanguageSetting() override;
  void RunAbout() override;

 private:
  CEditorContext& context_;
  msg::MessageLoop& loop_;
  IFileChooser& chooser_;
  QPointer<QWidget> parent_;
};

}  // namespace zr::contactdeck
