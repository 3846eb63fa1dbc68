/*
 * Renders the contact editor's dialogs and message boxes to PNG files without a phone or a user.
 * The file dialogs run against two small CSV files in a scratch folder: a scripted chooser hands
 * over the paths, buttons are clicked by their control id, and a picture is taken at each state of
 * interest. One editor context is shared by all these dialogs, so paths chosen in one are cleared
 * before the next confirm state is built. The message boxes, the language dialog and the about box
 * are only constructed and grabbed. A picture that fails is reported on stderr and the run goes
 * on; only a missing scratch folder ends it early.
 */
#include "tools/contactdeck-screenshots/DialogShots.h"

#include "contactdeck/base/Paths.h"
#include "contactdeck/data/CsvRows.h"
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/shell/dialogs/CAboutDlg.h"
#include "contactdeck/shell/dialogs/DataLoadDlg.h"
#include "contactdeck/shell/dialogs/DirectorySettingDlg.h"
#include "contactdeck/shell/dialogs/DlgMessageBox.h"
#include "contactdeck/shell/dialogs/IFileChooser.h"
#include "contactdeck/shell/dialogs/LanguageSettingDlg.h"
#include "contactdeck/shell/window/WindowTexts.h"
#include "contactdeck/transfer/TransferTexts.h"
#include "platform/codepage/CodePage.h"
#include "platform/messages/qt/QtMessagePump.h"
#include "platform/serial/PortOpenProblem.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <deque>
#include <fstream>
#include <string>

namespace {

using namespace zr::contactdeck;
using Dlg = DirectorySettingDlg;

// Answers the file dialog with the prepared files in turn.
class ScriptedChooser final : public IFileChooser {
 public:
  // The arguments are ignored, so the answers must be queued in the order the buttons will be
  // clicked. With the queue empty no file is returned.
  std::optional<std::u16string> ChooseCsvFile(bool, const std::u16string&, QWidget*) override {
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<std::u16string> answers;
};

// Holds what all pictures of one run have in common, the folder and the language suffix, so that
// callers name only the state.
class Shooter {
 public:
  Shooter(const QString& outDir, bool japanese) : outDir_(outDir), language_(japanese ? "ja" : "en") {}

  // For outDir "out", "save-select" and Japanese the file is out/contactdeck-save-select-ja.png.
  // Paths written go to stdout and failures to stderr, which keeps stdout a plain list of the
  // pictures made.
  void Save(QWidget& window, const char* what) const {
    const QString path = QStringLiteral("%1/contactdeck-%2-%3.png").arg(outDir_, what, language_);
    // grab() renders the widget into a pixmap itself, so it also works for windows that were never
    // shown.
    if (window.grab().save(path))
      std::printf("%s\n", path.toStdString().c_str());
    else
      std::fprintf(stderr, "zr-contactdeck-screenshots: cannot write %s\n", path.toStdString().c_str());
  }

