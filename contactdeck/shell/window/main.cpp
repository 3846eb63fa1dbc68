// ContactDeck: the editor's main window, run modally; the program ends when
// it closes. The phone is found through the registry (ZR_REGISTRY may name
// a .reg file, as for the simulator) and opened among the system's serial
// devices (or those of ZR_DEVICE_DIR); port devices coming and going are
// watched while the window is open.

#include "contactdeck/shell/window/ContactDeckProgram.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ContactDeck"));
  zr::contactdeck::ContactDeckProgram program;
  (void)program.Exec();
  return 0;
}
