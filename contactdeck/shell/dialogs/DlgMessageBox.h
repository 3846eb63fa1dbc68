#pragma once
// DlgMessageBox: the editor's bilingual message box (dialog 138). The text
// stands on white beside the warning icon, above one or two buttons; the
// box's backdrop (bitmap 139) is painted under the controls.
//
// Types: kMessageBoxOk one "OK" button (1003), kMessageBoxOkCancel "OK" (1)
// and "Cancel" (2), kMessageBoxConfirm one "Confirm" button (1003); any
// other type shows the single "OK". Buttons 1 and 1003 end the box with 1,
// button 2, Escape and the close button with 2.

#include <QDialog>

#include <string>

namespace zr::contactdeck {

class CColorStaticST;

class DlgMessageBox : public QDialog {
 public:
  static constexpr int kTextId = 1025;
  static constexpr int kIconId = 1026;
  static constexpr int kSingleButtonId = 1003;

  DlgMessageBox(const std::u16string& text, int type, bool japanese, QWidget* parent = nullptr);

  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetUpButtons(int type, bool japanese);
  // A text longer than the resource's box (backup paths) widens the box
  // for its longest word and lengthens it; the buttons keep to its foot.
  void FitText(CColorStaticST* message);

  int grownHeight_ = 0;  // beyond the resource's size, painted white
};

}  // namespace zr::contactdeck
