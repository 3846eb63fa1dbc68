#pragma once
// The phone's normal software as the address-book editor speaks to it: the
// set-up commands, "AT+GGMR", "AT+SYSVer", "AT+SYSBoot", "AT+PWR=0", the
// contact and group list downloads and uploads, and "AT+SYSReset", which
// makes the port vanish and come back. Every answer goes through the fault
// hooks of AtCommandPhone (silence, answers split across reads).

#include "tools/phonesim/AddressBook.h"
#include "tools/phonesim/AtCommandPhone.h"

#include <atomic>
#include <chrono>
#include <string>

namespace zr::sim {

struct EditorPhoneOptions {
  std::string firmware = "ZRM_v1.2.4_JP_KQ 2024/01/10 12:00";  // after "OK+SYSVer:"
  std::string ggmr = "ZRMAX_MMI_1.2.4";                        // after "+GGMR: "
  Millis bootDelay{0};       // "AT+SYSBoot" answers "ERROR" until this long after connecting
  Millis resetDelay{1500};   // the port is gone this long after "AT+SYSReset"
  std::string bookPath;      // loaded at start when it exists; written after each upload
  int nakRecord = 0;         // the k-th upload record (1-based) is answered without "ACK", once
  std::string refuseRecord;  // every upload record starting with this is answered without "ACK"
  std::string omitEnd;       // "c" / "g": the contact / group download lacks its end line
  std::string noAnswer;      // a command (prefix) that is never answered
  // The contact download stops after this many contacts and the phone
  // falls silent (answers nothing) until it is plugged in again; -1: never.
  int silentAfterContacts = -1;
  // The phone empties a list at its upload's start marker and stores each
  // record as it arrives (a phone pulled out mid-upload keeps a part of
  // the list); otherwise a list is replaced at its end marker.
  bool applyEachRecord = false;
  // The first upload stops after this many records (its start marker not
  // counted): they are answered, then the phone answers nothing until
  // plugged in again; -1: never.
  int silentAfterRecords = -1;
  int busyPowerOff = 0;  // the first N "AT+PWR=0" are refused ("ERROR": busy)
  // Before every N-th answer the phone sends an unsolicited line (0: none).
  int strayEvery = 0;
  std::string strayLine = "+CGEV: ME DETACH";
};

// What happens to the phone's next answer (set by a test while the phone runs).
enum class AnswerFault { kNone, kError, kSilence, kStrayFirst };

class EditorPhone : public AtCommandPhone {
 public:
  // Starts with `book`; see EditorPhoneOptions for the rest.
  EditorPhone(EditorPhoneOptions options, AddressBook book);

  void OnConnected(PortIo& io) override;

  // Book and counters, for tests (call while the transport is idle).
  const AddressBook& Book() const { return book_; }
  int Resets() const { return resets_; }
  // Thread-safe: the next answer gets `fault` (an "ERROR" instead, none at
  // all, or a stray line first).
  void SetNextFault(AnswerFault fault) { nextFault_.store(fault); }
  bool Silent() const { return silent_.load(); }

 private:
  void RegisterCommands();
  // A handler answering `text` through Reply.
  Handler Fixed(std::string text);
  void Upload(PortIo& io, const std::string& payload, bool groups);
  void StoreContacts(std::vector<std::string> lines);
  // Takes an upload payload into the book as the options say; false when
  // nothing changed.
  bool TakeUpload(const std::string& payload, bool groups);
  std::string ListAnswer(std::vector<std::string> lines, const char* list) const;
  bool Booted() const;
  // Every answer goes through here: the silence, the stray lines and the
  // test's next fault.
  void Reply(PortIo& io, const std::string& text);
  void SendContactList(PortIo& io);

  const EditorPhoneOptions options_;
  AddressBook book_;
  UploadCollector contactUpload_{false};
  UploadCollector groupUpload_{true};
  int uploadRecords_ = 0;
  int recordsTaken_ = 0;        // of uploads, markers not counted
  bool uploadStopped_ = false;  // the silentAfterRecords fault happened
  int resets_ = 0;
  int answers_ = 0;
  int powerOffs_ = 0;
  std::atomic<bool> silent_{false};
  std::atomic<AnswerFault> nextFault_{AnswerFault::kNone};
  std::chrono::steady_clock::time_point connectedAt_ = std::chrono::steady_clock::now();
};

}  // namespace zr::sim
