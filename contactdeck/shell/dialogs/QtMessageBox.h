#pragma once
// QtMessageBox: ShowMessageBox's real box. A box still shown when a new one
// is asked for is ended first (its caller gets 8); the new box is then
// registered, run modally and unregistered. EndShown ends the registered
// box, as the main window does when the phone comes back.

#include "contactdeck/base/MessageBoxUi.h"

#include <QPointer>

class QWidget;

namespace zr::contactdeck {

class CEditorContext;
class DlgMessageBox;

class QtMessageBox final : public MessageBoxUi {
 public:
  QtMessageBox(CEditorContext& context, QWidget* parent = nullptr) : context_(context), parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  int Show(const std::u16string& text, int type) override;
  void EndShown(int result) override;

  // The box shown now, or null.
  DlgMessageBox* ShownBox() const { return shown_; }

 private:
  CEditorContext& context_;
  QWidget* parent_;
  QPointer<DlgMessageBox> shown_;
};

}  // namespace zr::contactdeck
