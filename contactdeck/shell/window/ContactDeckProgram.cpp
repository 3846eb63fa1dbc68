/*
 * Resolves the window's collaborators to those the caller gave or to ones owned here, and builds
 * the window last, over everything it refers to. The destructor undoes the wiring in reverse
 * order. Exec() opens the window itself when Open() has not run yet.
 */
#include "contactdeck/shell/window/ContactDeckProgram.h"

#include <cstdio>

namespace zr::contactdeck {
namespace {

platform::IRegistry& RegistryOf(platform::IRegistry* given, std::unique_ptr<platform::IRegistry>& own) {
  if (given) return *given;
  own = platform::OpenLocalMachineRegistry();
  return *own;
}

}  // namespace

// Members initialise in declaration order: ownRegistry_ stands before connection_ in the class, so
// the registry that RegistryOf() stores there is not wiped by a later initialisation of
// ownRegistry_.
ContactDeckProgram::ContactDeckProgram(ContactDeckProgramOptions options)
    : options_(options),
      loop_(options.windowClock ? *options.windowClock : msg::SystemClock()),
      pump_(loop_),
      context_(options.context ? *options.context : GetEditorContext()),
      exchange_(context_, options.exchange),
      connection_(RegistryOf(options.registry, ownRegistry_), exchange_, options.connection),
      dialogs_(context_, loop_, options.fileChooser ? *options.fileChooser : chooser_),
      boxes_(context_) {
  if (options.watcher) {
    watcher_ = options.watcher;
  } else {
    ownWatcher_ = platform::MakeDeviceWatcher();
    watcher_ = ownWatcher_.get();
  }
  context_.SetMessageBoxUi(options.messageBox ? options.messageBox : &boxes_);
  ContactDeckDlgParts parts;
  parts.loop = &loop_;
  parts.context = &context_;
  parts.exchange = &exchange_;
  parts.connection = &connection_;
  parts.dialogs = options.dialogs ? options.dialogs : &dialogs_;
  parts.shell = options.shell ? options.shell : &shell_;
  parts.watcher = watcher_;
  window_ = std::make_unique<CContactDeckDlg>(parts);
  dialogs_.SetParent(window_.get());
  boxes_.SetParent(window_.get());
}

ContactDeckProgram::~ContactDeckProgram() {
  // The parents are cleared first so that neither object keeps a pointer to the destroyed window.
  // The context can be the process's one and outlive boxes_, so it must drop its pointer too.
  boxes_.SetParent(nullptr);
  dialogs_.SetParent(nullptr);
  window_.reset();
  context_.SetMessageBoxUi(nullptr);
}

bool ContactDeckProgram::Open() {
  opened_ = true;
  const bool watching = window_->InitDialog();
  if (!watching)
    std::fprintf(stderr, "ContactDeck: port devices are not watched (%s); plug the phone in before starting\n",
                 watcher_->LastError().c_str());
  return watching;
}

int ContactDeckProgram::Exec() {
  if (!opened_) (void)Open();
  return window_->exec();
}

}  // namespace zr::contactdeck
