#pragma once
// ContactDeckProgram: everything ContactDeck's main() puts together — the
// GUI thread's message loop and pump, the context, the data exchange, the
// phone connection, the real dialogs, file dialog and message box, the
// desktop and the device watch — around the main window, run modally.
// main() uses it as it is; tests build the same program and replace only
// what lies outside it (the registry and device folder of the simulated
// phones, the clocks, the device watcher), or a seam a case needs.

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
#include "platform/messages/MessageLoop.h"
#include "platform/messages/qt/QtMessagePump.h"
#include "platform/registry/Registry.h"

#include <memory>

namespace zr::contactdeck {

struct ContactDeckProgramOptions {
  CEditorContext* context = nullptr;            // null: the process's one context
  msg::Clock* windowClock = nullptr;            // timers 1 and 2; null: the system clock
  DataExchangeOptions exchange;                 // the transfer's clock and limits
  platform::IRegistry* registry = nullptr;      // null: the local machine's
  PhoneConnectionOptions connection;            // the channel's clock and serial devices
  platform::IDeviceWatcher* watcher = nullptr;  // null: the platform's
  IDesktopShell* shell = nullptr;               // null: the real desktop
  // Seams a test may replace; null: the real ones.
  IFileChooser* fileChooser = nullptr;
  IEditorDialogs* dialogs = nullptr;
  MessageBoxUi* messageBox = nullptr;
};

class ContactDeckProgram {
 public:
  explicit ContactDeckProgram(ContactDeckProgramOptions options = {});
  ~ContactDeckProgram();
  ContactDeckProgram(const ContactDeckProgram&) = delete;
  ContactDeckProgram& operator=(const ContactDeckProgram&) = delete;

  // Opens the window (settings, tutorial, backup files, connection, device
  // watch) without showing it: exec() shows it modally (a window shown
  // before would stay modeless). False when port devices are not watched.
  [[nodiscard]] bool Open();
  // Open, then runs the window modally until it closes; its result.
  int Exec();

  CContactDeckDlg& Window() { return *window_; }
  CEditorContext& Context() { return context_; }
  CDataExchange& Exchange() { return exchange_; }
  CPhoneConnection& Connection() { return connection_; }
  msg::MessageLoop& Loop() { return loop_; }
  QtMessageBox& Boxes() { return boxes_; }

 private:
  ContactDeckProgramOptions options_;
  msg::MessageLoop loop_;
  msg::QtMessagePump pump_;
  CEditorContext& context_;
  std::unique_ptr<platform::IRegistry> ownRegistry_;
  CDataExchange exchange_;
  CPhoneConnection connection_;
  QtFileChooser chooser_;
  QtEditorDialogs dialogs_;
  QtMessageBox boxes_;
  QtDesktopShell shell_;
  std::unique_ptr<platform::IDeviceWatcher> ownWatcher_;
  platform::IDeviceWatcher* watcher_;
  std::unique_ptr<CContactDeckDlg> window_;
  bool opened_ = false;
};

}  // namespace zr::contactdeck
