#pragma once
// The AT log window: a non-modal rich-text log of the engine's lines, each
// in the colour it is given and stamped with the local time. It starts
// hidden at (0, 200), 400 x 700. Escape, the window's close button and the
// context menu's "&Exit" only ask for it to be hidden (the owner routes the
// request to the engine, which keeps track of the window's visibility).
// Lives on the GUI thread; other threads log through CATLogAdapter.

#include "upgrader/device/LogLine.h"

#include <QDateTime>
#include <QTextCursor>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QTextEdit;

namespace zr::upgrader {

class CATLog : public QWidget {
 public:
  explicit CATLog(QWidget* parent = nullptr);

  // Appends one line: the time stamp, "T: " / "R: " / " " by kind, the text,
  // and "\n" when the text holds no line break of its own. The text is in
  // the document at once; the view lays out and scrolls to the end once the
  // event loop runs again, once for all lines appended meanwhile.
  void AppendLine(const QString& text, LogKind kind, COLORREF colour);
  void AppendLine(const QDateTime& when, const QString& text, LogKind kind, COLORREF colour);
  // Appends several lines (the adapter's batches).
  void AppendLines(const std::vector<std::pair<QDateTime, LogLine>>& lines);

  // Empties the log ("&Clean").
  void Clean();

  // Called when the user asks to hide the window.
  void SetHideRequestHandler(std::function<void()> handler) { onHideRequested_ = std::move(handler); }

  // Time source of AppendLine without a time (tests fix it).
  void SetClock(std::function<QDateTime()> now) { now_ = std::move(now); }

  // "[yyyy/MM/dd hh:mm:ss.zzz]"
  static QString TimeStamp(const QDateTime& when);

  QTextEdit* Editor() const { return editor_; }
  // The "Menu" popup ("&Clean", "&Exit") that a right click opens.
  QMenu* Menu() const { return menu_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void InsertLine(QTextCursor& cursor, const QDateTime& when, const QString& text, LogKind kind, COLORREF colour);
  QTextCursor& BurstCursor();
  void EndBurst();
  void ScrollToEnd();
  void ShowMenu(const QPoint& at);
  void RequestHide();

  QTextEdit* editor_;
  QAction* clean_;
  QAction* exit_;
  QMenu* menu_;
  std::function<void()> onHideRequested_;
  std::function<QDateTime()> now_;
  std::optional<QTextCursor> burst_;  // the open edit block of the current burst
};

}  // namespace zr::upgrader
