// The upgrader's pictures: sizes, the button faces' states and names, and
// how the background meets the controls placed on it.

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include "platform/pictures/SvgPicture.h"
#include "platform/pictures/SvgTemplate.h"
#include "upgrader/ui/pictures/ButtonFaces.h"
#include "upgrader/ui/pictures/UpgraderPictures.h"

namespace zr::upgrader {
namespace {

// The state letters that end a face's name. Loops walk them up to the terminating zero; with three
// captions they make 12 names.
const char* const kStates = "UDFX";

// An unknown name gives a null image. Two null images compare equal, so the EXPECT_NE checks below
// fail when faces are missing.
QImage Face(const QString& name, qreal dpr = 1.0) { return ButtonBitmap(name, dpr).toImage(); }

TEST(Bitmap147, IsAnOpaquePictureOfTheClientAreaAtEveryRatio) {
  for (qreal dpr : {1.0, 1.5, 2.0}) {
    const QPixmap bitmap = Bitmap147(dpr);
    ASSERT_FALSE(bitmap.isNull()) << dpr;
    // The client area is 650 x 450 logical pixels, so ratio 1.5 must give 975 x 675 real ones.
    EXPECT_EQ(bitmap.size(), QSize(650, 450) * dpr);
    EXPECT_DOUBLE_EQ(bitmap.devicePixelRatio(), dpr);
    EXPECT_FALSE(bitmap.hasAlphaChannel());
  }
}

TEST(ButtonBitmap, EveryFaceIsAnOpaque79By25PictureAtEveryRatio) {
  const QStringList names = ButtonBitmapNames();
  // Together with the contains() checks below, the count proves that the list holds exactly these
  // 12 names and nothing else.
  ASSERT_EQ(names.size(), 12);
  for (const char* caption : {"OPEN", "START", "EXIT"}) {
    for (const char* s = kStates; *s; ++s) {
      // Gives names such as "&OPEN_U"; the ampersand belongs to the name.
      const QString name = QStringLiteral("&%1_%2").arg(caption).arg(QLatin1Char(*s));
      EXPECT_TRUE(names.contains(name)) << qPrintable(name);
      for (qreal dpr : {1.0, 2.0}) {
        const QPixmap face = ButtonBitmap(name, dpr);
        ASSERT_FALSE(face.isNull()) << qPrintable(name);
        EXPECT_EQ(face.size(), QSize(79, 25) * dpr) << qPrintable(name);
        EXPECT_DOUBLE_EQ(face.devicePixelRatio(), dpr);
        EXPECT_FALSE(face.hasAlphaChannel()) << qPrintable(name);
      }
    }
  }
}

TEST(ButtonBitmap, TheFourStatesOfAButtonAllLookDifferent) {
  for (const QString& caption : ButtonCaptions()) {
    for (const char* a = kStates; *a; ++a) {
      // Starting after a compares each pair once and never a face with itself: six pairs for each
      // caption.
      for (const char* b = a + 1; *b; ++b) {
        const QString nameA = QStringLiteral("&%1_%2").arg(caption).arg(QLatin1Char(*a));
        const QString nameB = QStringLiteral("&%1_%2").arg(caption).arg(QLatin1Char(*b));
        EXPECT_NE(Face(nameA), Face(nameB)) << qPrintable(nameA) << " and " << qPrintable(nameB);
      }
    }
  }
}

TEST(ButtonBitmap, EachButtonShowsItsOwnCaption) {
  // Only faces in the same state are compared, so the state cannot be what makes them differ.
  for (const char* s = kStates; *s; ++s) {
    const QImage open = Face(QStringLiteral("&OPEN_") + QLatin1Char(*s));
    const QImage start = Face(QStringLiteral("&START_") + QLatin1Char(*s));
    const QImage exit = Face(QStringLiteral("&EXIT_") + QLatin1Char(*s));
    EXPECT_NE(open, start) << *s;
    EXPECT_NE(open, exit) << *s;
    EXPECT_NE(start, exit) << *s;
  }
}

TEST(ButtonBitmap, UnknownNamesGiveANullPixmap) {
  // Near misses of valid names: a missing part, wrong case, a doubled character, a stray space, or
  // an underscore where the state letter belongs. The parser and the drawing function must refuse
  // the same names.
  const char* const names[] = {
      "",         "&",        "&OPEN",     "&OPEN_",   "OPEN_U",    "&OPEN_Z", "&open_U",
      "&OPEN_u",  "&OPEN_UU", "&OPENU",    "&CLOSE_U", "&START__U", "&_U",     "&&OPEN_U",
      " &OPEN_U", "&OPEN_U ", "&START___", "&OPEN___", "&EXIT___",
  };
  for (const char* name : names) {
    EXPECT_TRUE(ButtonBitmap(QString::fromLatin1(name)).isNull()) << name;
    EXPECT_FALSE(ParseButtonBitmapName(QString::fromLatin1(name)).has_value()) << name;
  }
}

TEST(ButtonBitmap, NamesAndFacesTranslateBothWays) {
  for (const QString& name : ButtonBitmapNames()) {
    // Names the list offers must all parse, which the next test relies on when it dereferences the
    // result unchecked.
    const std::optional<ButtonFaceName> face = ParseButtonBitmapName(name);
    ASSERT_TRUE(face.has_value()) << qPrintable(name);
    EXPECT_EQ(ButtonBitmapName(face->caption, face->state), name);
  }
}

TEST(ButtonBitmap, TheTemplateIsFilledCompletelyForEveryFace) {
  const QByteArray buttonTemplate = platform::ResourceBytes(QStringLiteral(":/zr/upgrader/button.svg"));
  // An empty template has no placeholders, so without this check the loop would pass with nothing
  // drawn.
  ASSERT_FALSE(buttonTemplate.isEmpty());
  for (const QString& name : ButtonBitmapNames()) {
    const QByteArray svg = ButtonFaceSvg(buttonTemplate, *ParseButtonBitmapName(name));
    EXPECT_FALSE(platform::HasUnfilledPlaceholder(svg)) << qPrintable(name);
  }
}

// Where the dialog puts its controls on the background.
struct ControlPlace {
  // The button's caption, used below to pick that button's faces by the start of their names.
  const char* what;
  QRect rect;
};

// Logical pixels on the 650 x 450 background. The samples one pixel outside still lie on it: EXIT
// ends at row 439, so its lower ones are on row 440.
const ControlPlace kButtons[] = {
    {"OPEN", {550, 268, 79, 25}},
    {"START", {549, 365, 79, 25}},
    {"EXIT", {550, 415, 79, 25}},
};

TEST(Bitmap147, ButtonCornersBlendIntoTheBackgroundAroundThem) {
  // 24-bit faces have no transparency: their corners must show what the
  // background shows just outside the button.
  const QImage background = Bitmap147().toImage();
  for (const ControlPlace& place : kButtons) {
    for (const QString& name : ButtonBitmapNames()) {
      // Keeps the faces of this button in all its states, since any of them may be shown at this
      // place.
      if (!name.startsWith(QStringLiteral("&") + QLatin1String(place.what) + QLatin1Char('_'))) continue;
      const QImage face = Face(name);
      const QRect r = place.rect;
      // QRect's right and bottom are the last pixels inside: for OPEN, 550 + 79 - 1 = 628. One
      // further, 629, is the first background column, and it is compared with the face's last
      // column, 78.
      const struct {
        QPoint inFace;
        QPoint outside;
      } corners[] = {
          {{0, 0}, r.topLeft() + QPoint(-1, -1)},
          {{78, 0}, r.topRight() + QPoint(1, -1)},
          {{0, 24}, r.bottomLeft() + QPoint(-1, 1)},
          {{78, 24}, r.bottomRight() + QPoint(1, 1)},
      };
      for (const auto& corner : corners) {
        EXPECT_EQ(face.pixelColor(corner.inFace), background.pixelColor(corner.outside))
            << qPrintable(name) << " corner " << corner.inFace.x() << "," << corner.inFace.y();
      }
    }
  }
}

TEST(Bitmap147, TheStatusLineAndProgressBarSitOnDarkGrey97) {
  // The status line paints grey 97 itself; the band around it and the
  // progress bar must be the same grey, on every side.
  const QImage background = Bitmap147().toImage();
  const QColor grey97(97, 97, 97);
  const QRect status(297, 305, 260, 17);
  const QRect progress(297, 326, 270, 10);
  // The united rectangle spans x 297 to 566 and y 305 to 335; two pixels more on each side give
  // 295 to 568 and 303 to 337. Only this outline is checked, with inclusive loops because right()
  // and bottom() are still inside.
  const QRect around = status.united(progress).adjusted(-2, -2, 2, 2);
  for (int x = around.left(); x <= around.right(); ++x) {
    EXPECT_EQ(background.pixelColor(x, around.top()), grey97) << x;
    EXPECT_EQ(background.pixelColor(x, around.bottom()), grey97) << x;
  }
  for (int y = around.top(); y <= around.bottom(); ++y) {
    EXPECT_EQ(background.pixelColor(around.left(), y), grey97) << y;
    EXPECT_EQ(background.pixelColor(around.right(), y), grey97) << y;
  }
}

TEST(Icon152, IsDrawnAtEverySizeFrom16To256) {
  const QIcon icon = Icon152();
  ASSERT_FALSE(icon.isNull());
  for (int side : {16, 24, 32, 48, 64, 128, 256}) {
    // The size must be announced as well as drawn, because code that picks from availableSizes()
    // sees only the announced ones.
    EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side))) << side;
    const QPixmap pixmap = icon.pixmap(QSize(side, side));
    EXPECT_EQ(pixmap.size(), QSize(side, side));
    // The tile fills the middle of the icon; the rounded corners stay clear.
    EXPECT_EQ(pixmap.toImage().pixelColor(side / 2, side / 2).alpha(), 255) << side;
    EXPECT_EQ(pixmap.toImage().pixelColor(0, 0).alpha(), 0) << side;
  }
  // At ratio 2.0 the 32 logical pixels become 64 real ones.
  EXPECT_EQ(icon.pixmap(QSize(32, 32), 2.0).size(), QSize(64, 64));
}

}  // namespace
}  // namespace zr::upgrader
