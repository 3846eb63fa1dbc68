#pragma once
// The owner window's view of a transfer: which one was requested and where
// its start stands (TransferStart keeps it).

namespace zr::contactdeck {

// The transfer requested last.
enum class Operation { kSave, kOverwrite };

// Where the owner window's part of a transfer stands.
enum class TransferState {
  kIdle,                  // no transfer: Close works
  kRequested,             // "AT+PWR=0" sent, MSG_STARTING posted
  kWaitingForNetworkOff,  // timer 1 runs until the reply or its sixth tick
  kRunning,               // the data exchange runs until MSG_END
};

}  // namespace zr::contactdeck
