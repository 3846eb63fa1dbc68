#pragma once
// What the AT dialogue and the download session use of the engine window:
// its log, its timers, the dialog's messages, the end of a run and the
// line speed in use. The engine window implements it; each part gets only
// this, not the whole engine.

#include "upgrader/engine/UpgraderMessages.h"

#include <cstdint>
#include <string_view>

namespace zr::upgrader {

class EngineContext {
 public:
  virtual ~EngineContext() = default;

  virtual void Log(std::string_view text, COLORREF colour, LogKind kind) = 0;
  void Info(std::string_view text, COLORREF colour = kColourBlack) { Log(text, colour, LogKind::Information); }

  // Arming and killing are logged ("%s timer set\n", "%s timer kill\n").
  virtual void ArmTimer(msg::UINT_PTR id, std::uint32_t ms) = 0;
  virtual void KillTimer(msg::UINT_PTR id) = 0;

  virtual void PostToDialog(msg::UINT msg, msg::WPARAM wParam, msg::LPARAM lParam) = 0;
  // Ends the run (see CUpgradeWorker::Disconnect).
  virtual void Disconnect(int code) = 0;
  virtual std::int32_t BaudRate() const = 0;
};

}  // namespace zr::upgrader
