/*
 * Shows a box from the stack in a nested modal loop and tracks it, so that other code can end it
 * early.
 */
#include "contactdeck/shell/dialogs/QtMessageBox.h"

#include "contactdeck/data/EditorContext.h"
#include "contactdeck/shell/dialogs/DlgMessageBox.h"

namespace zr::contactdeck {

int QtMessageBox::Show(const std::u16string& text, int type) {
  EndShown(kMessageBoxResultClosed);
  DlgMessageBox box(text, type, context_.IsJapanese(), parent_);
  shown_ = &box;
  const int result = box.exec();
  // A box opened meanwhile has already replaced this one.
  if (shown_ == &box) shown_ = nullptr;
  return result;
}

void QtMessageBox::EndShown(int result) {
  // This only ends the box's loop; its Show call resumes once the stack unwinds.
  if (shown_) shown_->done(result);
  shown_ = nullptr;
}

}  // namespace zr::contactdeck
