#pragma once
// Finding the channel's log window from outside the library and reading its
// list, for the Qt suites and the benchmark.

#include <QAbstractItemModel>
#include <QApplication>
#include <QListView>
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

inline QListView* AtLogList(QWidget* window) {
  return window ? window->findChild<QListView*>(QStringLiteral("9003")) : nullptr;
}

// The only log window's list; null unless exactly one window is open.
inline QListView* TheAtLogList() {
  const auto windows = AtLogWindows();
  return windows.size() == 1 ? AtLogList(windows.front()) : nullptr;
}

inline std::vector<std::u16string> Entries(const QListView* list) {
  std::vector<std::u16string> out;
  const QAbstractItemModel* model = list ? list->model() : nullptr;
  for (int i = 0; model && i < model->rowCount(); ++i)
    out.push_back(model->index(i, 0).data().toString().toStdU16String());
  return out;
}

}  // namespace zr::test
