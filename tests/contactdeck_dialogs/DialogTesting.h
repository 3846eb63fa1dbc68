#pragma once
// Helpers of the editor's dialog tests: finding controls by id and running
// a modal dialog while a script acts on it.

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <string>

namespace zr::contactdeck::dialogtest {

template <typename T>
T& Find(const QWidget& parent, int id) {
  T* child = parent.findChild<T*>(QString::number(id));
  if (!child) throw std::runtime_error("no control " + std::to_string(id));
  return *child;
}

// Runs `dialog` modally; `script` acts on it from inside its event loop. A
// script that leaves the dialog open ends it with kLeftOpen, so a failing
// test cannot hang.
constexpr int kLeftOpen = 99;
inline int ExecWith(QDialog& dialog, const std::function<void()>& script) {
  QTimer::singleShot(0, &dialog, [&] {
    script();
    if (dialog.isVisible()) dialog.done(kLeftOpen);
  });
  return dialog.exec();
}

}  // namespace zr::contactdeck::dialogtest
