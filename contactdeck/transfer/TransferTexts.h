/*
 * Holds the closing texts for transfers that stop early, as pairs of UTF-16 constants, one English
 * and one Japanese for each cause.
 */
#pragma once
// Messages of a transfer that ends early, in English and Japanese.

namespace zr::contactdeck::texts {

// Each text starts with two line breaks, which set it off by a blank line from text placed before
// it; keep them in both languages.
inline constexpr const char16_t* kBackupFailedEn =
    u"\n\nThe data on the phone could not be backed up.\nNothing was written to the phone.";
inline constexpr const char16_t* kBackupFailedJa =
    u"\n\n電話機のデータをバックアップできませんでした。\n電話機には何も書き込んでいません。";
inline constexpr const char16_t* kSaveFailedEn =
    u"\n\nThe CSV file could not be written completely.\nThe data was not saved.";
inline constexpr const char16_t* kSaveFailedJa =
    u"\n\nCSVファイルに最後まで書き込めませんでした。\nデータは保存されていません。";
inline constexpr const char16_t* kNothingToWriteEn = u"\n\nThere is no data to write to the phone.";
inline constexpr const char16_t* kNothingToWriteJa = u"\n\n電話機に書き込むデータがありません。";
inline constexpr const char16_t* kPhoneRefusedEn = u"\n\nThe phone did not accept the data.\nOverwriting was stopped.";
inline constexpr const char16_t* kPhoneRefusedJa =
    u"\n\n電話機がデータを受け付けませんでした。\n書き込みを中止しました。";
// Names both saving and overwriting, so this pair fits either action, unlike the refusal above,
// which speaks of overwriting only.
inline constexpr const char16_t* kPhoneSilentEn = u"\n\nThe phone stopped answering.\nSaving/Overwriting was stopped.";
inline constexpr const char16_t* kPhoneSilentJa =
    u"\n\n電話機から応答がありません。\nデータの取り出し・書き込みを中止しました。";

}  // namespace zr::contactdeck::texts
