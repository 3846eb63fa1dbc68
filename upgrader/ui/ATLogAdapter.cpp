#include "upgrader/ui/ATLogAdapter.h"

#include "upgrader/ui/ATLog.h"

#include <QDateTime>
#include <QMetaObject>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zr::upgrader {

// What the engine asked for and the GUI thread has not yet done, in order.
// Shared with the queued calls, which may run after the adapter has gone.
struct CATLogAdapter::Queue {
  struct Item {
    QDateTime when;
    std::optional<LogLine> line;  // else a Show()
    bool visible = false;
  };

  explicit Queue(CATLog& w) : window(&w) {}

  // Adds an item; the first one after a drain schedules the next drain.
  void Add(Item item) {
    std::lock_guard lock(mutex);
    items.push_back(std::move(item));
    if (items.size() > 1) return;
    QMetaObject::invokeMethod(
        window, [self = this, keep = keepAlive.lock()] { self->Drain(); }, Qt::QueuedConnection);
  }

  // GUI thread: runs of lines are appended as one edit, shows and hides in
  // their places between them.
  void Drain() {
    std::vector<Item> due;
    {
      std::lock_guard lock(mutex);
      due.swap(items);
    }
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

  std::mutex mutex;
  std::vector<Item> items;
  CATLog* window;  // the queued calls' context: Qt drops them if it goes
  std::weak_ptr<Queue> keepAlive;
};

CATLogAdapter::CATLogAdapter(CATLog& window) : queue_(std::make_shared<Queue>(window)) { queue_->keepAlive = queue_; }

CATLogAdapter::~CATLogAdapter() = default;

void CATLogAdapter::Log(const LogLine& line) { queue_->Add({QDateTime::currentDateTime(), line, false}); }

void CATLogAdapter::Show(bool visible) { queue_->Add({QDateTime::currentDateTime(), std::nullopt, visible}); }

}  // namespace zr::upgrader
