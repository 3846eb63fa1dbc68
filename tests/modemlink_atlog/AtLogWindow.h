#pragma once
// Finding the channel's log window from outside the library and reading its
// list, for the Qt suites and the benchmark.

#include <QApplication>
#include <QListWidget>
#include <QWidget>

#include <string>
#include <vector>

namespace zr::test {

inline std::vector<QWidget*> AtLogWindows() {
  std::vector<QWidget*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == QStringLiteral("AT-Commands")) found.push_back(w);
  return found;
}

inline QListWidget* AtLogList(QWidget* window) {
  return window ? window->findChild<QListWidget*>(QStringLiteral("9003")) : nullptr;
}

// The only log window's list; null unless exactly one window is open.
inline QListWidget* TheAtLogList() {
  const auto windows = AtLogWindows();
  return windows.size() == 1 ? AtLogList(windows.front()) : nullptr;
}

inline std::vector<std::u16string> Entries(const QListWidget* list) {
  std::vector<std::u16string> out;
  for (int i = 0; list && i < list->count(); ++i) out.push_back(list->item(i)->text().toStdU16String());
  return out;
}

}  // namespace zr::test
