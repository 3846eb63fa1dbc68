#pragma once
// The engine's port dialog seam for a Qt program: the engine asks from its
// own thread, the dialog runs modally on the GUI thread (whose MessageLoop
// a QtMessagePump serves), and the engine waits for the answer.

#include "platform/messages/MessageLoop.h"
#include "upgrader/engine/EngineSeams.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::upgrader {

using PortDialogFunction =
    std::function<std::optional<PortChoice>(std::u16string_view currentPort, std::int32_t currentBaud)>;

// `portNames` lists the serial-port map (CAdmComSetup::ReadPortNames); it
// runs on the GUI thread each time the dialog opens. Cancel, a GUI loop that
// has ended and a parent that has gone all answer nullopt.
PortDialogFunction MakePortDialogSeam(msg::MessageLoop& guiLoop, QWidget* parent,
                                      std::function<std::vector<std::u16string>()> portNames);

}  // namespace zr::upgrader
