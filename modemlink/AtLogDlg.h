#pragma once
// CAtLogDlg: the channel's optional log window ("AT-Commands"), a list of
// every command written and every line received, in the order the line saw
// them.
//
// The window belongs to the GUI thread that created it. AddLog may be called
// from any thread (the channel's sender and reader, under its line lock): the
// entries wait in a queue and reach the list by one queued call per burst, in
// the order they were added, so a slow window never holds up the line. The
// list is refreshed at most once per refresh interval: a burst of lines costs
// one insertion and one repaint, not one each, which keeps the window's
// thread (in a program, the thread that also handles the channel's
// notifications) free for its other work. The list is a view over a plain
// list of strings, so an entry costs one string, not a list item object.

#include <QDialog>
#include <QStringList>

#include <chrono>
#include <mutex>
#include <string>

class QListView;
class QTimer;

class CAtLogModel;

class CAtLogDlg : public QDialog {
 public:
  // The list box's object name, after its resource id.
  static constexpr const char* kListName = "9003";
  // Longest time an entry waits before the list shows it.
  static constexpr std::chrono::milliseconds kRefreshInterval{40};

  // Creates the window without a parent and shows it. Null when this thread
  // cannot own widgets: no QApplication (a program without a display) or a
  // thread other than the application's.
  static CAtLogDlg* CreateShown();
  // Ends the window (as cancelled) and deletes it on its own thread: at once
  // when called there, else by a queued call.
  static void Dispose(CAtLogDlg* dlg);

  CAtLogDlg();
  ~CAtLogDlg() override;
  CAtLogDlg(const CAtLogDlg&) = delete;
  CAtLogDlg& operator=(const CAtLogDlg&) = delete;

  // Appends one entry; a final CR LF is dropped. Any thread.
  void AddLog(const std::u16string& text);

  // GUI thread: the list as shown (entries already moved in).
  QListView* List() const { return list_; }
  int Count() const;
  QString Entry(int row) const;
  void Clear();

 protected:
  // Escape and Enter would end the dialog: they are swallowed.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // GUI thread: moves the queued entries into the list.
  void Drain();

  CAtLogModel* model_;
  QListView* list_;
  QTimer* refresh_;  // single shot, started by the first entry of a burst
  std::mutex mutex_;
  QStringList pending_;  // guarded by mutex_
};