 private:
  QString outDir_;
  QString language_;
};

// The stream is a temporary that closes at the end of the statement, so the whole text is in the
// file before a dialog reads it. Binary mode keeps the CRLF line ends as written.
void WriteFile(const QString& path, const std::string& text) {
  std::ofstream(path.toStdString(), std::ios::binary) << text;
}

std::string ContactCsv() {
  return std::string(kContactCsvHeader) +
         "\r\n1,Aoki,aoki@example.com,Home,03-1234-5678,,,,,,1,\r\n2,Baba,,Mobile1,,,090-1111-2222,,,,2,\r\n";
}

// Nine rows under the header, from "1,Group 1,1," to "9,Group 9,1,".
std::string GroupCsv() {
  std::string text = std::string(kGroupCsvHeader) + "\r\n";
  for (int i = 1; i <= 9; ++i) text += std::to_string(i) + ",Group " + std::to_string(i) + ",1,\r\n";
  return text;
}

// The dialogs' buttons carry their control id in decimal as object name. An id without a button is
// passed over silently and shows up only as a wrong picture.
void Click(QWidget& dialog, int id) {
  if (auto* button = dialog.findChild<QPushButton*>(QString::number(id))) button->click();
}

}  // namespace

void ShootEditorDialogs(const QString& outDir, bool japanese) {
  // Removed with everything in it when the function returns, so the sample files and the backup
  // folder leave nothing behind.
  QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/ContactDeck-XXXXXX"));
  if (!scratch.isValid()) {
    std::fprintf(stderr, "zr-contactdeck-screenshots: cannot create a scratch folder\n");
    return;
  }
  const QString contacts = scratch.filePath(QStringLiteral("my_addrbook.csv"));
  const QString groups = scratch.filePath(QStringLiteral("my_groups.csv"));
  WriteFile(contacts, ContactCsv());
  WriteFile(groups, GroupCsv());

  CEditorContext context;
  context.SetLanguage(japanese ? "ja" : "en");
  // Keeps the backup folder inside the scratch folder and away from the user's own.
  context.SetBackupFolderDir(AnsiFromNativePath(scratch.filePath(QStringLiteral("backup")).toStdString()));
  zr::msg::MessageLoop loop;
  // Connects the editor's message loop with Qt's event loop. Both are declared before the dialogs
  // and so outlive them.
  zr::msg::QtMessagePump pump(loop);
  ScriptedChooser chooser;
  const Shooter shooter(outDir, japanese);

  // File selection, empty and with files chosen, in both modes.
  for (const auto mode : {Dlg::Mode::Save, Dlg::Mode::Overwrite}) {
    const bool save = mode == Dlg::Mode::Save;
    Dlg dialog(context, loop, chooser, mode);
    dialog.show();
    shooter.Save(dialog, save ? "save-select" : "overwrite-select");
    // Contacts first, then groups, matching the two clicks below.
    chooser.answers = {contacts.toStdU16String(), groups.toStdU16String()};
    Click(dialog, Dlg::IDC_ADDRBOOK_SELECT);
    Click(dialog, Dlg::IDC_GROUPS_SELECT);
    shooter.Save(dialog, save ? "save-chosen" : "overwrite-chosen");
    // The dialogs are opened with show(), which does not block, so each is closed by hand before
    // the next one is built.
    dialog.done(Dlg::kCancelled);
  }

  // The confirm state for each choice of files (the real check runs).
  const struct {
    const char* what;
    bool contacts;
    bool groups;
  } confirms[] = {{"confirm-both", true, true}, {"confirm-addrbook", true, false}, {"confirm-groups", false, true}};
  for (const auto& confirm : confirms) {
    // The context is shared, so a file chosen in an earlier dialog would otherwise still be set
    // and the single-file cases would not be single.
    context.SetAddrBookPath({});
    context.SetGroupsPath({});
    Dlg dialog(context, loop, chooser, Dlg::Mode::Overwrite);
    dialog.show();
    chooser.answers.clear();
    if (confirm.contacts) chooser.answers.push_back(contacts.toStdU16String());
    if (confirm.groups) chooser.answers.push_back(groups.toStdU16String());
    // Only the buttons with a queued answer are clicked. In "confirm-groups" the queue holds the
    // group file alone, and a click on the contacts button would take it.
    if (confirm.contacts) Click(dialog, Dlg::IDC_ADDRBOOK_SELECT);
    if (confirm.groups) Click(dialog, Dlg::IDC_GROUPS_SELECT);
    Click(dialog, Dlg::IDOK);
    // A picture taken in any other stage would show something else under the confirm name, so it
    // is skipped and reported.
    if (dialog.CurrentStage() == Dlg::Stage::Confirm)
      shooter.Save(dialog, confirm.what);
    else
      std::fprintf(stderr, "zr-contactdeck-screenshots: the check did not pass for %s\n", confirm.what);
    dialog.done(Dlg::kCancelled);
  }

  // The confirm state after an overwrite that stopped half-way.
  {
    // Only the contacts backup is recorded, the second path stays empty. The record lives in the
    // shared context and is cleared again at the end of this block.
    const std::u16string backup = WideFromNativePath(scratch.filePath(QStringLiteral("backup")).toStdString());
    if (!context.SetIncompleteOverwrite({backup + u"/backup_addrbook-20270104-153012.csv", u""}))
      std::fprintf(stderr, "zr-contactdeck-screenshots: cannot record the incomplete overwrite\n");
    context.SetAddrBookPath({});
    context.SetGroupsPath({});
    Dlg dialog(context, loop, chooser, Dlg::Mode::Overwrite);
    dialog.show();
    chooser.answers = {contacts.toStdU16String(), groups.toStdU16String()};
    Click(dialog, Dlg::IDC_ADDRBOOK_SELECT);
    Click(dialog, Dlg::IDC_GROUPS_SELECT);
    Click(dialog, Dlg::IDOK);
    shooter.Save(dialog, "confirm-after-incomplete");
    dialog.done(Dlg::kCancelled);
    (void)context.SetIncompleteOverwrite({});
  }

  // The loading popup at its longest text (never shown: no worker).
  {
    DataLoadDlg popup(context, loop);
    // The messages go straight to the popup's handle, in place of the worker that would send them
    // during a transfer.
    for (int tick = 0; tick < 4; ++tick) zr::msg::SendMessage(popup.Handle(), kWmDataLoad, kDataLoadProgress, 0);
    shooter.Save(popup, "loading");
  }

  // Each box type appears with a text in both languages, of which one run uses the one for its own
  // language.
  const struct {
    const char* what;
    int type;
    const char16_t* english;
    const char16_t* japanese;
  } boxes[] = {
      {"box-ok", kMessageBoxOk, u"\n\nQ7XNR phone is not connected.", u"\n\nQ7XNRが接続されていません。"},
      {"box-okcancel", kMessageBoxOkCancel, u"\n\nPlease upgrade to the new firmware first!",
       u"\n\n続行するには電話機のアップグレードが必要です！"},
      {"box-confirm", kMessageBoxConfirm, u"\n\nTo launch the upgrade tool, ContactDeck will be closed.",
       u"\n\n電話帳編集ソフトを終了してアップグレードツールを起動します。"},
  };
  for (const auto& box : boxes) {
    DlgMessageBox shown(japanese ? box.japanese : box.english, box.type, japanese);
    shooter.Save(shown, box.what);
  }
  // An overwrite that stopped half-way: after the phone was pulled out, and
  // in the message of a phone that fell silent.
  const IncompleteOverwrite stopped{u"/home/user/.local/share/ContactDeck/backup_addrbook-20270104-153012.csv",
                                    u"/home/user/.local/share/ContactDeck/backup_groups-20270104-153012.csv"};
  const std::u16string body = IncompleteOverwriteText(stopped, japanese);
  // Pairs of picture name and text. Both boxes end with the same body, which names the two backup
  // files, and differ in the sentence before it.
  const std::u16string stoppedBoxes[][2] = {
      {u"box-overwrite-stopped", std::u16string(japanese ? kOverwriteStoppedJa : kOverwriteStoppedEn) + u"\n" + body},
      {u"box-phone-silent-stopped",
       std::u16string(japanese ? texts::kPhoneSilentJa : texts::kPhoneSilentEn) + u"\n" + body},
  };
  // A phone whose port another program holds, or that this user may not open.
  const std::u16string heldPort = u"/dev/ttyUSB0 is in use by python3 (pid 889)";
  // The advice is taken from the platform's own function rather than typed here, so the picture
  // follows its wording. It comes as UTF-8 and the box needs UTF-16.
  const std::u16string noPermission = zr::platform::Utf8ToUtf16("no permission to open /dev/ttyACM0 (group dialout): " +
                                                                zr::platform::PermissionAdvice("dialout"));
  const std::u16string causeBoxes[][2] = {
      {u"box-held-port", window_texts::CannotConnectText(japanese, heldPort)},
      {u"box-no-permission", window_texts::CannotConnectText(japanese, noPermission)},
  };
  for (const auto& box : causeBoxes) {
    DlgMessageBox shown(box[1], kMessageBoxOk, japanese);
    // The converted name is a temporary that lives until Save returns, which is long enough as
    // Save keeps no pointer to it.
    shooter.Save(shown, QString::fromStdU16String(box[0]).toStdString().c_str());
  }
  for (const auto& box : stoppedBoxes) {
    DlgMessageBox shown(box[1], kMessageBoxOk, japanese);
    shooter.Save(shown, QString::fromStdU16String(box[0]).toStdString().c_str());
  }

  LanguageSettingDlg language(japanese);
  shooter.Save(language, "language");
  CAboutDlg about;
  shooter.Save(about, "about");
}
