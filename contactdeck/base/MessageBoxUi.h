#pragma once
// How the editor shows its bilingual message box. The dialog layer provides
// the real box; without one, the text is printed to the standard output.

#include <string>

namespace zr::contactdeck {

// Box types and results of the editor's message box.
constexpr int kMessageBoxOk = 0;        // single "OK" button
constexpr int kMessageBoxOkCancel = 1;  // "OK" and "Cancel"
constexpr int kMessageBoxConfirm = 2;   // single "Confirm" button
constexpr int kMessageBoxResultOk = 1;
constexpr int kMessageBoxResultCancel = 2;
constexpr int kMessageBoxResultClosed = 8;  // ended from outside

class MessageBoxUi {
 public:
  virtual ~MessageBoxUi() = default;
  // Shows `text` and returns the button result.
  virtual int Show(const std::u16string& text, int type) = 0;
  // Ends the box shown now, if any, so that its Show returns `result`.
  virtual void EndShown(int /*result*/) {}
};

// Prints the text (UTF-8) and a line feed to the standard output and
// answers OK.
class ConsoleMessageBox : public MessageBoxUi {
 public:
  int Show(const std::u16string& text, int type) override;
};

}  // namespace zr::contactdeck
