#pragma once
// The main window's controls as its state makes them: which page shows and
// which buttons may be used. Pure logic; the window applies the result in
// one place (CContactDeckDlg::RefreshControls).

#include "contactdeck/transfer/TransferState.h"

#include <cstdint>

namespace zr::contactdeck {

enum class Page : std::int32_t { kTutorial = 0, kOperations = 1 };

// What the window knows of the phone's start-up ("AT+SYSBoot").
enum class BootState {
  kNoPhone,  // no channel
  kPolling,  // timer 2 asks until "OK"
  kBooted,   // "OK" came: 1003 may be used
  kGaveUp,   // no "OK" after kMaxBootPolls: the user was told
};

// Whether the window holds a channel to a phone.
enum class ChannelState { kNone, kOpen };

struct WindowControls {
  bool tutorialShown = true;  // 1022 and 1030; else 1006, 1007, 1014 and 1019
  bool okHelp = false;        // 1003: OK on the tutorial page, Help on the other
  bool operations = false;    // 1006 and 1007
  bool backupFolder = false;  // 1001
  bool language = false;      // 1002
  bool operator==(const WindowControls&) const = default;
};

// A transfer under way holds every button (nothing may start a second one
// or change the language under it). Otherwise the tutorial page's OK waits
// for the phone's boot reply, and the operations need the phone's channel.
WindowControls ControlsFor(Page page, TransferState transfer, BootState boot, ChannelState channel);

}  // namespace zr::contactdeck
