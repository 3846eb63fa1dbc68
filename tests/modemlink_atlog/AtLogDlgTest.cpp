// The log window on its own: what an entry shows, the entry limit, keys that
// would end a dialog, and disposal from another thread.
#include "modemlink/AtLogDlg.h"
#include "modemlink/AtLogLimit.h"
#include "tests/support/QtEvents.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace zr::test {
namespace {

using zr::testing::DrainEvents;

class AtLogDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg.reset(CAtLogDlg::CreateShown());
    ASSERT_NE(dlg, nullptr);
  }
  std::u16string Entry(int row) { return dlg->Entry(row).toStdU16String(); }
  // Runs Qt's events until the list holds `count` entries.
  bool Shows(std::size_t count) {
    return zr::testing::RunEventsUntil([&] { return dlg->Count() == static_cast<int>(count); });
  }

  std::unique_ptr<CAtLogDlg> dlg;
};

TEST_F(AtLogDlgTest, WindowHasItsTitleAndOneEmptyList) {
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("AT-Commands"));
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->Count(), 0);
  EXPECT_EQ(dlg->List()->objectName(), QStringLiteral("9003"));
  // The list fills the window but for its margins.
  EXPECT_TRUE(dlg->rect().contains(dlg->List()->geometry()));
  EXPECT_GT(dlg->List()->width(), dlg->width() * 9 / 10);
}

TEST_F(AtLogDlgTest, LongLinesGiveNoHorizontalScrollBar) {
  dlg->AddLog(std::u16string(2000, u'x') + u"\r\n");
  ASSERT_TRUE(Shows(1));
  DrainEvents();
  EXPECT_FALSE(dlg->List()->horizontalScrollBar()->isVisible());
}

TEST_F(AtLogDlgTest, EntryShowsTheTextWithoutAFinalLineEnd) {
  const struct {
    std::u16string added;
    std::u16string shown;
  } cases[] = {
      {u"OK\r\n", u"OK"},   {u"AT+GGMR\r", u"AT+GGMR\r"},  // a command keeps its CR
      {u"OK", u"OK"},       {u"a\r\n\r\n", u"a\r\n"},      // one line end only
      {u"\r\n", u""},       {u"a\n", u"a\n"},
      {u"\r\nb", u"\r\nb"}, {u"caf\u00E9\r\n", u"caf\u00E9"},  // a byte above 0x7F widened as it came
  };
  for (const auto& c : cases) dlg->AddLog(c.added);
  ASSERT_TRUE(Shows(std::size(cases)));
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) EXPECT_EQ(Entry(i), cases[i].shown) << i;
}

TEST_F(AtLogDlgTest, NewLastEntryIsCurrentAndNothingStaysSelected) {
  std::size_t added = 0;
  for (const char16_t* text : {u"one", u"two", u"three"}) {
    dlg->AddLog(text);
    ASSERT_TRUE(Shows(++added));
    EXPECT_EQ(dlg->List()->currentIndex().row(), dlg->Count() - 1);
    EXPECT_FALSE(dlg->List()->selectionModel()->hasSelection());
  }
}

// Entries added one drain at a time and entries that pile up in one burst
// give the same list.
TEST_F(AtLogDlgTest, AfterTheLimitTheListStartsAgainWithTheNextEntry) {
  const std::size_t limit = zr::modemlink::kMaxAtLogEntries;
  // Hidden: painting a list this long only costs time here (and, under
  // ThreadSanitizer, Qt's painting threads are not instrumented).
  dlg->hide();
  for (bool drainBeforeLast : {true, false}) {
    dlg->Clear();
    for (std::size_t i = 0; i < limit; ++i) dlg->AddLog(u"line " + std::u16string(1, u'0' + i % 10));
    if (drainBeforeLast) {
      ASSERT_TRUE(Shows(limit));
      EXPECT_EQ(Entry(0), u"line 0");
    }
    dlg->AddLog(u"next");
    dlg->AddLog(u"after");
    ASSERT_TRUE(Shows(2)) << drainBeforeLast;
    EXPECT_EQ(Entry(0), u"next");
    EXPECT_EQ(Entry(1), u"after");
  }
}

TEST_F(AtLogDlgTest, EscapeAndEnterLeaveTheWindowOpen) {
  dlg->AddLog(u"OK");
  ASSERT_TRUE(Shows(1));
  for (QWidget* target : {static_cast<QWidget*>(dlg->List()), static_cast<QWidget*>(dlg.get())}) {
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
      DrainEvents();
      EXPECT_TRUE(dlg->isVisible()) << key << " on " << target->metaObject()->className();
      EXPECT_EQ(dlg->result(), 0);
    }
  }
}

TEST_F(AtLogDlgTest, DisposedFromAnotherThreadGoesOnItsOwnThread) {
  dlg->AddLog(u"queued, never shown");
  QPointer<CAtLogDlg> watch(dlg.get());
  std::thread other([d = dlg.release()] { CAtLogDlg::Dispose(d); });
  other.join();
  EXPECT_TRUE(zr::testing::RunEventsUntil([&] { return watch.isNull(); }));
}

TEST(AtLogDlgWithoutWidgets, NoWindowOffTheApplicationThread) {
  CAtLogDlg* made = nullptr;
  std::thread other([&] { made = CAtLogDlg::CreateShown(); });
  other.join();
  EXPECT_EQ(made, nullptr);
}

}  // namespace
}  // namespace zr::test
