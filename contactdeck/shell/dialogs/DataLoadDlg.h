#pragma once
// DataLoadDlg: the caption-less popup that checks the chosen CSV files on a
// worker thread (LoadCsvFiles) and animates "Data Loading" on the worker's
// progress ticks meanwhile. It ends with the check's result code when the
// worker is done, with the lParam of an outside end notice (-1 when the
// phone went away), or with 2 when it is closed; in every case only after
// the worker has stopped. The check's records are the popup's once it
// ended (TakeLoad).

#include "contactdeck/data/CsvLoad.h"
#include "platform/messages/MessageLoop.h"

#include <QDialog>

#include <cstdint>
#include <thread>
#include <utility>

class QLabel;

namespace zr::contactdeck {

class CEditorContext;

class DataLoadDlg : public QDialog, public msg::Window {
 public:
  static constexpr int kTextId = 1025;
  static constexpr int kClosed = 2;  // the close request's result
  // The close request as a window message (the system close command).
  static constexpr msg::UINT kWmClose = 0x0010;

  DataLoadDlg(CEditorContext& context, msg::MessageLoop& loop, QWidget* parent = nullptr);
  ~DataLoadDlg() override;

  void reject() override;

  // After the popup ended: what the worker's check gave (empty when it was
  // stopped).
  CsvLoad TakeLoad() { return std::move(load_); }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  msg::LRESULT WindowProc(msg::UINT message, msg::WPARAM wParam, msg::LPARAM lParam) override;

 private:
  void Start();
  void OnProgressTick();
  void Finish(int result);
  void StopWorker();

  CEditorContext& context_;
  QLabel* text_;
  std::int32_t counter_ = 0;
  std::thread worker_;
  CsvLoad load_;  // the worker's until it has been joined
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace zr::contactdeck
