#include "modemlink/AtLogDlg.h"

#include "modemlink/AtLogLimit.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QListWidget>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <string_view>

namespace {

// The window's layout in dialog units: a quarter of the dialog font's mean
// character width across, an eighth of its height down.
constexpr QSize kDialogSize(353, 210);
constexpr QRect kListRect(7, 7, 339, 196);

struct DialogBaseUnits {
  double x;
  double y;
  int Across(int units) const { return static_cast<int>(std::lround(units * x / 4)); }
  int Down(int units) const { return static_cast<int>(std::lround(units * y / 8)); }
};

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  static const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const QFontMetricsF metrics(font);
  return {metrics.horizontalAdvance(kAlphabet) / kAlphabet.size(), metrics.height()};
}

QString EntryText(std::u16string_view text) {
  if (text.ends_with(u"\r\n")) text.remove_suffix(2);
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CAtLogDlg* CAtLogDlg::CreateShown() {
  // Widgets need a QApplication and its thread; without them there is no
  // window, and the channel runs on without one.
  const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) return nullptr;
  auto* dlg = new CAtLogDlg();
  dlg->show();
  return dlg;
}

void CAtLogDlg::Dispose(CAtLogDlg* dlg) {
  if (!dlg) return;
  const auto end = [dlg] {
    dlg->reject();
    delete dlg;
  };
  if (QThread::currentThread() == dlg->thread())
    end();
  else
    QMetaObject::invokeMethod(dlg, end, Qt::QueuedConnection);
}

CAtLogDlg::CAtLogDlg() : list_(new QListWidget(this)), refresh_(new QTimer(this)) {
  setWindowTitle(QStringLiteral("AT-Commands"));
  setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));
  const DialogBaseUnits units = BaseUnitsOf(font());
  resize(units.Across(kDialogSize.width()), units.Down(kDialogSize.height()));
  list_->setObjectName(QString::fromLatin1(kListName));
  list_->setGeometry(units.Across(kListRect.x()), units.Down(kListRect.y()), units.Across(kListRect.width()),
                     units.Down(kListRect.height()));
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // One line of text each: the view need not measure every entry.
  list_->setUniformItemSizes(true);
  refresh_->setSingleShot(true);
  refresh_->setInterval(kRefreshInterval);
  connect(refresh_, &QTimer::timeout, this, [this] { Drain(); });
}

CAtLogDlg::~CAtLogDlg() = default;

void CAtLogDlg::AddLog(const std::u16string& text) {
  QString entry = EntryText(text);
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(entry));
    first = pending_.size() == 1;
  }
  // The first entry of a burst starts the refresh timer on the window's
  // thread; the burst gathers until it fires. The call is dropped if the
  // window goes first.
  if (first)
    QMetaObject::invokeMethod(
        this, [this] { refresh_->start(); }, Qt::QueuedConnection);
}

void CAtLogDlg::Drain() {
  QStringList due;
  {
    std::lock_guard lock(mutex_);
    due.swap(pending_);
  }
  if (due.isEmpty()) return;
  const auto plan =
      zr::modemlink::PlanAtLogAppend(static_cast<std::size_t>(list_->count()), static_cast<std::size_t>(due.size()));
  if (plan.clearFirst) list_->clear();
  list_->addItems(plan.firstKept ? due.mid(static_cast<qsizetype>(plan.firstKept)) : due);
  // Selecting the new last entry brings it into view; the selection itself
  // is not kept.
  list_->setCurrentRow(list_->count() - 1);
  list_->scrollToBottom();
  list_->clearSelection();
}

void CAtLogDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: event->accept(); return;
    default: QDialog::keyPressEvent(event);
  }
}
