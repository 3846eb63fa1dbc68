// The progress texts keep the blanks the percentage figure is placed over:
// six before "%" in English, seven in Japanese.
#include "contactdeck/shell/window/WindowTexts.h"

#include <gtest/gtest.h>

namespace zr::contactdeck {
namespace {

namespace texts = window_texts;

// One text in one language. The text comes from the program, while secondLine and thirdLine spell
// out what must follow the warning, which the test body supplies itself.
struct ProgressTextCase {
  texts::BiText text;
  bool japanese;
  const char16_t* secondLine;
  const char16_t* thirdLine;
};

class ProgressTexts : public ::testing::TestWithParam<ProgressTextCase> {};

TEST_P(ProgressTexts, HaveTheWarningTheActionAndTheBlanksBeforePercent) {
  const ProgressTextCase& c = GetParam();
  // Pick(false) gives the English text and Pick(true) the Japanese one, so each BiText appears
  // twice in the cases below.
  const std::u16string text = c.text.Pick(c.japanese);
  const std::u16string warning = c.japanese ? u"データの取り出し・書き込み中はUSBコネクタを抜かないでください。"
                                            : u"Do not Disconnect USB cable while Saving/Overwriting!";
  // Comparing the whole string also pins the line breaks: one after the warning, one after the
  // second line and none at the end. A lost blank before the percent sign would shift the figure
  // and fails here.
  EXPECT_EQ(text, warning + u"\n" + c.secondLine + u"\n" + c.thirdLine);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ProgressTexts,
    ::testing::Values(ProgressTextCase{texts::kSavingProgress, false, u"Saving the AddrBook/Groups From Phone to PC...",
                                       u"      % finished."},
                      ProgressTextCase{texts::kOverwritingProgress, false,
                                       u"Overwriting the AddrBook/Groups From PC to Phone...", u"      % finished."},
                      ProgressTextCase{texts::kSavingProgress, true, u"電話機からPCへ電話帳・グループの取り出し中…",
                                       u"       % 完了。"},
                      ProgressTextCase{texts::kOverwritingProgress, true, u"電話機に電話帳・グループを書き込み中…",
                                       u"       % 完了。"}));

}  // namespace
}  // namespace zr::contactdeck
