#include "contactdeck/shell/dialogs/DataLoadDlg.h"

#include "contactdeck/data/EditorContext.h"
#include "contactdeck/shell/dialogs/DialogUnits.h"
#include "contactdeck/shell/dialogs/EditorFonts.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace zr::contactdeck {

namespace {
const QString kLoadingText = QStringLiteral("Data Loading");
const QString kDot = QStringLiteral(" .");
constexpr int kDotsInTurn = 4;  // none, one, two, three dots
}  // namespace

DataLoadDlg::DataLoadDlg(CEditorContext& context, msg::MessageLoop& loop, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), msg::Window(loop), context_(context) {
  setObjectName(QStringLiteral("137"));
  setFont(EditorFont(kShellDlgPoints));
  const DialogUnits du(font());
  text_ = new QLabel(kLoadingText, this);
  text_->setObjectName(QString::number(kTextId));
  text_->setFont(EditorFont(kLoadingTextPoints));
  // The 18 point text with all its dots is larger than its resource box at
  // 8 point units; the box (and the popup) grow so that nothing is cut.
  QRect place = du.Rect(20, 11, 105, 15);
  const QString longest = kLoadingText + kDot.repeated(kDotsInTurn - 1);
  place.setWidth(std::max(place.width(), text_->fontMetrics().horizontalAdvance(longest) + du.X(2)));
  place.setHeight(std::max(place.height(), text_->sizeHint().height()));
  text_->setGeometry(place);
  setFixedSize(du.Size(132, 33).expandedTo(QSize(place.right() + du.X(7), place.bottom() + du.Y(7))));
}

DataLoadDlg::~DataLoadDlg() {
  if (context_.LoadPopupWindow() == Handle()) context_.SetLoadPopupWindow({});
  DestroyWindow();
  StopWorker();
}

void DataLoadDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!started_) Start();
}

void DataLoadDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Without a caption the popup still needs an edge against the window
  // behind it.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void DataLoadDlg::Start() {
  started_ = true;
  context_.SetLoadPopupWindow(Handle());
  counter_ = 0;
  context_.ClearCsvLoadStop();
  worker_ = std::thread([this, window = Handle()] {
    load_ = context_.LoadCsvFiles(window);
    msg::PostMessage(window, kWmDataLoad, kDataLoadEnd, load_.code);
  });
}

msg::LRESULT DataLoadDlg::WindowProc(msg::UINT message, msg::WPARAM wParam, msg::LPARAM lParam) {
  if (message == kWmClose) reject();
  if (message != kWmDataLoad) return 0;
  if (wParam == kDataLoadProgress) OnProgressTick();
  if (wParam == kDataLoadEnd) Finish(static_cast<int>(lParam));
  return 0;
}

void DataLoadDlg::OnProgressTick() {
  if (counter_ % kDotsInTurn == 0) {
    text_->setText(kLoadingText);
    counter_ = 0;
  } else {
    text_->setText(text_->text() + kDot);
  }
  ++counter_;
}

void DataLoadDlg::reject() { Finish(kClosed); }

void DataLoadDlg::Finish(int result) {
  // The first end counts: the worker's own notice may still be queued
  // behind an outside one.
  if (finished_) return;
  finished_ = true;
  StopWorker();
  if (context_.LoadPopupWindow() == Handle()) context_.SetLoadPopupWindow({});
  done(result);
}

void DataLoadDlg::StopWorker() {
  if (!worker_.joinable()) return;
  context_.RequestCsvLoadStop();
  worker_.join();
  context_.ClearCsvLoadStop();
}

}  // namespace zr::contactdeck
