#include "modemlink/AtLogDlg.h"

#include "modemlink/AtLogLimit.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QListView>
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

// The entries as a plain list of strings. A burst goes in with one
// insertion; emptying the list is one reset.
class CAtLogModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= entries_.size()) return {};
    return role == Qt::DisplayRole ? QVariant(entries_.at(index.row())) : QVariant();
  }

  const QString& At(int row) const { return entries_.at(row); }

  void Append(QStringList burst) {
    if (burst.isEmpty()) return;
    const auto first = static_cast<int>(entries_.size());
    beginInsertRows({}, first, first + static_cast<int>(burst.size()) - 1);
    entries_.append(std::move(burst));
    endInsertRows();
  }
  void Clear() {
    beginResetModel();
    entries_.clear();
    endResetModel();
  }

 private:
  QStringList entries_;
};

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

CAtLogDlg::CAtLogDlg() : model_(new CAtLogModel(this)), list_(new QListView(this)), refresh_(new QTimer(this)) {
  setWindowTitle(QStringLiteral("AT-Commands"));
  setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));
  const DialogBaseUnits units = BaseUnitsOf(font());
  resize(units.Across(kDialogSize.width()), units.Down(kDialogSize.height()));
  list_->setObjectName(QString::fromLatin1(kListName));
  list_->setModel(model_);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setGeometry(units.Across(kListRect.x()), units.Down(kListRect.y()), units.Across(kListRect.width()),
                     units.Down(kListRect.height()));
  // A list box with a vertical scroll bar only: a long line is cut at the
  // window's edge instead of scrolling the whole list sideways.
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // One line of text each: the view need not measure every entry.
  list_->setUniformItemSizes(true);
  refresh_->setSingleShot(true);
  refresh_->setInterval(kRefreshInterval);
  connect(refresh_, &QTimer::timeout, this, [this] { Drain(); });
}

CAtLogDlg::~CAtLogDlg() = default;

int CAtLogDlg::Count() const { return model_->rowCount(); }

QString CAtLogDlg::Entry(int row) const { return model_->At(row); }

void CAtLogDlg::Clear() { model_->Clear(); }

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
  // window goes first. It is invoked by name so that it carries nothing of
  // ours through Qt's queue (the entries wait under our own lock).
  if (first) QMetaObject::invokeMethod(refresh_, "start", Qt::QueuedConnection);
}

void CAtLogDlg::Drain() {
  QStringList due;
  {
    std::lock_guard lock(mutex_);
    due.swap(pending_);
  }
  if (due.isEmpty()) return;
  const auto plan =
      zr::modemlink::PlanAtLogAppend(static_cast<std::size_t>(Count()), static_cast<std::size_t>(due.size()));
  if (plan.clearFirst) model_->Clear();
  model_->Append(plan.firstKept ? due.mid(static_cast<qsizetype>(plan.firstKept)) : std::move(due));
  // Selecting the new last entry brings it into view; the selection itself
  // is not kept.
  list_->setCurrentIndex(model_->index(Count() - 1));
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
