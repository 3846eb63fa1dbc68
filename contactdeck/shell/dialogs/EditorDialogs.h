#pragma once
// The main window's modal dialogs: the file selection dialog, the language
// dialog and the about box.

namespace zr::contactdeck {

class IEditorDialogs {
 public:
  virtual ~IEditorDialogs() = default;
  // 0 save mode, 1 overwrite mode; the chosen paths are stored in the
  // context. Returns 1 (confirmed), 2 (cancelled) or -1 (phone gone).
  virtual int RunDirectorySetting(int mode) = 0;
  // 1017 (Japanese), 1018 (English) or 2 (closed).
  virtual int RunLanguageSetting() = 0;
  virtual void RunAbout() = 0;
};

}  // namespace zr::contactdeck
