#include "upgrader/ui/ATLog.h"

#include "upgrader/ui/QtColour.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace zr::upgrader {

namespace {

QString KindPrefix(LogKind kind) {
  switch (kind) {
    case LogKind::Transmitted: return QStringLiteral("T: ");
    case LogKind::Received: return QStringLiteral("R: ");
    case LogKind::Information: break;
  }
  return QStringLiteral(" ");
}

// The text as the document shows it: a line break of its own ("\r\n", "\n"
// or a lone "\r") is one break; text without one gets "\n".
QString Body(const QString& text) {
  if (!text.contains(u'\n') && !text.contains(u'\r')) return text + u'\n';
  QString body = text;
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  body.replace(u'\r', u'\n');
  return body;
}

QAction* MenuItem(const char* id, const QString& text, QWidget* parent) {
  auto* action = new QAction(text, parent);
  action->setObjectName(id);
  return action;
}

}  // namespace

CATLog::CATLog(QWidget* parent)
    : QWidget(parent, Qt::Window),
      editor_(new QTextEdit(this)),
      clean_(MenuItem("32771", "&Clean", this)),
      exit_(MenuItem("32779", "&Exit", this)),
      menu_(new QMenu(QStringLiteral("Menu"), this)),
      now_([] { return QDateTime::currentDateTime(); }) {
  setObjectName("130");
  setWindowTitle("Dialog");
  editor_->setObjectName("1002");
  editor_->setReadOnly(true);
  editor_->setUndoRedoEnabled(false);  // a log has nothing to undo; keeps appending cheap
  editor_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(editor_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ShowMenu(editor_->viewport()->mapToGlobal(pos)); });
  connect(clean_, &QAction::triggered, this, [this] { Clean(); });
  connect(exit_, &QAction::triggered, this, [this] { RequestHide(); });
  menu_->setObjectName("131");
  menu_->addAction(clean_);
  menu_->addAction(exit_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(editor_);
  move(0, 200);
  resize(400, 700);
  hide();
}

QString CATLog::TimeStamp(const QDateTime& when) { return when.toString(QStringLiteral("[yyyy/MM/dd hh:mm:ss.zzz]")); }

void CATLog::AppendLine(const QString& text, LogKind kind, COLORREF colour) { AppendLine(now_(), text, kind, colour); }

void CATLog::AppendLine(const QDateTime& when, const QString& text, LogKind kind, COLORREF colour) {
  InsertLine(BurstCursor(), when, text, kind, colour);
}

void CATLog::AppendLines(const std::vector<std::pair<QDateTime, LogLine>>& lines) {
  for (const auto& [when, line] : lines) AppendLine(when, QString::fromStdString(line.text), line.kind, line.colour);
}

QTextCursor& CATLog::BurstCursor() {
  // Lines come in bursts. They go into one edit block that stays open until
  // the event loop runs again, so the view lays out and scrolls once per
  // burst rather than once per line; the text itself is in place at once.
  if (!burst_) {
    burst_.emplace(editor_->document());
    burst_->beginEditBlock();
    QMetaObject::invokeMethod(
        this, [this] { EndBurst(); }, Qt::QueuedConnection);
  }
  burst_->movePosition(QTextCursor::End);
  return *burst_;
}

void CATLog::EndBurst() {
  if (!burst_) return;
  burst_->endEditBlock();
  burst_.reset();
  ScrollToEnd();
}

void CATLog::InsertLine(QTextCursor& cursor, const QDateTime& when, const QString& text, LogKind kind,
                        COLORREF colour) {
  QTextCharFormat format;
  format.setForeground(ToQColor(colour));
  cursor.insertText(TimeStamp(when) + KindPrefix(kind) + Body(text), format);
}

void CATLog::ScrollToEnd() {
  // The caret goes to the end, as new lines are written there, and the view
  // follows it.
  QTextCursor end = editor_->textCursor();
  end.movePosition(QTextCursor::End);
  editor_->setTextCursor(end);
  editor_->ensureCursorVisible();
}

void CATLog::Clean() {
  EndBurst();
  editor_->clear();
}

void CATLog::ShowMenu(const QPoint& at) { menu_->exec(at); }

void CATLog::RequestHide() {
  if (onHideRequested_) {
    onHideRequested_();
  } else {
    hide();
  }
}

void CATLog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    RequestHide();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CATLog::closeEvent(QCloseEvent* event) {
  // Closing is hiding: the engine keeps the window for the program's life.
  event->ignore();
  RequestHide();
}

}  // namespace zr::upgrader
