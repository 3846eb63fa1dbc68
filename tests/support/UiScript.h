#pragma once
// Drives a program's windows the way a person does, while the program runs
// its own modal loops (main()'s exec, its dialogs, its boxes): a timer
// takes one step at a time, each when its condition holds. Anything that
// may open a modal dialog is posted (PostClick, Post), so the script's
// timer is never stuck inside the loop it opened. A step that does not come
// within its limit fails the script, which then ends every open modal
// dialog and the main window so that the program's exec returns; so does a
// program still running a step limit after the last step (a box nobody
// answers would otherwise hold the test for ever).

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zr::testing {

class UiScript {
 public:
  using Condition = std::function<bool()>;
  using Action = std::function<void()>;

  // When `when` holds, runs `act` and goes on with the next step.
  UiScript& Then(std::string what, Condition when, Action act = {}) {
    steps_.push_back({std::move(what), std::move(when), std::move(act)});
    return *this;
  }
  // Runs `act` at once (in its turn).
  UiScript& Do(std::string what, Action act) {
    return Then(
        std::move(what), [] { return true; }, std::move(act));
  }

  // Runs `exec` (the program's modal loop) with the script driving it; the
  // script's last steps must end that loop. Returns exec's result.
  int Run(QDialog& mainWindow, const std::function<int()>& exec,
          std::chrono::milliseconds stepLimit = std::chrono::seconds(30)) {
    main_ = &mainWindow;
    stepLimit_ = stepLimit;
    deadline_ = QDeadlineTimer(stepLimit_);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
    timer.start(2);
    const int result = exec();
    timer.stop();
    if (failure_.empty() && next_ < steps_.size())
      failure_ = "the program ended before step " + std::to_string(next_ + 1) + ": " + steps_[next_].what;
    return result;
  }

  bool Succeeded() const { return failure_.empty(); }
  const std::string& Failure() const { return failure_; }

  // Posted to the event loop: may open a modal dialog without blocking the script.
  static void Post(Action act) { QTimer::singleShot(0, qApp, std::move(act)); }
  static void PostClick(QAbstractButton* button) {
    QPointer<QAbstractButton> target(button);
    Post([target] {
      if (target) target->click();
    });
  }
  // The modal dialog in front, as `T`; null when it is another kind.
  template <typename T>
  static T* Modal() {
    return dynamic_cast<T*>(QApplication::activeModalWidget());
  }
  // Button `id` (object name) of `parent`, when shown and enabled.
  static QAbstractButton* UsableButton(QWidget* parent, int id) {
    if (!parent) return nullptr;
    auto* button = parent->findChild<QAbstractButton*>(QString::number(id));
    return button && button->isVisible() && button->isEnabled() ? button : nullptr;
  }

 private:
  struct Step {
    std::string what;
    Condition when;
    Action act;
  };

  void Tick() {
    if (!failure_.empty()) {
      EndEverything();
      return;
    }
    if (next_ >= steps_.size()) {
      if (deadline_.hasExpired()) failure_ = "the program did not end after the last step";
      return;
    }
    Step& step = steps_[next_];
    if (step.when()) {
      ++next_;
      deadline_ = QDeadlineTimer(stepLimit_);
      if (step.act) step.act();
      return;
    }
    if (deadline_.hasExpired()) failure_ = "step " + std::to_string(next_ + 1) + " did not happen: " + step.what;
  }

  void EndEverything() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog != main_) {
      dialog->done(QDialog::Rejected);
      return;
    }
    if (main_) main_->done(-1);
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::string failure_;
  std::chrono::milliseconds stepLimit_{};
  QDeadlineTimer deadline_;
  QPointer<QDialog> main_;
};

}  // namespace zr::testing
