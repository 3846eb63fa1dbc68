// Astrova ZR-MAX Upgrader: the main dialog, run modally; the program ends
// when it closes (after the engine thread has ended). An image path given
// as the first argument is filled in and prepared as OPEN does.

#include "platform/qtlanguage/QtLanguage.h"
#include "upgrader/ui/UpgraderProgram.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt's own dialogs (the image file dialog) in the upgrader's language.
  (void)zr::platform::UseQtTranslations(QStringLiteral("en"));  // without them Qt's built-in English stays
  zr::upgrader::UpgraderProgram program(QApplication::arguments());
  return program.Run();
}
