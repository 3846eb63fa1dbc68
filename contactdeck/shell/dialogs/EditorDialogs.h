#pragma once
// What the main window runs of the editor's dialogs: the real ones, or a
// fake in tests.

#include <QPointer>

class QWidget;

namespace zr::msg {
class MessageLoop;
}

namespace zr::contactdeck {

class CEditorContext;
class IFileChooser;

class IEditorDialogs {
 public:
  virtual ~IEditorDialogs() = default;
  // The file selection dialog; mode 0 save, 1 overwrite. Returns 1
  // (confirmed), 2 (cancelled) or -1 (the phone went away during the check).
  virtual int RunDirectorySetting(int mode) = 0;
  // The language dialog: 1017 (日本語), 1018 (English) or 2 (closed).
  virtual int RunLanguageSetting() = 0;
  virtual void RunAbout() = 0;
};

class QtEditorDialogs final : public IEditorDialogs {
 public:
  QtEditorDialogs(CEditorContext& context, msg::MessageLoop& loop, IFileChooser& chooser)
      : context_(context), loop_(loop), chooser_(chooser) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  int RunDirectorySetting(int mode) override;
  int RunLanguageSetting() override;
  void RunAbout() override;

 private:
  CEditorContext& context_;
  msg::MessageLoop& loop_;
  IFileChooser& chooser_;
  QPointer<QWidget> parent_;
};

}  // namespace zr::contactdeck
