#pragma once
// The about box: the program's icon, its name and version, and a notice line.

#include <QDialog>
#include <QIcon>

namespace zr::upgrader {

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(const QIcon& icon, QWidget* parent = nullptr);

  // Label 1015: the program's name followed by " Version (v1.0) ".
  static QString VersionText();
};

}  // namespace zr::upgrader
