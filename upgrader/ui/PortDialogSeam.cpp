/*
 * Builds the function through which the engine's thread asks for a port: it runs the dialog inside
 * guiLoop.InvokeSync and returns the choice left there. The loop is held by reference and must
 * outlive the returned function.
 */
#include "upgrader/ui/PortDialogSeam.h"

#include "upgrader/ui/AdmComSetup.h"

#include <QString>

namespace zr::upgrader {

PortDialogFunction MakePortDialogSeam(msg::MessageLoop& guiLoop, QWidget* parent,
                                      std::function<std::vector<std::u16string>()> portNames) {
  // `owned` records whether a parent was given, because a null QPointer alone cannot tell "never
  // had one" from "since destroyed".
  return [&guiLoop, owned = parent != nullptr, owner = QPointer<QWidget>(parent), portNames = std::move(portNames)](
             std::u16string_view currentPort, std::int32_t currentBaud) -> std::optional<PortChoice> {
    std::optional<PortChoice> choice;
    const std::u16string port(currentPort);
    guiLoop.InvokeSync([&] {
      if (owned && !owner) return;  // the window it belonged to is gone
      CAdmComSetup dialog(portNames(), owner);
      dialog.SetCurrent(port, QString::number(currentBaud).toStdU16String());
      if (dialog.exec() == QDialog::Accepted) choice = PortChoice{dialog.PortName(), dialog.BaudText()};
    });
    return choice;
  };
}

}  // namespace zr::upgrader
