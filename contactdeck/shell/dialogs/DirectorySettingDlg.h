#pragma once
// DirectorySettingDlg: the file selection dialog (dialog 129). The user
// chooses the contact and/or group CSV file for a save or an overwrite.
// For an overwrite, OK checks the files behind the loading popup and then
// turns the dialog into its confirm state, which names the backup files;
// the next OK confirms.
//
// Results: kConfirmed (1), kCancelled (2) on Cancel or close (both chosen
// paths and the records are then cleared), kPhoneGone (-1) when the
// loading popup was ended because the phone went away. While it runs its
// window is registered in the context; the stop message (kWmDirectoryStop
// with kStopDirectoryDialog) leaves only Cancel usable.

#include "platform/messages/MessageLoop.h"

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

namespace zr::contactdeck {

class CEditorContext;
class IFileChooser;

class DirectorySettingDlg : public QDialog, public msg::Window {
 public:
  enum class Mode { Save = 0, Overwrite = 1 };
  enum class Stage { FileSelection, Confirm };

  static constexpr int kConfirmed = 1;
  static constexpr int kCancelled = 2;
  static constexpr int kPhoneGone = -1;

  // Control ids (also the controls' object names).
  enum ControlId : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDC_INSTRUCTION = 1000,
    IDC_ADDRBOOK_LABEL = 1008,  // the backup text in the confirm state
    IDC_GROUPS_LABEL = 1009,
    IDC_ADDRBOOK_NAME = 1010,
    IDC_GROUPS_NAME = 1011,
    IDC_ADDRBOOK_SELECT = 1012,
    IDC_GROUPS_SELECT = 1013,
    IDC_QUESTION = 1020,
    IDC_LOADING = 1021,
    IDC_ADDRBOOK_ICON = 1023,
    IDC_GROUPS_ICON = 1024,
  };

  DirectorySettingDlg(CEditorContext& context, msg::MessageLoop& loop, IFileChooser& chooser, Mode mode,
                      QWidget* parent = nullptr);
  ~DirectorySettingDlg() override;

  Stage CurrentStage() const { return stage_; }

  void accept() override;
  void reject() override;
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  msg::LRESULT WindowProc(msg::UINT message, msg::WPARAM wParam, msg::LPARAM lParam) override;

 private:
  enum class FileKind { AddrBook, Groups };

  void CreateControls();
  void SetTexts();
  void OnSelect(FileKind kind);
  void EnterConfirmState();
  void GrowAboveButtons(QLabel* label);
  void Unregister();
  QLabel* Label(int id) const;
  QPushButton* Button(int id) const;

  CEditorContext& context_;
  IFileChooser& chooser_;
  Mode mode_;
  Stage stage_ = Stage::FileSelection;
  bool stopped_ = false;  // the stop message came: only Cancel remains
};

}  // namespace zr::contactdeck
