#pragma once
// Drives a program's own modal run from inside its event loops, as a person
// at the screen would: each step waits until what it needs is on the screen
// and then acts with real input events (mouse clicks and key presses go
// through the window system's path, so a window blocked by a modal one
// ignores them as it would for a person). The steps run one after the
// other; a step that never becomes ready fails the flow by name, and every
// window still open is then closed so that the program's run returns.

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zr::testing {

class ProgramFlow : public QObject {
 public:
  explicit ProgramFlow(std::chrono::milliseconds limit = std::chrono::seconds(90)) : limit_(limit) {
    connect(&tick_, &QTimer::timeout, this, [this] { Tick(); });
  }

  // When `ready()` holds, `act()` runs. It runs from a queued call, so that
  // a modal window it opens has its own event loop outside this driver,
  // which goes on ticking inside it.
  ProgramFlow& When(std::string name, std::function<bool()> ready, std::function<void()> act = {}) {
    steps_.push_back({std::move(name), std::move(ready), std::move(act)});
    return *this;
  }
  // Whenever `ready()` holds between steps, `act()` runs (boxes that may or
  // may not come, such as the image information of development mode).
  ProgramFlow& Whenever(std::function<bool()> ready, std::function<void()> act) {
    background_.push_back({"", std::move(ready), std::move(act)});
    return *this;
  }
  // Called once the flow has failed, after the open windows were closed:
  // ends the program's run (the main dialog's done()).
  void OnFailure(std::function<void()> end) { end_ = std::move(end); }

  // Before the program's run.
  void Start() {
    deadline_ = QDeadlineTimer(limit_);
    tick_.start(5);
  }
  bool Finished() const { return steps_.empty() && failure_.empty(); }
  const std::string& Failure() const { return failure_; }
  // Texts of every message box seen on the screen.
  const std::set<QString>& BoxesSeen() const { return boxesSeen_; }

  // ---------------------------------------------------------------- screen
  static QWidget* Modal() { return QApplication::activeModalWidget(); }
  static QMessageBox* Box() { return qobject_cast<QMessageBox*>(Modal()); }
  static bool BoxSays(const QString& text) { return Box() && Box()->text() == text; }
  static QMenu* Popup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
  static QDialog* DialogNamed(const char* objectName) {
    auto* dialog = qobject_cast<QDialog*>(Modal());
    return dialog && dialog->objectName() == QLatin1String(objectName) ? dialog : nullptr;
  }

  // A visible button of `root` whose text is `text` (ignoring '&').
  static QAbstractButton* ButtonOf(QWidget* root, const QString& text) {
    if (!root) return nullptr;
    for (auto* button : root->findChildren<QAbstractButton*>()) {
      if (button->isVisible() && button->text().remove(u'&') == QString(text).remove(u'&')) return button;
    }
    return nullptr;
  }
  // A click (by default left, in the middle) on `widget`, given to its
  // window as the window system gives it: a window blocked by a modal one
  // drops it, and a right button brings the context menu.
  static void Click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton, QPoint at = {}) {
    if (!widget) return;
    QWidget* window = widget->window();
    const QPoint inWindow = widget->mapTo(window, at.isNull() ? widget->rect().center() : at);
    if (QWindow* handle = window->windowHandle()) QTest::mouseClick(handle, button, {}, inWindow);
  }
  static void ClickButton(QWidget* root, const QString& text) { Click(ButtonOf(root, text)); }
  // A key pressed while `window` is the active window, as after a click
  // into it.
  static void Press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    if (!window) return;
    window = window->window();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window, 1000);
    QTest::keyClick(window->windowHandle(), key, modifiers);
  }
  // Chooses `text` in the open popup menu with a click.
  static void ChooseInMenu(const QString& text) {
    QMenu* menu = Popup();
    if (!menu) return;
    for (QAction* action : menu->actions()) {
      if (action->text() == text) Click(menu, Qt::LeftButton, menu->actionGeometry(action).center());
    }
  }

 private:
  struct Step {
    std::string name;
    std::function<bool()> ready;
    std::function<void()> act;
  };

  void Tick() {
    if (QMessageBox* box = Box()) boxesSeen_.insert(box->text());
    if (!failure_.empty()) {
      CloseEverything();
      return;
    }
    if (steps_.empty()) {
      tick_.stop();
      return;
    }
    if (deadline_.hasExpired()) {
      failure_ = "timed out waiting for: " + steps_.front().name;
      return;
    }
    if (acting_) return;
    for (const Step& rule : background_) {
      if (!rule.ready()) continue;
      Act(rule.act);
      return;
    }
    if (!steps_.front().ready()) return;
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.act) Act(step.act);
  }

  void Act(std::function<void()> act) {
    acting_ = true;
    QTimer::singleShot(0, this, [this, act = std::move(act)] {
      acting_ = false;
      act();
    });
  }

  void CloseEverything() {
    if (QMenu* menu = Popup()) {
      menu->close();
      return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(Modal()); dialog && !ended_) {
      // The program's own main dialog is ended by `end_` below.
      if (dialog->parentWidget()) {
        dialog->done(QDialog::Rejected);
        return;
      }
    }
    if (!ended_ && end_) {
      ended_ = true;
      end_();
    }
  }

  std::chrono::milliseconds limit_;
  QTimer tick_;
  QDeadlineTimer deadline_;
  std::deque<Step> steps_;
  std::vector<Step> background_;
  bool acting_ = false;
  std::string failure_;
  std::function<void()> end_;
  bool ended_ = false;
  std::set<QString> boxesSeen_;
};

}  // namespace zr::testing
