/*
 * Checks the message box dialog by itself and through the UI object that the editor context calls.
 * The first tests build the dialog directly and look at its buttons, layout and end codes. The
 * fixture tests call ShowMessageBox on the context, which does not return until the box has ended;
 * their clicks are therefore queued beforehand with a zero timer and run in the box's event loop.
 */
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/shell/dialogs/CColorStaticST.h"
#include "contactdeck/shell/dialogs/DlgMessageBox.h"
#include "contactdeck/shell/dialogs/QtMessageBox.h"
#include "tests/contactdeck_dialogs/DialogTesting.h"

#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace zr::contactdeck {
namespace {

using dialogtest::ExecWith;
using dialogtest::Find;

TEST(DlgMessageBox, ShowsTheButtonsOfItsTypeInItsLanguage) {
  struct Case {
    int type;
    bool japanese;
    std::vector<int> shown;
    std::vector<int> hidden;
    std::vector<QString> texts;  // of the shown buttons, in order
  };
  // Button 1003 stands alone, while 1 and 2 are the OK and Cancel pair. Only the texts depend on
  // the language, not which buttons are shown.
  const Case cases[] = {
      {kMessageBoxOk, false, {1003}, {1, 2}, {"OK"}},
      {kMessageBoxOk, true, {1003}, {1, 2}, {"OK"}},
      {kMessageBoxOkCancel, false, {1, 2}, {1003}, {"OK", "Cancel"}},
      {kMessageBoxOkCancel, true, {1, 2}, {1003}, {"OK", "キャンセル"}},
      {kMessageBoxConfirm, false, {1003}, {1, 2}, {"Confirm"}},
      {kMessageBoxConfirm, true, {1003}, {1, 2}, {"確認"}},
      {7, true, {1003}, {1, 2}, {"OK"}},  // unknown types show the single OK
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << (c.japanese ? " ja" : " en"));
    DlgMessageBox box(u"\n\nQ7XNR phone is detached.", c.type, c.japanese);
    box.show();
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      auto& button = Find<QPushButton>(box, c.shown[i]);
      EXPECT_TRUE(button.isVisible());
      EXPECT_EQ(button.text(), c.texts[i]);
    }
    // Find throws for a missing control, so the unused buttons must exist and merely be hidden.
    for (const int id : c.hidden) EXPECT_FALSE(Find<QPushButton>(box, id).isVisible());
    EXPECT_EQ(box.windowTitle(), "ContactDeck");
    EXPECT_EQ(Find<CColorStaticST>(box, DlgMessageBox::kTextId).text(), "\n\nQ7XNR phone is detached.");
    EXPECT_EQ(Find<CColorStaticST>(box, DlgMessageBox::kTextId).CurrentBkColor(), QColor(Qt::white));
    EXPECT_FALSE(Find<CColorStaticST>(box, DlgMessageBox::kIconId).pixmap().isNull());
  }
}

TEST(DlgMessageBox, SingleButtonStandsAtTheRightWhereCancelWouldBe) {
  // The box is not shown here, so its layout must be complete after construction. The unused
  // Cancel button keeps its geometry and serves as the measure for the single one.
  DlgMessageBox box(u"text", kMessageBoxOk, false);
  const QRect single = Find<QPushButton>(box, 1003).geometry();
  EXPECT_EQ(single, Find<QPushButton>(box, 2).geometry());
  EXPECT_GT(single.left(), Find<QPushButton>(box, 1).geometry().right());
  EXPECT_GT(single.left(), box.width() / 2);
  EXPECT_LE(single.right(), box.width());
  EXPECT_LE(single.bottom(), box.height());
}

TEST(DlgMessageBox, EachButtonEndsTheBoxWithItsResult) {
  struct Case {
    const char* name;
    int type;
    std::function<void(DlgMessageBox&)> act;
    int result;
  };
  // The single button has id 1003 but ends the box with 1, the same result as OK of the pair.
  // Closing the window gives 2, like Cancel.
  const Case cases[] = {
      {"single OK", kMessageBoxOk, [](DlgMessageBox& b) { Find<QPushButton>(b, 1003).click(); }, 1},
      {"Confirm", kMessageBoxConfirm, [](DlgMessageBox& b) { Find<QPushButton>(b, 1003).click(); }, 1},
      {"OK of two", kMessageBoxOkCancel, [](DlgMessageBox& b) { Find<QPushButton>(b, 1).click(); }, 1},
      {"Cancel", kMessageBoxOkCancel, [](DlgMessageBox& b) { Find<QPushButton>(b, 2).click(); }, 2},
      {"closed", kMessageBoxOkCancel, [](DlgMessageBox& b) { b.close(); }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DlgMessageBox box(u"text", c.type, true);
    EXPECT_EQ(ExecWith(box, [&] { c.act(box); }), c.result);
  }
}

class QtMessageBoxTest : public ::testing::Test {
 protected:
  QtMessageBoxTest() { context_.SetMessageBoxUi(&ui_); }
  // ui_ is declared after context_ and so destroyed first. Unsetting it here keeps the context
  // from holding a pointer to a destroyed object.
  ~QtMessageBoxTest() override { context_.SetMessageBoxUi(nullptr); }

  void ClickShown(int id) {
    // Stops before the dereference if no box is shown, but leaves only this helper, not the test.
    ASSERT_NE(ui_.ShownBox(), nullptr);
    Find<QPushButton>(*ui_.ShownBox(), id).click();
  }

  CEditorContext context_;
  QtMessageBox ui_{context_};
};

TEST_F(QtMessageBoxTest, ShowsTheBoxInTheContextsLanguageAndReturnsItsResult) {
  context_.SetLanguage("en");
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(Find<QPushButton>(*ui_.ShownBox(), 2).text(), "Cancel");
    ClickShown(2);
  });
  EXPECT_EQ(context_.ShowMessageBox(u"\n\nPlease upgrade to the new firmware first!", kMessageBoxOkCancel), 2);
  EXPECT_EQ(ui_.ShownBox(), nullptr);
}

TEST_F(QtMessageBoxTest, ANewBoxEndsTheShownOneWithClosed) {
  int second = 0;
  QTimer::singleShot(0, [&] {
    // Runs inside the first box: the second replaces it.
    QTimer::singleShot(0, [&] { ClickShown(1003); });
    // This call runs on top of the first ShowMessageBox, so the first can return only after the
    // timer set above has clicked the second box away.
    second = context_.ShowMessageBox(u"second", kMessageBoxOk);
  });
  EXPECT_EQ(context_.ShowMessageBox(u"first", kMessageBoxOkCancel), kMessageBoxResultClosed);
  EXPECT_EQ(second, kMessageBoxResultOk);
  EXPECT_EQ(ui_.ShownBox(), nullptr);
}

TEST_F(QtMessageBoxTest, EndMessageBoxEndsTheShownBoxAndLaterCallsAreHarmless) {
  QTimer::singleShot(0, [&] { context_.EndMessageBox(kMessageBoxResultClosed); });
  EXPECT_EQ(context_.ShowMessageBox(u"\n\nQ7XNR phone is detached.", kMessageBoxOk), kMessageBoxResultClosed);
  context_.EndMessageBox(kMessageBoxResultClosed);  // none shown: nothing happens
  // After the call with no box shown, a new box must still open, wait for its own click and return
  // OK, so nothing of the earlier end may linger.
  QTimer::singleShot(0, [&] { ClickShown(1003); });
  EXPECT_EQ(context_.ShowMessageBox(u"again", kMessageBoxConfirm), kMessageBoxResultOk);
}

}  // namespace
}  // namespace zr::contactdeck
