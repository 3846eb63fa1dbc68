#pragma once
// Every text of the editor's main window, in English and Japanese.

#include <string>
#include <string_view>

namespace zr::contactdeck::window_texts {

struct BiText {
  const char16_t* english;
  const char16_t* japanese;
  // The parameter hides the member of the same name, hence this->. Both pointers must be set,
  // since a string cannot be built from null.
  std::u16string Pick(bool japanese) const { return japanese ? this->japanese : english; }
};

// Connection results (MSG_PORT_OPEN 1, 2, 3).
inline constexpr BiText kCannotConnect{u"\n\nContactDeck can not connect to Q7XNR phone.",
                                       u"\n\nQ7XNRに接続できませんでした。"};
// The line added below kCannotConnect when the cause is known ("/dev/ttyUSB0
// is in use by minicom (pid 1500)", or no permission and its fix): a held
// port is not a missing cable.
inline constexpr BiText kConnectCause{u"\nCause: ", u"\n原因："};
inline std::u16string CannotConnectText(bool japanese, std::u16string_view cause) {
  std::u16string text = kCannotConnect.Pick(japanese);
  if (!cause.empty()) text.append(kConnectCause.Pick(japanese)).append(cause);
  return text;
}
inline constexpr BiText kNotConnected{u"\n\nQ7XNR phone is not connected.", u"\n\nQ7XNRが接続されていません。"};
inline constexpr BiText kOnlyOnePhone{u"\n\nOnly one Q7XNR phone is allowed to be connected.",
                                      u"\n\n2台以上のQ7XNRが検出されました。1台だけ接続してください。"};

// The firmware decision and the hand-over to the upgrader.
inline constexpr BiText kNotCompatible{u"\n\nThis tool is not compatible with the connected phone!",
                                       u"\n\n接続された電話機はサポートされていません！"};
inline constexpr BiText kUpgradeFirst{u"\n\nPlease upgrade to the new firmware first!",
                                      u"\n\n続行するには電話機のアップグレードが必要です！"};
inline constexpr BiText kLaunchUpgrader{u"\n\nTo launch the upgrade tool, ContactDeck will be closed.",
                                        u"\n\n電話帳編集ソフトを終了してアップグレードツールを起動します。"};
// IDesktopShell::StartProgram() gives the same false for a missing file and for a failed start, so
// its result alone cannot choose between this text and kUpgraderNotStarted.
inline constexpr BiText kUpgraderMissing{u"\n\nUpgrade tool is not installed!",
                                         u"\n\nアップグレードツールがインストールされていません！"};
inline constexpr BiText kUpgraderNotStarted{u"\n\nThe upgrade tool could not be started!",
                                            u"\n\nアップグレードツールを起動できませんでした！"};
inline constexpr BiText kBootNotReported{
    u"\n\nQ7XNR phone does not report that it has started.\nPlease disconnect the USB cable and connect it again.",
    u"\n\nQ7XNRの起動を確認できません。\nUSBケーブルを抜いて、もう一度接続してください。"};

// Transfers.
inline constexpr BiText kSavingProgress{
    u"Do not Disconnect USB cable while Saving/Overwriting!\nSaving the AddrBook/Groups From Phone to PC...\n      % "
    u"finished.",
    u"データの取り出し・書き込み中はUSBコネクタを抜かないでください。\n電話機からPCへ電話帳・グループの取り出し中…\n   "
    u"   "
    u" % 完了。"};
// Adjacent literals join into one string: the percent sign follows six blanks in English and seven
// in Japanese, as in kSavingProgress, and the text itself holds no figure.
inline constexpr BiText kOverwritingProgress{
    u"Do not Disconnect USB cable while Saving/Overwriting!\nOverwriting the AddrBook/Groups From PC to Phone...\n     "
    u" "
    u"% finished.",
    u"データの取り出し・書き込み中はUSBコネクタを抜かないでください。\n電話機に電話帳・グループを書き込み中…\n       % "
    u"完了。"};
inline constexpr BiText kStarting{u"Do not Disconnect USB cable while Saving/Overwriting!\nStarting",
                                  u"データの取り出し・書き込み中はUSBコネクタを抜かないでください。\nStarting"};
// Brings its own leading blank because kStarting ends right after its last word; two ticks behind
// it read "Starting . .".
inline constexpr const char16_t* kStartingTick = u" .";
inline constexpr BiText kPhoneBusy{u"\n\nQ7XNR phone is busy, please try it later!",
                                   u"\n\nQ7XNRは処理中です。しばらくしてからもう一度お試しください！"};

// Device changes and closing.
inline constexpr const char16_t* kCableNotStable = u"USB Cable is not stable.";
inline constexpr BiText kDetached{u"\n\nQ7XNR phone is detached.", u"\n\nQ7XNRが取り外されました。"};
// CloseEnabled() is already false in kRequested and kWaitingForNetworkOff, before a record has
// moved.
inline constexpr BiText kCloseRefused{
    u"\n\nClose action is not allowed during Saving/Overwriting,\nplease try it later!",
    u"\n\nデータの読み書き中は終了できません。しばらくしてからもう一度お試しください！"};

// Controls.
inline constexpr BiText kTutorialTitle{u"*** Tutorial ***", u"■■■電話帳編集ソフトについて■■■"};
inline constexpr BiText kBackupFolderButton{u"Open backup folder", u"バックアップフォルダを開く"};
// IconTextButton aligns the whole block to the bottom, so the three leading line feeds extend it
// upwards and the three lines of words stay at the lower edge.
inline constexpr BiText kSaveButton{u"\n\n\nSave the \nAddrBook/Groups \nFrom Phone to PC ",
                                    u"\n\n\n電話機から \n電話帳やグループを \n取り出す "};
inline constexpr BiText kOverwriteButton{u"\n\n\nOverwrite the \nAddrBook/Groups \nfrom PC to Phone ",
                                         u"\n\n\n電話機に \n電話帳やグループを \n書き込む "};
inline constexpr BiText kIdleText{u"Do not Disconnect USB cable while Saving/Overwriting!",
                                  u"データの取り出し・書き込み中はUSBコネクタを抜かないでください！"};
inline constexpr BiText kHelpButton{u"Help", u"ヘルプ"};
inline constexpr const char16_t* kOkButton = u"OK";
inline constexpr const char16_t* kLanguageButton = u"言語設定 Language";
inline constexpr const char16_t* kCaption = u"ContactDeck";
// In a Qt menu text the ampersand is not shown as such but makes the A the entry's access key.
inline constexpr const char16_t* kAboutEntry = u"&About ContactDeck...";

}  // namespace zr::contactdeck::window_texts
