// Writes PNG pictures of the editor's windows, in Japanese and in English,
// into the folder given as the argument. Run it on any Qt platform
// (offscreen needs no display).

#include "tools/contactdeck-screenshots/DialogShots.h"
#include "tools/contactdeck-screenshots/WindowShots.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zr-contactdeck-screenshots FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "zr-contactdeck-screenshots: cannot create %s\n", argv[1]);
    return 1;
  }
  for (const bool japanese : {true, false}) {
    ShootEditorDialogs(folder, japanese);
    ShootMainWindow(folder, japanese);
  }
  return 0;
}
