/*
 * Holds the transfer's stage changes and the answers derived from them; BeginBackup,
 * ListDownloaded and BeginPush move an overwrite along, and BackupComplete is the condition for
 * pushing.
 */
#include "contactdeck/transfer/TransferPlan.h"

namespace zr::contactdeck {

PushKind TransferPlan::Push() const {
  if (stage_ != TransferStage::Pushing) return PushKind::None;
  if (lists_.Both()) return PushKind::BothLists;
  return lists_.Any() ? PushKind::OneList : PushKind::None;
}

bool TransferPlan::BackupComplete() const {
  // A list not chosen passes: with contacts only, backedUp_.contacts alone decides.
  return (!lists_.contacts || backedUp_.contacts) && (!lists_.groups || backedUp_.groups);
}

void TransferPlan::BeginBackup() {
  stage_ = TransferStage::BackingUp;
  toDownload_ = lists_;
  backedUp_ = {};
}

void TransferPlan::ListDownloaded(TransferList list, bool complete) {
  toDownload_.Set(list, false);
  if (OverwriteUnderWay()) backedUp_.Set(list, complete);
}

std::int32_t TransferPlan::ActionValue() const {
  switch (stage_) {
    case TransferStage::Saving:
    case TransferStage::BackingUp: return kActionSave;
    case TransferStage::OverwriteRequested:
    case TransferStage::Pushing: return kActionOverwrite;
    case TransferStage::Idle: break;
  }
  return kActionNone;
}

}  // namespace zr::contactdeck
