#pragma once
// LanguageSettingDlg: the language dialog (dialog 131). Each button ends
// it with its own id; closing it gives 2. The current language's button
// has the focus.

#include <QDialog>

namespace zr::contactdeck {

class LanguageSettingDlg : public QDialog {
 public:
  static constexpr int kJapanese = 1017;
  static constexpr int kEnglish = 1018;
  static constexpr int kClosed = 2;

  explicit LanguageSettingDlg(bool japanese, QWidget* parent = nullptr);

  void reject() override;
};

}  // namespace zr::contactdeck
