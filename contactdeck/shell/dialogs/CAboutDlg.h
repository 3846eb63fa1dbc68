#pragma once
// CAboutDlg: the editor's about box (dialog 100): the program's icon, its
// name and version, and OK. It ends with 1.

#include <QDialog>

namespace zr::contactdeck {

class CAboutDlg : public QDialog {
 public:
  static constexpr int kVersionId = 1001;
  static constexpr int kIconId = 1002;

  explicit CAboutDlg(QWidget* parent = nullptr);

  void reject() override;
};

}  // namespace zr::contactdeck
