/*
 * Builds the English or Japanese text for vCard read errors and for changes made to cards. The
 * three public functions put a frame around shared helpers: CardText names the card, ProblemText
 * explains an error and OutcomeWhat describes a change. All text is joined by appending and
 * returned by value, and no state is kept between calls. The `japanese` flag is passed down to
 * each helper that words a sentence, so one message never mixes the languages.
 */
#include "contactdeck/data/VCardMessages.h"

#include "contactdeck/data/CsvCodes.h"

#include <initializer_list>

namespace zr::contactdeck {
namespace {

std::u16string Number(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Joins by append: literal + string trips GCC 12's bogus -Wrestrict in
// optimised builds (GCC bug 105329).
std::u16string Join(std::initializer_list<std::u16string_view> parts) {
  // The parts are views, some of them of temporaries such as Number(...), which live only until
  // the caller's full expression ends. The text must therefore be copied here and not kept as
  // views.
  std::u16string text;
  for (const auto part : parts) text.append(part);
  return text;
}

// "card #3 (Ann Lee)" / "3件目（Ann Lee）".
std::u16string CardText(int cardNumber, const std::u16string& name, bool japanese) {
  const std::u16string number = Number(cardNumber);
  if (japanese) return name.empty() ? Join({number, u"件目"}) : Join({number, u"件目（", name, u"）"});
  return name.empty() ? Join({u"card #", number}) : Join({u"card #", number, u" (", name, u")"});
}

// `detail` is used only by the version, charset, encoding and unreadable-text cases. The switch
// has no default, so a compiler with switch warnings on can point out a new enumerator that has no
// text.
std::u16string ProblemText(const VCardError& error, bool japanese) {
  const std::u16string detail = Wide(error.detail);
  switch (error.problem) {
    case VCardProblem::kNoCard:
      return japanese ? u"vCardファイルに連絡先（BEGIN:VCARD）が見つかりませんでした。"
                      : u"no contact (BEGIN:VCARD) is found in the vCard file.";
    case VCardProblem::kTextOutsideCard:
      return japanese ? u"連絡先の外に文字があります（BEGIN:VCARDの前）。"
                      : u"text outside a contact (before its BEGIN:VCARD).";
    case VCardProblem::kCardNotEnded:
      return japanese ? u"連絡先がEND:VCARDで終わっていません。" : u"the contact has no END:VCARD.";
    case VCardProblem::kLineWithoutColon:
      return japanese ? u"書式が間違っています（':'がありません）。" : u"format of the line is incorrect (no ':').";
    case VCardProblem::kUnknownVersion:
      return japanese ? Join({u"vCardのバージョン", detail, u"には対応していません。"})
                      : Join({u"vCard version ", detail, u" is not supported."});
    case VCardProblem::kUnknownCharset:
      return japanese ? Join({u"文字コード", detail, u"には対応していません。"})
                      : Join({u"character set ", detail, u" is not supported."});
    case VCardProblem::kUnknownEncoding:
      return japanese ? Join({u"エンコーディング", detail, u"には対応していません。"})
                      : Join({u"encoding ", detail, u" is not supported."});
    case VCardProblem::kUnreadableText:
      return japanese ? Join({u"文字列を", detail, u"として読めません。"})
                      : Join({u"the text cannot be read as ", detail, u"."});
  }
  return {};
}

// The limits 30 and 255 are part of the wording and not read from the outcome, so a change of
// either limit must be repeated here in both languages.
std::u16string OutcomeWhat(const CardOutcome& outcome, bool japanese) {
  const std::u16string& value = outcome.value;
  switch (outcome.kind) {
    case CardOutcomeKind::kNameShortened:
      return japanese ? u"名前を30文字に短縮します" : u"name shortened to 30 characters";
    case CardOutcomeKind::kEmailLeftOut:
      return japanese ? Join({u"メールアドレス ", value, u" は登録しません"}) : Join({u"email ", value, u" left out"});
    case CardOutcomeKind::kEmailLowercased:
      return japanese ? Join({u"メールアドレス ", value, u" を小文字で登録します"})
                      : Join({u"email ", value, u" written in small letters"});
    case CardOutcomeKind::kNumberLeftOut:
      return japanese ? Join({u"電話番号 ", value, u" は登録しません"}) : Join({u"number ", value, u" left out"});
    case CardOutcomeKind::kCardWithoutName:
      return japanese ? u"名前がないため登録しません" : u"left out: it has no name";
    case CardOutcomeKind::kCardWithoutData:
      return japanese ? u"電話番号もメールアドレスもないため登録しません" : u"left out: no number and no email";
    case CardOutcomeKind::kCardBeyondLimit:
      return japanese ? u"電話帳の上限（255件）を超えるため登録しません" : u"left out: the phone holds 255 contacts";
  }
  return {};
}

}  // namespace

std::u16string VCardErrorText(const VCardError& error, bool japanese) {
  std::u16string text = japanese ? u"\n\nエラー： vCardファイル：" : u"\n\nError: vCard file: ";
  if (error.problem != VCardProblem::kNoCard) {
    text += CardText(error.cardNumber, error.cardName, japanese);
    text += japanese ? Join({u"：", Number(error.line), u"行目："}) : Join({u", line #", Number(error.line), u": "});
  }
  return text + ProblemText(error, japanese);
}

std::u16string CardOutcomeText(const CardOutcome& outcome, bool japanese) {
  return Join(
      {CardText(outcome.cardNumber, outcome.name, japanese), japanese ? u"：" : u": ", OutcomeWhat(outcome, japanese)});
}

std::u16string VCardSummaryText(std::size_t contacts, const std::vector<CardOutcome>& outcomes, bool japanese,
                                std::size_t maxLines) {
  const std::u16string count = Number(static_cast<long long>(contacts));
  std::u16string text = japanese ? Join({u"vCardファイルの", count, u"件を電話帳に登録します。"})
                                 : Join({count, u" cards of the vCard file become contacts."});
  if (outcomes.empty()) return text;
  text += japanese ? u"\n次の内容は変更されます：" : u"\nShortened or left out:";
  // With 15 outcomes and maxLines 12, twelve lines are listed and the last line says "... and 3
  // more." With maxLines 0 only the heading and that last line follow the first sentence.
  for (std::size_t i = 0; i < outcomes.size() && i < maxLines; ++i)
    text += Join({u"\n", CardOutcomeText(outcomes[i], japanese)});
  if (outcomes.size() > maxLines) {
    // The sizes are unsigned, so the subtraction relies on the comparison just above to keep it
    // from wrapping.
    const auto more = static_cast<long long>(outcomes.size() - maxLines);
    text += japanese ? Join({u"\n…ほか", Number(more), u"件"}) : Join({u"\n... and ", Number(more), u" more."});
  }
  return text;
}

}  // namespace zr::contactdeck
