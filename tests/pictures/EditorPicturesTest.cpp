// ContactDeck's pictures: every icon at the sizes the windows show it,
// icons that must differ, and the message box's backdrop.

#include <QImage>

#include <gtest/gtest.h>

#include "contactdeck/shell/pictures/EditorPictures.h"

namespace zr::contactdeck {
namespace {

const int kIcons[] = {kIconProgram, kIconBook, kIconBookWithPeople, kIconOverwrite, kIconSave};

struct IconUse {
  int id;
  int side;
};

// Where each icon is shown (the program icon in the title bar, the task
// bar, the about box and a launcher).
const IconUse kUses[] = {
    {kIconProgram, 16},
    {kIconProgram, 32},
    {kIconProgram, 48},
    {kIconProgram, 256},
    {kIconBook, 16},
    {kIconBook, kFileIconSide},
    {kIconBookWithPeople, 16},
    {kIconBookWithPeople, kFileIconSide},
    {kIconOverwrite, kButtonIconSide},
    {kIconOverwrite, kConfirmIconSide},
    {kIconSave, kButtonIconSide},
};

TEST(EditorIcons, EachIsDrawnAtTheSizesItIsShownAt) {
  for (const IconUse& use : kUses) {
    const QIcon icon = EditorIcon(use.id);
    ASSERT_FALSE(icon.isNull()) << use.id;
    const QSize size(use.side, use.side);
    EXPECT_EQ(icon.pixmap(size).size(), size) << use.id;
    for (qreal dpr : {1.0, 2.0}) {
      const QPixmap pixmap = EditorIconPixmap(use.id, use.side, dpr);
      ASSERT_FALSE(pixmap.isNull()) << use.id;
      EXPECT_EQ(pixmap.size(), size * dpr) << use.id;
      EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), dpr);
    }
  }
}

TEST(EditorIcons, UnknownNumbersGiveNullPictures) {
  for (int id : {0, -1, 100, 129, 131, 136, 139, 147, 152}) {
    EXPECT_TRUE(EditorIcon(id).isNull()) << id;
    EXPECT_TRUE(EditorIconPixmap(id, 32).isNull()) << id;
  }
  EXPECT_TRUE(EditorIconPixmap(kIconBook, 0).isNull());
}

TEST(EditorIcons, NoTwoIconsLookAlike) {
  // Notably the book with and without people, and the arrow either way.
  for (int a : kIcons) {
    for (int b : kIcons) {
      if (a >= b) continue;
      EXPECT_NE(EditorIconPixmap(a, kFileIconSide).toImage(), EditorIconPixmap(b, kFileIconSide).toImage())
          << a << " and " << b;
    }
  }
}

TEST(EditorIcons, DrawSomethingAndLeaveTheirMarginsClear) {
  for (int id : kIcons) {
    const QImage image = EditorIconPixmap(id, kButtonIconSide).toImage();
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) covered += image.pixelColor(x, y).alpha() > 0;
    }
    EXPECT_GT(covered, image.width() * image.height() / 4) << id;
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << id;
  }
}

TEST(Bitmap139, IsWhiteAboveRow93AndLightGreyBelow) {
  for (qreal dpr : {1.0, 2.0}) {
    const QPixmap bitmap = Bitmap139(dpr);
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(bitmap.size(), QSize(420, 190) * dpr);
    EXPECT_FALSE(bitmap.hasAlphaChannel());
    const QImage image = bitmap.toImage();
    for (int y = 0; y < image.height(); ++y) {
      const QColor expected = y < 93 * dpr ? QColor(255, 255, 255) : QColor(0xf0, 0xf0, 0xf0);
      for (int x = 0; x < image.width(); ++x) {
        ASSERT_EQ(image.pixelColor(x, y), expected) << "dpr " << dpr << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace zr::contactdeck
