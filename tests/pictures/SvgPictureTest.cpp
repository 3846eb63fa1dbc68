// Rendering SVG sources at exact pixel sizes, filling templates, and icons
// drawn at any size.

#include <QPixmap>

#include <gtest/gtest.h>

#include "platform/pictures/SvgIconEngine.h"
#include "platform/pictures/SvgPicture.h"
#include "platform/pictures/SvgTemplate.h"

namespace zr::platform {
namespace {

// A red square on the left half of a 20 x 10 canvas; the right half is
// left uncovered.
const QByteArray kHalfRed =
    "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10' viewBox='0 0 20 10'>"
    "<rect width='10' height='10' fill='#ff0000'/></svg>";

// The square covers the whole canvas, so the centre pixel is plain red at any square size and
// cannot fall on a blended edge.
const QByteArray kRedSquare =
    "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8' viewBox='0 0 8 8'>"
    "<rect width='8' height='8' fill='#ff0000'/></svg>";

// The size is in logical pixels and the device size in real ones: 79 x 25 at ratio 2.0 gives 158 x
// 50.
struct SizeCase {
  QSize size;
  qreal dpr;
  QSize device;
};

class RenderSize : public testing::TestWithParam<SizeCase> {};

TEST_P(RenderSize, HoldsSizeTimesRatioAndCarriesTheRatio) {
  const SizeCase& c = GetParam();
  for (PictureBackground background : {PictureBackground::Opaque, PictureBackground::Transparent}) {
    const QImage image = RenderSvgImage(kHalfRed, c.size, c.dpr, background);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.device);
    EXPECT_DOUBLE_EQ(image.devicePixelRatio(), c.dpr);
    // Dividing by the ratio must lead back to the size asked for, such as 975 x 675 at 1.5 to 650
    // x 450.
    EXPECT_EQ(QSizeF(image.deviceIndependentSize()).toSize(), c.size);
  }
}

// Each product is a whole number (16 x 1.25 = 20), so no rounding is involved. Three of the sizes
// are not 2:1 like the source, and the image must still have exactly the size asked for.
INSTANTIATE_TEST_SUITE_P(Sizes, RenderSize,
                         testing::Values(SizeCase{{20, 10}, 1.0, {20, 10}}, SizeCase{{79, 25}, 2.0, {158, 50}},
                                         SizeCase{{650, 450}, 1.5, {975, 675}}, SizeCase{{16, 16}, 1.25, {20, 20}}));

TEST(RenderSvg, RefusesWhatCannotBeDrawn) {
  struct Case {
    // Names the case in the failure message.
    const char* what;
    QByteArray svg;
    QSize size;
    qreal dpr;
  };
  // Each row spoils one thing and keeps the rest valid: three documents, then two sizes, then two
  // ratios. The cut at 40 bytes falls inside the opening svg tag, and a single zero side is enough
  // to make a size empty.
  const Case cases[] = {
      {"not svg", "hello", {10, 10}, 1.0},
      {"empty document", "", {10, 10}, 1.0},
      {"cut off document", kHalfRed.left(40), {10, 10}, 1.0},
      {"empty size", kHalfRed, {0, 10}, 1.0},
      {"negative size", kHalfRed, {-5, -5}, 1.0},
      {"zero ratio", kHalfRed, {10, 10}, 0.0},
      {"negative ratio", kHalfRed, {10, 10}, -1.0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(RenderSvgImage(c.svg, c.size, c.dpr, PictureBackground::Opaque).isNull()) << c.what;
    EXPECT_TRUE(RenderSvgPixmap(c.svg, c.size, c.dpr, PictureBackground::Transparent).isNull()) << c.what;
  }
}

TEST(RenderSvg, OpaquePicturesAreWhiteWhereNothingIsDrawn) {
  const QImage image = RenderSvgImage(kHalfRed, {20, 10}, 1.0, PictureBackground::Opaque);
  EXPECT_FALSE(image.hasAlphaChannel());
  // At this size one canvas unit is one pixel: x = 3 lies in the rectangle, which covers columns 0
  // to 9, and x = 16 lies well outside it.
  EXPECT_EQ(image.pixelColor(3, 5), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(16, 5), QColor(255, 255, 255));
}

TEST(RenderSvg, TransparentPicturesKeepTheUncoveredAreaClear) {
  const QImage image = RenderSvgImage(kHalfRed, {20, 10}, 1.0, PictureBackground::Transparent);
  EXPECT_TRUE(image.hasAlphaChannel());
  EXPECT_EQ(image.pixelColor(3, 5), QColor(255, 0, 0));
  // Only alpha is compared, since a fully transparent pixel has no visible colour.
  EXPECT_EQ(image.pixelColor(16, 5).alpha(), 0);
}

TEST(RenderSvg, ResourceBytesOfAMissingResourceAreEmpty) {
  // Empty bytes are also a document that RenderSvgImage() refuses, so a wrong path ends in a null
  // picture.
  EXPECT_TRUE(ResourceBytes(QStringLiteral(":/no/such/picture.svg")).isEmpty());
}

TEST(SvgTemplate, FillsEveryOccurrenceAndReportsWhatIsLeft) {
  struct Case {
    QByteArray svg;
    std::vector<SvgTemplateValue> values;
    QByteArray filled;
    bool unfilled;
  };
  // A placeholder is a name between two @ signs. A value that looks like a placeholder is inserted
  // once and not expanded again, so it is reported as left over. The single @ of the mail text is
  // no placeholder, and the value "XY" does not match "@X@Y", where only X is enclosed.
  const Case cases[] = {
      {"<a x='@X@'>@X@</a>", {{"X", "1"}}, "<a x='1'>1</a>", false},
      {"<a x='@X@' y='@Y@'/>", {{"X", "1"}}, "<a x='1' y='@Y@'/>", true},
      {"<a x='@X@'/>", {{"X", "@X@"}}, "<a x='@X@'/>", true},
      {"<a>mail@example.com</a>", {}, "<a>mail@example.com</a>", false},
      {"<a>@X@Y</a>", {{"XY", "no"}}, "<a>@X@Y</a>", true},
  };
  for (const Case& c : cases) {
    const QByteArray filled = FillSvgTemplate(c.svg, c.values);
    EXPECT_EQ(filled, c.filled) << c.svg.constData();
    EXPECT_EQ(HasUnfilledPlaceholder(filled), c.unfilled) << c.svg.constData();
  }
}

// A null icon lets the caller notice the bad document at once, instead of getting blank pictures
// later.
TEST(SvgIcon, IsNullForADocumentThatDoesNotParse) {
  EXPECT_TRUE(SvgIcon("<svg").isNull());
  EXPECT_TRUE(SvgIcon("").isNull());
}

TEST(SvgIcon, DrawsEveryAnnouncedSizeExactly) {
  const QIcon icon = SvgIcon(kRedSquare);
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
  EXPECT_TRUE(sizes.contains(QSize(256, 256)));
  for (const QSize& size : sizes) {
    const QPixmap pixmap = icon.pixmap(size);
    // QIcon may hand out a smaller pixmap than asked for, so the exact size has to be checked.
    EXPECT_EQ(pixmap.size(), size);
    EXPECT_EQ(pixmap.toImage().pixelColor(size.width() / 2, size.height() / 2), QColor(255, 0, 0));
  }
}

TEST(SvgIcon, DrawsSizesItDoesNotAnnounceAndHighRatios) {
  const QIcon icon = SvgIcon(kRedSquare);
  EXPECT_EQ(icon.pixmap(QSize(76, 76)).size(), QSize(76, 76));
  // The size is logical and the ratio multiplies it: 92 x 2.0 = 184 real pixels.
  const QPixmap sharp = icon.pixmap(QSize(92, 92), 2.0);
  EXPECT_EQ(sharp.size(), QSize(184, 184));
  EXPECT_DOUBLE_EQ(sharp.devicePixelRatio(), 2.0);
}

TEST(SvgIcon, DisabledFormIsGreyAndFainter) {
  const QIcon icon = SvgIcon(kRedSquare);
  const QColor normal = icon.pixmap(QSize(16, 16)).toImage().pixelColor(8, 8);
  const QColor disabled = icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage().pixelColor(8, 8);
  EXPECT_EQ(normal, QColor(255, 0, 0));
  // Equal red, green and blue mean grey of whatever brightness; the exact shade is left open.
  EXPECT_EQ(disabled.red(), disabled.green());
  EXPECT_EQ(disabled.green(), disabled.blue());
  EXPECT_LT(disabled.alpha(), normal.alpha());
}

}  // namespace
}  // namespace zr::platform
