#include "contactdeck/shell/window/DesktopShell.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace zr::contactdeck {

namespace {

// Native paths are the file system's bytes, decoded as Qt decodes file names.
QString FromNative(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

}  // namespace

bool QtDesktopShell::StartProgram(const std::string& path) {
  const QString program = FromNative(path);
  const QFileInfo info(program);
  // Only a program file is started: a folder, a missing file or a data file
  // named in the settings is refused rather than handed to some viewer.
  if (!info.isFile() || !info.isExecutable()) return false;
  return QProcess::startDetached(info.absoluteFilePath(), {});
}

bool QtDesktopShell::OpenFolder(const std::string& folder) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(FromNative(folder)));
}

}  // namespace zr::contactdeck
