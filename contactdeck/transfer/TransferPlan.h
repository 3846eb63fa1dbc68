#pragma once
// TransferPlan: what one transfer does, decided when the request is taken
// (which lists take part, whether it saves or overwrites) and where it
// stands (downloading, backing up, pushing). The data-exchange thread reads
// its decisions from here, not from the context's file paths, which only
// name the files being written.

#include "contactdeck/transfer/TransferTasks.h"

#include <cstdint>

namespace zr::contactdeck {

enum class TransferList { Contacts, Groups };

struct TransferLists {
  bool contacts = false;
  bool groups = false;

  bool Any() const { return contacts || groups; }
  bool Both() const { return contacts && groups; }
  bool Has(TransferList list) const { return list == TransferList::Contacts ? contacts : groups; }
  void Set(TransferList list, bool value) { (list == TransferList::Contacts ? contacts : groups) = value; }
  bool operator==(const TransferLists&) const = default;
};

enum class TransferStage {
  Idle,                // nothing requested, or the transfer ended
  Saving,              // a save: the lists download into the chosen files
  OverwriteRequested,  // an overwrite waits for its first decision
  BackingUp,           // an overwrite: the phone's lists download into the backup files
  Pushing,             // an overwrite: the prepared records go to the phone
};

// How many lists a push writes to the phone (contacts first).
enum class PushKind { None, OneList, BothLists };

class TransferPlan {
 public:
  TransferPlan() = default;
  static TransferPlan Save(TransferLists lists) { return {TransferStage::Saving, lists}; }
  static TransferPlan Overwrite(TransferLists lists) { return {TransferStage::OverwriteRequested, lists}; }

  TransferStage Stage() const { return stage_; }
  // The lists the user chose.
  const TransferLists& Lists() const { return lists_; }
  // The lists of the save or backup still to be downloaded.
  const TransferLists& ToDownload() const { return toDownload_; }

  // The lists download one after the other: they arrive in the same task
  // flow, and the second list's start does not restart the progress.
  bool SavesBothLists() const { return lists_.Both(); }
  // While pushing; None before and after.
  PushKind Push() const;
  // From the backup's start to the push's end: the progress base counts the
  // records loaded, and the end of a download leads to the push.
  bool OverwriteUnderWay() const { return stage_ == TransferStage::BackingUp || stage_ == TransferStage::Pushing; }
  // Nothing may be pushed unless every list about to be overwritten is
  // backed up completely on disk.
  bool BackupComplete() const;

  void BeginBackup();
  // The end of a list's download; `complete` when its file holds every line.
  void ListDownloaded(TransferList list, bool complete);
  void BeginPush() { stage_ = TransferStage::Pushing; }
  void End() { stage_ = TransferStage::Idle; }

  // The requested action and the overwrite phase as the window knows them
  // (kAction* and 0 or 2).
  std::int32_t ActionValue() const;
  std::int32_t PhaseValue() const { return OverwriteUnderWay() ? kOverwritePhaseBackup : 0; }

  bool operator==(const TransferPlan&) const = default;

 private:
  TransferPlan(TransferStage stage, TransferLists lists) : stage_(stage), lists_(lists), toDownload_(lists) {}

  static constexpr std::int32_t kOverwritePhaseBackup = 2;

  TransferStage stage_ = TransferStage::Idle;
  TransferLists lists_;
  TransferLists toDownload_;
  TransferLists backedUp_;
};

}  // namespace zr::contactdeck
