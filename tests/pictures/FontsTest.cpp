// The fonts the pictures and the windows name must be installed: without
// them texts fall back to wider faces (cut off in fixed layouts) or show
// boxes in place of Japanese and Korean glyphs.

#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>

#include <gtest/gtest.h>

namespace {

TEST(Fonts, LiberationSansStandsInForArial) {
  EXPECT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")));
  // Arial resolves to the metric-compatible face through fontconfig.
  EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Arial"))).family(), QStringLiteral("Liberation Sans"));
}

TEST(Fonts, JapaneseAndKoreanTextsHaveGlyphs) {
  struct Case {
    QFontDatabase::WritingSystem system;
    QString sample;  // from the editor's and the port dialog's texts
  };
  const Case cases[] = {
      {QFontDatabase::Japanese, QStringLiteral("電話帳・グループ取り出し")},
      {QFontDatabase::Korean, QStringLiteral("확인 취소")},
  };
  for (const Case& c : cases) {
    const QStringList families = QFontDatabase::families(c.system);
    ASSERT_FALSE(families.isEmpty()) << int(c.system);
    const QRawFont font = QRawFont::fromFont(QFont(families.first()), c.system);
    ASSERT_TRUE(font.isValid()) << qPrintable(families.first());
    for (QChar ch : c.sample) {
      if (ch.isSpace()) continue;
      EXPECT_TRUE(font.supportsCharacter(ch)) << qPrintable(families.first());
    }
  }
}

}  // namespace
