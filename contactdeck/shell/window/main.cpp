// ContactDeck: the editor's main window, run modally; the program ends when
// it closes. The phone is found through the registry (ZR_REGISTRY may name
// a .reg file, as for the simulator) and opened among the system's serial
// devices (or those of ZR_DEVICE_DIR); port devices coming and going are
// watched while the window is open.

#include "contactdeck/data/EditorContext.h"
#include "contactdeck/shell/dialogs/DlgMessageBox.h"
#include "contactdeck/shell/dialogs/EditorDialogs.h"
#include "contactdeck/shell/dialogs/IFileChooser.h"
#include "contactdeck/shell/dialogs/QtMessageBox.h"
#include "contactdeck/shell/window/ContactDeckDlg.h"
#include "contactdeck/shell/window/DesktopShell.h"
#include "contactdeck/transfer/DataExchange.h"
#include "contactdeck/transfer/PhoneConnection.h"
#include "platform/devicewatch/DeviceWatcher.h"
#include "platform/messages/qt/QtMessagePump.h"
#include "platform/registry/Registry.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  using namespace zr::contactdeck;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ContactDeck"));

  zr::msg::MessageLoop loop;
  zr::msg::QtMessagePump pump(loop);
  CEditorContext& context = GetEditorContext();
  auto registry = zr::platform::OpenLocalMachineRegistry();
  CDataExchange exchange(context);
  CPhoneConnection connection(*registry, exchange);
  QtFileChooser chooser;
  QtEditorDialogs dialogs(context, loop, chooser);
  QtMessageBox box(context);
  context.SetMessageBoxUi(&box);
  QtDesktopShell shell;
  const std::unique_ptr<zr::platform::IDeviceWatcher> watcher = zr::platform::MakeDeviceWatcher();

  ContactDeckDlgParts parts;
  parts.loop = &loop;
  parts.context = &context;
  parts.exchange = &exchange;
  parts.connection = &connection;
  parts.dialogs = &dialogs;
  parts.shell = &shell;
  parts.watcher = watcher.get();
  {
    CContactDeckDlg window(parts);
    dialogs.SetParent(&window);
    box.SetParent(&window);
    if (!window.InitDialog())
      std::fprintf(stderr, "ContactDeck: port devices are not watched (%s); plug the phone in before starting\n",
                   watcher->LastError().c_str());
    window.exec();
    box.SetParent(nullptr);
    dialogs.SetParent(nullptr);
  }
  context.SetMessageBoxUi(nullptr);
  return 0;
}
