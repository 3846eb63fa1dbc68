#include "contactdeck/shell/window/DesktopShell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace zr::contactdeck {

bool QtDesktopShell::StartProgram(const std::string& path) {
  const QString program = QString::fromStdString(path);
  const QFileInfo info(program);
  // Only a program file is started: a folder, a missing file or a data file
  // named in the settings is refused rather than handed to some viewer.
  if (!info.isFile() || !info.isExecutable()) return false;
  return QProcess::startDetached(info.absoluteFilePath(), {});
}

bool QtDesktopShell::OpenFolder(const std::string& folder) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

}  // namespace zr::contactdeck
