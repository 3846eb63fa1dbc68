#include "upgrader/ui/ATLogAdapter.h"

#include "upgrader/ui/ATLog.h"

#include "platform/messages/qt/QtWake.h"

#include <QDateTime>
#include <QPointer>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zr::upgrader {

// What the engine asked for and the GUI thread has not yet done, in order.
struct CATLogAdapter::Queue {
  struct Item {
    QDateTime when;
    std::optional<LogLine> line;  // else a Show()
    bool visible = false;
  };

  explicit Queue(CATLog& w) : window(&w), wake([this] { Drain(); }), waker(wake.MakeWaker()) {}

  // Any thread. The first item after a drain wakes the GUI thread.
  void Add(Item item) {
    bool first = false;
    {
      std::lock_guard lock(mutex);
      items.push_back(std::move(item));
      first = items.size() == 1;
    }
    if (first) waker();
  }

  // GUI thread: runs of lines are appended as one edit, shows and hides in
  // their places between them.
  void Drain() {
    std::vector<Item> due;
    {
      std::lock_guard lock(mutex);
      due.swap(items);
    }
    if (!window) return;  // the window has gone: nothing to show them in
    std::vector<std::pair<QDateTime, LogLine>> lines;
    for (auto& item : due) {
      if (item.line) {
        lines.emplace_back(item.when, std::move(*item.line));
        continue;
      }
      window->AppendLines(lines);
      lines.clear();
      window->setVisible(item.visible);
    }
    window->AppendLines(lines);
  }

  QPointer<CATLog> window;  // read on the GUI thread only
  msg::QtWake wake;
  const msg::QtWake::Waker waker;
  std::mutex mutex;
  std::vector<Item> items;
};

CATLogAdapter::CATLogAdapter(CATLog& window) : queue_(std::make_unique<Queue>(window)) {}

CATLogAdapter::~CATLogAdapter() = default;

void CATLogAdapter::Log(const LogLine& line) { queue_->Add({QDateTime::currentDateTime(), line, false}); }

void CATLogAdapter::Show(bool visible) { queue_->Add({QDateTime::currentDateTime(), std::nullopt, visible}); }

}  // namespace zr::upgrader
