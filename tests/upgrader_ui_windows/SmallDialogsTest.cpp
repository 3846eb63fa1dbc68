/*
 * Runs the upgrade-or-exit prompt and the about box through their real modal loops and checks
 * their results, texts and fonts. Controls are looked up by object name, and the names are numeric
 * strings such as "1" for a button. Since exec() blocks until the dialog closes, each user action
 * is queued beforehand with a zero-delay timer and fires once the loop is running.
 */
#include "upgrader/ui/AboutDlg.h"
#include "upgrader/ui/ViewDialog.h"
#include "upgrader/ui/resources/UpgraderStrings.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace zr::upgrader {
namespace {

// Throws when the control is missing, so the test fails with the id in its message instead of
// dereferencing null.
template <typename T>
T& Find(const QWidget& parent, const char* id) {
  T* child = parent.findChild<T*>(id);
  if (!child) throw std::runtime_error(std::string("no control ") + id);
  return *child;
}

TEST(CViewDialog, ReturnsWhatTheUserChose) {
  struct Case {
    const char* name;
    std::function<void(CViewDialog&)> act;
    int result;
  };
  const Case cases[] = {
      {"&Upgrade", [](CViewDialog& d) { Find<QPushButton>(d, "1").click(); }, CViewDialog::kUpgrade},
      {"Exit", [](CViewDialog& d) { Find<QPushButton>(d, "2").click(); }, CViewDialog::kExit},
      {"Escape",
       [](CViewDialog& d) {
         // The key goes to the dialog itself, not to a button, so its own key handling chooses the
         // result.
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(&d, &escape);
       },
       CViewDialog::kExit},
      {"Enter (default button)",
       [](CViewDialog& d) {
         QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QCoreApplication::sendEvent(&d, &enter);
       },
       CViewDialog::kUpgrade},
      {"close button", [](CViewDialog& d) { d.close(); }, CViewDialog::kExit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CViewDialog dialog;
    QTimer::singleShot(0, &dialog, [&] { c.act(dialog); });
    EXPECT_EQ(dialog.exec(), c.result);
  }
}

TEST(CViewDialog, ShowsItsTextUnderASpaceTitle) {
  CViewDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), " ");
  EXPECT_TRUE(Find<QPushButton>(dialog, "1").isDefault());
  EXPECT_EQ(Find<QPushButton>(dialog, "1").text(), "&Upgrade");
  EXPECT_EQ(Find<QPushButton>(dialog, "2").text(), "Exit");
  bool found = false;
  for (const QLabel* label : dialog.findChildren<QLabel*>())
    found |= label->text() == "You can exit or upgrade another phone now.";
  EXPECT_TRUE(found);
  EXPECT_EQ(dialog.font().family(), "Microsoft Sans Serif");
  EXPECT_EQ(dialog.font().pointSize(), 10);
}

TEST(CAboutDlg, ShowsTheProgramVersionAndNotice) {
  QPixmap picture(32, 32);
  picture.fill(Qt::red);
  // Braces are needed: with parentheses this line would declare a function.
  CAboutDlg about{QIcon(picture)};
  EXPECT_EQ(Find<QLabel>(about, "1015").text(), "Astrova ZR-MAX Upgrader Version (v1.0) ");
  const QString notice = Find<QLabel>(about, "1016").text();
  // Guards the comparison below, which would also pass if the label and the string table were both
  // empty.
  EXPECT_FALSE(notice.isEmpty());
  EXPECT_EQ(notice, QString::fromStdU16String(UpgraderText(176)));
  EXPECT_FALSE(Find<QLabel>(about, "152").pixmap().isNull());
  EXPECT_EQ(about.windowTitle(), "Veltel R4WKZ Upgrader");
  EXPECT_EQ(about.font().family(), "MS Sans Serif");
  EXPECT_EQ(about.font().pointSize(), 9);

  QTimer::singleShot(0, &about, [&] { Find<QPushButton>(about, "1").click(); });
  EXPECT_EQ(about.exec(), QDialog::Accepted);
}

}  // namespace
}  // namespace zr::upgrader
