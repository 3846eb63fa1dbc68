/*
 * Feeds lines to the AT log window, directly and through its adapter, and checks the resulting
 * text, the colour of each piece and whether the window is showing. Tests that compare whole lines
 * fix the time, by a clock set on the window or by a time passed with the line, so that the stamps
 * are exact. The adapter tests make their calls first and run the Qt events afterwards, because
 * the adapter only queues work for the window. What they check is therefore the order in which
 * that queue is carried out.
 */
#include "tests/support/QtEvents.h"
#include "upgrader/ui/ATLog.h"
#include "upgrader/ui/ATLogAdapter.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <thread>

namespace zr::upgrader {
namespace {

using zr::testing::RunEventsUntil;

// The 5 milliseconds show that the stamp pads them to three digits: ".005".
const QDateTime kNoon(QDate(2026, 12, 14), QTime(12, 3, 4, 5));

// Each piece of text of the log with its colour, in order.
std::vector<std::pair<QString, QColor>> Runs(const CATLog& log) {
  // Neighbouring text of one format comes back as a single fragment, but a fragment never crosses
  // a block. A line in one colour thus gives one entry, and the empty block after a final break
  // gives none.
  std::vector<std::pair<QString, QColor>> runs;
  const QTextDocument& doc = *log.Editor()->document();
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      runs.emplace_back(it.fragment().text(), it.fragment().charFormat().foreground().color());
  return runs;
}

// Blocks are joined with "\n", so a break at the end of the log shows as a trailing "\n".
QString Text(const CATLog& log) { return log.Editor()->toPlainText(); }

struct LogCase {
  const char* name;
  QString text;
  LogKind kind;
  COLORREF colour;
  QString shown;  // the line as the window shows it
  // Written out as red, green, blue instead of being converted from `colour`, so that swapped
  // channels would be noticed: COLORREF keeps red in its lowest byte.
  QColor qcolour;
};

TEST(CATLog, EachLineIsStampedPrefixedBrokenAndColoured) {
  // A break is added only to text that has none: "OK" becomes "OK\n", while "one\ntwo" stays
  // without one at its end. CR LF counts as one break. The stamp and prefix come once for each
  // call, not for each line inside the text. The colour is the caller's and does not follow from
  // the kind, as the received text in red shows.
  const LogCase cases[] = {
      {"transmitted, own CR LF", "AT+GMR\r\n", LogKind::Transmitted, kColourTransmit,
       "[2026/12/14 12:03:04.005]T: AT+GMR\n", QColor(153, 51, 0)},
      {"received, no break", "OK", LogKind::Received, kColourReceive, "[2026/12/14 12:03:04.005]R: OK\n",
       QColor(0, 0, 255)},
      {"information, own LF", "found COM5 port\n", LogKind::Information, kColourBlack,
       "[2026/12/14 12:03:04.005] found COM5 port\n", QColor(0, 0, 0)},
      {"timer line", "IDT_WRITE_RESPONSE timer set\n", LogKind::Information, kColourTimer,
       "[2026/12/14 12:03:04.005] IDT_WRITE_RESPONSE timer set\n", QColor(204, 153, 0)},
      {"lone CR is its own break", "a\rb", LogKind::Information, kColourRed, "[2026/12/14 12:03:04.005] a\nb",
       QColor(255, 0, 0)},
      {"break inside, none at the end", "one\ntwo", LogKind::Received, kColourRed,
       "[2026/12/14 12:03:04.005]R: one\ntwo", QColor(255, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CATLog log;
    // Must come before the append, since this form of AppendLine takes no time of its own.
    log.SetClock([] { return kNoon; });
    log.AppendLine(c.text, c.kind, c.colour);
    EXPECT_EQ(Text(log), c.shown);
    // Covers the stamp and the prefix too: they share the colour of their text.
    for (const auto& [text, colour] : Runs(log)) EXPECT_EQ(colour, c.qcolour) << text.toStdString();
  }
}

TEST(CATLog, LinesFollowEachOtherInTheirOwnColours) {
  CATLog log;
  log.AppendLine(kNoon, "AT\r\n", LogKind::Transmitted, kColourTransmit);
  // 4.005 s plus 1234 ms gives the 05.239 expected below.
  log.AppendLine(kNoon.addMSecs(1234), "OK\r\n", LogKind::Received, kColourReceive);
  log.AppendLine(kNoon.addSecs(3600), "done", LogKind::Information, kColourRed);
  EXPECT_EQ(Text(log),
            "[2026/12/14 12:03:04.005]T: AT\n"
            "[2026/12/14 12:03:05.239]R: OK\n"
            "[2026/12/14 13:03:04.005] done\n");
  const auto runs = Runs(log);
  // Stamp, prefix and text of a line form one run, so three lines give three. The check has to
  // stop the test here, because the indexing below relies on it.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].second, QColor(153, 51, 0));
  EXPECT_EQ(runs[1].second, QColor(0, 0, 255));
  EXPECT_EQ(runs[2].second, QColor(255, 0, 0));
}

TEST(CATLog, StartsHiddenAtItsPlace) {
  CATLog log;
  EXPECT_FALSE(log.isVisible());
  EXPECT_EQ(log.pos(), QPoint(0, 200));
  EXPECT_EQ(log.size(), QSize(400, 700));
  EXPECT_EQ(log.windowTitle(), "Dialog");
  EXPECT_TRUE(log.Editor()->isReadOnly());
}

// Finds an item by its object name, the command number as text. A missing item throws, which fails
// the test instead of dereferencing null. The log owns the action, so the reference is good only
// while the log lives.
QAction& MenuItem(const CATLog& log, const char* id) {
  auto* action = log.findChild<QAction*>(id);
  if (!action) throw std::runtime_error(std::string("no menu item ") + id);
  return *action;
}

TEST(CATLog, CleanEmptiesTheLog) {
  CATLog log;
  log.AppendLine(kNoon, "AT", LogKind::Transmitted, kColourTransmit);
  EXPECT_EQ(MenuItem(log, "32771").text(), "&Clean");
  MenuItem(log, "32771").trigger();
  EXPECT_TRUE(Text(log).isEmpty());
  log.AppendLine(kNoon, "OK", LogKind::Received, kColourReceive);  // and it keeps logging
  EXPECT_EQ(Text(log), "[2026/12/14 12:03:04.005]R: OK\n");
}

// Escape, the window's close button and "&Exit" ask for hiding; the window
// stays (the engine decides, and it hides it through Show(false)).
TEST(CATLog, HideRequestsInsteadOfClosing) {
  struct Case {
    const char* name;
    std::function<void(CATLog&)> act;
  };
  const Case cases[] = {
      {"Escape in the text",
       [](CATLog& log) {
         // sendEvent delivers before it returns and does not take ownership, so the event can live
         // on the stack.
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(log.Editor(), &escape);
       }},
      {"close button", [](CATLog& log) { log.close(); }},
      {"&Exit", [](CATLog& log) { MenuItem(log, "32779").trigger(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CATLog log;
    int requests = 0;
    log.SetHideRequestHandler([&] { ++requests; });
    // Shown first, otherwise the visibility checks after the action would prove nothing.
    log.show();
    c.act(log);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(log.isVisible());

    CATLog alone;  // without an owner to ask, the window hides itself
    alone.show();
    c.act(alone);
    EXPECT_FALSE(alone.isVisible());
  }
}

TEST(CATLog, OtherKeysDoNotHide) {
  CATLog log;
  int requests = 0;
  log.SetHideRequestHandler([&] { ++requests; });
  log.show();
  // Goes to the editor by the same way as Escape above, so only the key differs.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(log.Editor(), &enter);
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(log.isVisible());
}

TEST(CATLogAdapter, LinesFromTheEngineThreadKeepTheirOrder) {
  CATLog log;
  CATLogAdapter adapter(log);
  constexpr int kLines = 2000;
  const LogKind kinds[] = {LogKind::Transmitted, LogKind::Received, LogKind::Information};
  std::thread engine([&] {
    for (int i = 0; i < kLines; ++i) {
      // Showing the window halfway must neither lose nor reorder the lines around it.
      if (i == kLines / 2) adapter.Show(true);
      adapter.Log({"line " + std::to_string(i) + "\n", Rgb(0, 0, static_cast<std::uint8_t>(i % 256)), kinds[i % 3]});
    }
  });
  // Joined before any event is run: Log and Show must return without waiting for the window's
  // thread, or this would hang.
  engine.join();
  // Each line ends in a break, so 2000 lines leave 2001 blocks, the last one empty.
  ASSERT_TRUE(RunEventsUntil([&] { return log.Editor()->document()->blockCount() == kLines + 1; }));
  EXPECT_TRUE(log.isVisible());

  const QTextDocument& doc = *log.Editor()->document();
  int i = 0;
  // In the same order as `kinds`. The stamp before the bracket is the real time here, hence the
  // comparison of line ends only.
  const char* prefixes[] = {"]T: ", "]R: ", "] "};
  for (QTextBlock b = doc.begin(); b.isValid() && i < kLines; b = b.next(), ++i) {
    ASSERT_TRUE(b.text().endsWith(QString(prefixes[i % 3]) + "line " + QString::number(i))) << b.text().toStdString();
    ASSERT_EQ(b.begin().fragment().charFormat().foreground().color(), QColor(0, 0, i % 256));
  }
}

// Notes the log's text whenever the window is shown or hidden.
class VisibilityWatch : public QObject {
 public:
  explicit VisibilityWatch(CATLog& log) : log_(log) { log.installEventFilter(this); }
  std::vector<std::pair<bool, QString>> seen;

 protected:
  // Runs before the window handles the event, and false lets the event go on to it. The text is
  // copied at that moment, which ties each change of visibility to the lines appended so far.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
      seen.emplace_back(event->type() == QEvent::Show, Text(log_));
    return false;
  }

 private:
  CATLog& log_;
};

TEST(CATLogAdapter, ShowAndHideComeInOrderWithTheLines) {
  CATLog log;
  log.SetClock([] { return kNoon; });
  CATLogAdapter adapter(log);
  VisibilityWatch watch(log);
  std::thread([&] {
    adapter.Log({"hidden\n", kColourBlack, LogKind::Information});
    adapter.Show(true);
    adapter.Log({"shown\n", kColourBlack, LogKind::Information});
    adapter.Show(false);
  }).join();
  // All four calls are already queued by now. Had the lines overtaken Show(true), the first text
  // noted would end in "shown".
  ASSERT_TRUE(RunEventsUntil([&] { return watch.seen.size() == 2; }));
  ASSERT_EQ(watch.seen.size(), 2u);
  EXPECT_TRUE(watch.seen[0].first);
  EXPECT_TRUE(watch.seen[0].second.endsWith("] hidden\n"));
  EXPECT_FALSE(watch.seen[1].first);
  EXPECT_TRUE(watch.seen[1].second.endsWith("] shown\n"));
}

TEST(CATLogAdapter, LinesQueuedForAGoneWindowAreDropped) {
  auto log = std::make_unique<CATLog>();
  CATLogAdapter adapter(*log);
  adapter.Log({"late\n", kColourBlack, LogKind::Information});
  // Destroys the window between the queuing and the delivery, while the adapter lives on.
  log.reset();
  zr::testing::DrainEvents();  // the queued append finds no window and does nothing
}

}  // namespace
}  // namespace zr::upgrader
