/*
 * Lets the user choose an address book file and a groups file, as targets for a save or as sources
 * for overwriting the phone's lists. OnSelect stores each chosen path in the shared context and
 * enables OK. In save mode OK ends the dialog; in overwrite mode it first runs DataLoadDlg on the
 * chosen files, and result 0 turns this same window into a confirmation whose OK ends it. The
 * context also holds the dialog's handle while it is open, and a stop message to that window
 * leaves only Cancel usable.
 */
#include "contactdeck/shell/dialogs/DirectorySettingDlg.h"

#include "contactdeck/base/MessageBoxUi.h"
#include "contactdeck/base/WriteLog.h"
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/data/VCardMessages.h"
#include "contactdeck/shell/dialogs/DataLoadDlg.h"
#include "contactdeck/shell/dialogs/DialogUnits.h"
#include "contactdeck/shell/dialogs/EditorFonts.h"
#include "contactdeck/shell/dialogs/IFileChooser.h"
#include "contactdeck/shell/pictures/EditorPictures.h"
#include "platform/codepage/CodePage.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>

namespace zr::contactdeck {

namespace {

constexpr int kFileFontPointsJapanese = 12;
constexpr int kFileFontPointsEnglish = 13;
// Outcomes of a vCard file the confirmation lists before "... and N more".
constexpr std::size_t kConfirmOutcomeLines = 6;

// Points to string literals and owns nothing. Both pointers must be set, since In16 builds a
// string from whichever is chosen.
struct Bilingual {
  const char16_t* japanese;
  const char16_t* english;
  QString In(bool isJapanese) const { return QString::fromUtf16(isJapanese ? japanese : english); }
  std::u16string In16(bool isJapanese) const { return isJapanese ? japanese : english; }
};

struct ModeTexts {
  Bilingual title;
  Bilingual instruction;
  Bilingual ok;
};

const ModeTexts kSaveTexts{
    {u"電話帳・グループ取り出し", u"Save the AddrBook/Groups"},
    {u"保存先を選択してください", u"Select filename to save the AddrBook/Groups from Phone to PC"},
    {u"取り出し", u"Save"}};
const ModeTexts kOverwriteTexts{
    {u"電話帳・グループ書き込み", u"Overwrite the AddrBook/Groups"},
    {u"書き込むファイルを選択してください", u"Select files to be overwritten from PC to Phone"},
    {u"書き込み", u"Overwrite"}};
const Bilingual kAddrBookLabel{u"電話帳CSV：", u"AddrBook:"};
const Bilingual kGroupsLabel{u"グループCSV：", u"Groups:"};
const Bilingual kSelect{u"ファイル選択", u"Select"};
const Bilingual kCancel{u"キャンセル", u"Cancel"};
const Bilingual kSameFileText{u"\n\n電話帳とグループに同じファイルは選べません。\n別のファイル名を選択してください。",
                              u"\n\nThe AddrBook and the Groups cannot be saved to the same file.\nPlease choose "
                              u"another file name."};

// The confirm state's texts for one choice of files; the backup text holds
// one %1 per backup file.
struct ConfirmTexts {
  Bilingual question;
  Bilingual backup;
};
const Bilingual kConfirmTitle{u"書き込みの確認", u"Confirm overwrite"};
// The one set whose backup text has a second marker, so it needs the two-value form of arg.
// EnterConfirmState picks the set and the form by the same condition, and the two must stay in
// step.
const ConfirmTexts kConfirmBoth{
    {u"電話機へ電話帳・グループを書き込みますか？",
     u"Do you really want to overwrite the AddrBook and the Groups from PC to Phone at once?"},
    {u"現在電話機にある電話帳・グループはそれぞれ以下のファイル名でバックアップされます：\n%1\n%2",
     u"The original AddrBook and Groups will be backed up respectively as:\n%1\n%2"}};
const ConfirmTexts kConfirmAddrBook{
    {u"電話機へ電話帳を書き込みますか？", u"Do you really want to overwrite the AddrBook from PC to Phone?"},
    {u"本体に保存されている電話帳は以下のファイル名でバックアップされます：\n%1",
     u"The original AddrBook will be backed up as:\n%1"}};
const ConfirmTexts kConfirmGroups{
    {u"電話機へグループを書き込みますか？", u"Do you really want to overwrite the Groups from PC to Phone?"},
    {u"本体に保存されているグループは以下のファイル名でバックアップされます：\n%1",
     u"The original Group will be backed up as:\n%1"}};

// A path shown in a word-wrapped label: may break after each separator.
QString WrappablePath(const std::u16string& path) {
  QString shown = QString::fromStdU16String(path);
  // U+200B is a zero-width space: invisible, but a place where the line may break. The result is
  // for display only, as it no longer names the file.
  shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
  return shown;
}

// Texts at the editor's larger point sizes can need one more line than the
// resource's box holds: the box grows downwards instead of cutting it.
void GrowToFit(QLabel* label) {
  const int needed = label->heightForWidth(label->width());
  // The label keeps its width and is never made smaller here.
  if (needed > label->height()) label->resize(label->width(), needed);
}

// A text grown past the buttons pushes them (and the dialog's foot) down.
void MakeRoomAbove(QLabel* label, std::initializer_list<QPushButton*> buttons) {
  QWidget* dialog = label->parentWidget();
  const int gap = 8;
  int top = dialog->height();
  for (QPushButton* button : buttons) top = std::min(top, button->y());
  // With the label's bottom at 200 and the highest button at 190 the shift is 200 + 8 - 190 = 18;
  // with the bottom at 180 it is -2 and nothing moves.
  const int shift = label->geometry().bottom() + gap - top;
  if (shift <= 0) return;
  for (QPushButton* button : buttons) button->move(button->x(), button->y() + shift);
  // The dialog grows by the same amount, which keeps the margin below the buttons.
  dialog->setFixedSize(dialog->width(), dialog->height() + shift);
}

std::size_t LastSeparator(const std::u16string& path) { return path.find_last_of(u"/\\"); }

// A path that ends in a separator gives an empty name, which OnSelect treats as no choice.
std::u16string FileNameOf(const std::u16string& path) {
  const auto slash = LastSeparator(path);
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Whether two chosen paths name one file (also through links or "..").
bool SameFile(const std::u16string& a, const std::u16string& b) {
  // An empty path means that the other list has no file yet, so there is nothing to clash with.
  if (a.empty() || b.empty()) return false;
  const QFileInfo first(QString::fromStdU16String(a));
  const QFileInfo second(QString::fromStdU16String(b));
  // canonicalFilePath is empty for a file that does not exist, so two different new files would
  // compare equal without the absolute path as a substitute.
  const QString firstPath = first.exists() ? first.canonicalFilePath() : first.absoluteFilePath();
  const QString secondPath = second.exists() ? second.canonicalFilePath() : second.absoluteFilePath();
  return firstPath == secondPath;
}

// Empty both for a bare file name and for a file directly under the root, such as "/list.csv".
// Stored as the last folder, an empty text makes OnSelect start in the backup folder.
std::u16string FolderOf(const std::u16string& path) {
  const auto slash = LastSeparator(path);
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

}  // namespace

DirectorySettingDlg::DirectorySettingDlg(CEditorContext& context, msg::MessageLoop& loop, IFileChooser& chooser,
                                         Mode mode, QWidget* parent)
    : QDialog(parent), msg::Window(loop), context_(context), chooser_(chooser), mode_(mode) {
  setObjectName(QStringLiteral("129"));
  // Has to come before CreateControls, which derives every position and size from the dialog's
  // font.
  setFont(EditorFont(kSansSerifPoints));
  CreateControls();
  // Label and Button look controls up by name and their results are used unchecked, so these calls
  // need CreateControls to have run.
  Label(IDC_QUESTION)->hide();
  Label(IDC_LOADING)->hide();
  Button(IDOK)->setEnabled(false);
  SetTexts();
}

DirectorySettingDlg::~DirectorySettingDlg() {
  // Takes the handle out of the context before the window is destroyed, so that no message is
  // posted to a window that is gone. This also covers a dialog destroyed without having ended
  // through done.
  Unregister();
  DestroyWindow();
}

void DirectorySettingDlg::CreateControls() {
  const DialogUnits du(font());
  const auto label = [&](int id, const char* text, QRect place) {
    auto* control = new QLabel(QString::fromUtf8(text), this);
    // The id as object name is the key by which Label and Button find the control later.
    control->setObjectName(QString::number(id));
    control->setGeometry(place);
    control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    control->setWordWrap(true);
    control->setAttribute(Qt::WA_TransparentForMouseEvents);
    return control;
  };
  const auto icon = [&](int id, int picture, QPoint at) {
    auto* control = new QLabel(this);
    control->setObjectName(QString::number(id));
    control->setPixmap(EditorIconPixmap(picture, kFileIconSide, devicePixelRatioF()));
    control->setGeometry(QRect(at, QSize(kFileIconSide, kFileIconSide)));
    return control;
  };
  const auto button = [&](int id, const char* text, QRect place) {
    auto* control = new QPushButton(QString::fromUtf8(text), this);
    control->setObjectName(QString::number(id));
    control->setGeometry(place);
    return control;
  };
  // Creation order is the resource's, so later controls lie on top.
  label(IDC_INSTRUCTION, "", du.Rect(16, 9, 234, 14));
  // Overlaps the instruction above it. The constructor hides this label, and EnterConfirmState
  // shows it in the instruction's place.
  label(IDC_QUESTION, "Dir detail", du.Rect(60, 12, 193, 18));
  icon(IDC_ADDRBOOK_ICON, kIconBook, QPoint(du.X(14), du.Y(27)));
  // This box reaches from y 34 to 139, underneath the file names, both Select buttons and the
  // groups' label, all created after it. The height is used in the confirm state, where the same
  // label carries the backup text.
  label(IDC_ADDRBOOK_LABEL, "AddrBook CSV:", du.Rect(60, 34, 193, 105));
  // A file name stays on one line; OnSelect puts the full path in the tool tip.
  label(IDC_ADDRBOOK_NAME, "", du.Rect(60, 49, 114, 14))->setWordWrap(false);
  connect(button(IDC_ADDRBOOK_SELECT, "Select", du.Rect(179, 48, 72, 14)), &QPushButton::clicked, this,
          [this] { OnSelect(FileKind::AddrBook); });
  icon(IDC_GROUPS_ICON, kIconBookWithPeople, QPoint(du.X(14), du.Y(78)));
  label(IDC_GROUPS_LABEL, "Groups CSV:", du.Rect(60, 85, 119, 11));
  label(IDC_GROUPS_NAME, "", du.Rect(60, 99, 114, 14))->setWordWrap(false);
  connect(button(IDC_GROUPS_SELECT, "Select", du.Rect(179, 98, 72, 14)), &QPushButton::clicked, this,
          [this] { OnSelect(FileKind::Groups); });
  label(IDC_LOADING, "Loading", du.Rect(19, 128, 72, 18));
  auto* ok = button(IDOK, "Save", du.Rect(136, 143, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &DirectorySettingDlg::accept);
  connect(button(IDCANCEL, "Cancel", du.Rect(195, 143, 50, 14)), &QPushButton::clicked, this,
          &DirectorySettingDlg::reject);
  setFixedSize(du.Size(268, 164));
}

void DirectorySettingDlg::SetTexts() {
  const bool japanese = context_.IsJapanese();
  const QFont textFont = EditorFont(japanese ? kFileFontPointsJapanese : kFileFontPointsEnglish);
  for (const int id : {IDC_INSTRUCTION, IDC_ADDRBOOK_LABEL, IDC_GROUPS_LABEL, IDC_ADDRBOOK_NAME, IDC_GROUPS_NAME})
    Label(id)->setFont(textFont);
  for (const int id : {IDC_ADDRBOOK_SELECT, IDC_GROUPS_SELECT, IDOK, IDCANCEL}) Button(id)->setFont(textFont);

  const ModeTexts& texts = mode_ == Mode::Save ? kSaveTexts : kOverwriteTexts;
  setWindowTitle(texts.title.In(japanese));
  Label(IDC_INSTRUCTION)->setText(texts.instruction.In(japanese));
  Button(IDOK)->setText(texts.ok.In(japanese));
  Label(IDC_ADDRBOOK_LABEL)->setText(kAddrBookLabel.In(japanese));
  Label(IDC_GROUPS_LABEL)->setText(kGroupsLabel.In(japanese));
  Button(IDC_ADDRBOOK_SELECT)->setText(kSelect.In(japanese));
  Button(IDC_GROUPS_SELECT)->setText(kSelect.In(japanese));
  Button(IDCANCEL)->setText(kCancel.In(japanese));
  // Measured last, because the height needed depends on the font and the text set above.
  GrowToFit(Label(IDC_INSTRUCTION));
}

void DirectorySettingDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Registers the window in the context, where the sender of a stop message can look it up;
  // Unregister undoes this.
  context_.SetDirectoryDialogWindow(Handle());
}

// Handles both Select buttons. Each early return leaves the earlier choice, its label and the
// state of OK as they were.
void DirectorySettingDlg::OnSelect(FileKind kind) {
  const bool addrBook = kind == FileKind::AddrBook;
  WriteLog(addrBook ? u"## OnBnClickedBtnAddrbookDirSel()" : u"## OnBnClickedBtnGroupDirSel()");
  const std::string lastFolder = context_.GetLastAccessDir();
  // Starts in the folder of the last choice, or in the backup folder when none is remembered.
  const std::string firstFolder = lastFolder.empty() ? context_.GetBackupFolderDir() : lastFolder;
  const bool overwrite = mode_ == Mode::Overwrite;
  const std::u16string folder = platform::AnsiToWide(firstFolder);
  const auto chosen =
      addrBook ? chooser_.ChooseAddrBookFile(overwrite, folder, this) : chooser_.ChooseCsvFile(overwrite, folder, this);
  if (!chosen || FileNameOf(*chosen).empty()) return;
  // The phone went away while the system's file dialog was open: only
  // Cancel remains, whatever was chosen.
  if (stopped_) return;
  // Compares with the path of the other list, not the one being chosen. Overwrite mode only reads
  // the files here, so the same file twice is not refused at this point.
  if (mode_ == Mode::Save && SameFile(*chosen, addrBook ? context_.GetGroupsPath() : context_.GetAddrBookPath())) {
    // The second list would replace the first one just written.
    context_.ShowMessageBox(kSameFileText.In16(context_.IsJapanese()), kMessageBoxOk);
    return;
  }

  Label(addrBook ? IDC_ADDRBOOK_NAME : IDC_GROUPS_NAME)->setText(QString::fromStdU16String(FileNameOf(*chosen)));
  Label(addrBook ? IDC_ADDRBOOK_NAME : IDC_GROUPS_NAME)->setToolTip(QString::fromStdU16String(*chosen));
  if (addrBook)
    context_.SetAddrBookPath(*chosen);
  else
    context_.SetGroupsPath(*chosen);
  // One file is enough: the other list may stay without a path, and EnterConfirmState words its
  // question accordingly.
  Button(IDOK)->setEnabled(true);
  // Only the folder is kept in ANSI, as settings text; the chosen path itself stays UTF-16 in the
  // context.
  context_.SetLastAccessDir(platform::WideToAnsi(FolderOf(*chosen)));
}

// In overwrite mode this runs twice: the first OK checks the files and moves to the confirm stage,
// the second ends the dialog with kConfirmed. Nothing is sent to the phone from here; the result
// tells the caller to go on.
void DirectorySettingDlg::accept() {
  if (!Button(IDOK)->isEnabled()) return;  // Enter before a file was chosen
  if (mode_ == Mode::Save || stage_ == Stage::Confirm) {
    done(kConfirmed);
    return;
  }
  // exec blocks until the popup has ended and its worker has been joined, so the records can be
  // taken afterwards without a lock.
  DataLoadDlg popup(context_, Loop(), this);
  const int result = popup.exec();
  if (result == 0) {
    // Moved out now because the popup is destroyed at the end of this function, while the records
    // are still needed for the confirmation.
    load_ = popup.TakeLoad();
    EnterConfirmState();
  } else if (result == kPhoneGone) {
    WriteLog(u"## DirectorySettingDlg::OnBnClickedOk() ==> res == -1");
    // Passes the popup's result on, so the caller can tell a lost phone from a cancel.
    done(kPhoneGone);
  } else if (result != DataLoadDlg::kClosed) {
    // A popup closed by the user stopped the check; there is nothing to
    // report, the user simply stays in file selection.
    context_.ReportCsvError(popup.TakeLoad());
  }
}

// A one-way change: the controls hidden here are not shown again, so a user who wants other files
// has to cancel. It leaves the enabled states alone, and an OK disabled by a stop message stays
// disabled.
void DirectorySettingDlg::EnterConfirmState() {
  for (const int id : {IDC_ADDRBOOK_NAME, IDC_GROUPS_NAME, IDC_GROUPS_LABEL, IDC_INSTRUCTION, IDC_GROUPS_ICON})
    Label(id)->hide();
  Button(IDC_ADDRBOOK_SELECT)->hide();
  Button(IDC_GROUPS_SELECT)->hide();
  Label(IDC_QUESTION)->show();
  // The address book's icon and label are reused, for the overwrite picture and the backup text,
  // so they are not among the hidden controls.
  QLabel* picture = Label(IDC_ADDRBOOK_ICON);
  picture->setPixmap(EditorIconPixmap(kIconOverwrite, kConfirmIconSide, devicePixelRatioF()));
  picture->resize(kConfirmIconSide, kConfirmIconSide);

  const bool japanese = context_.IsJapanese();
  const bool contacts = !context_.GetAddrBookPath().empty();
  const bool groups = !context_.GetGroupsPath().empty();
  // OK is enabled only after a path has been stored, so at least one of the two is set and the
  // last case means groups alone.
  const ConfirmTexts& texts = contacts && groups ? kConfirmBoth : contacts ? kConfirmAddrBook : kConfirmGroups;
  // Filled in one pass: a "%1" inside a folder name stays as it is.
  const QString backupText = texts.backup.In(japanese);
  QString backup;
  if (contacts && groups)
    backup =
        backupText.arg(WrappablePath(context_.GetBackupAddrBookPath()), WrappablePath(context_.GetBackupGroupsPath()));
  else
    backup =
        backupText.arg(WrappablePath(contacts ? context_.GetBackupAddrBookPath() : context_.GetBackupGroupsPath()));
  // A phone whose last overwrite stopped half-way may hold part of a list:
  // its backup taken now is of that part, the earlier one is named here.
  const IncompleteOverwrite incomplete = context_.GetIncompleteOverwrite();
  if (incomplete.Any()) {
    const std::u16string lead = japanese ? kLastOverwriteStoppedJa : kLastOverwriteStoppedEn;
    backup += QStringLiteral("\n\n") + WrappablePath(lead + u"\n" + IncompleteOverwriteText(incomplete, japanese));
  }
  // A vCard address book: how many cards become contacts, and what was
  // shortened or left out, before anything is sent.
  if (const VCardReport& vcard = load_.vcard; contacts && vcard.loaded)
    backup += QStringLiteral("\n\n") + QString::fromStdU16String(VCardSummaryText(vcard.contacts, vcard.outcomes,
                                                                                  japanese, kConfirmOutcomeLines));
  // The order from here matters: texts and fonts first, then the labels' heights, which depend on
  // them, and the buttons last, since they move below the label's final bottom edge.
  setWindowTitle(kConfirmTitle.In(japanese));
  Label(IDC_QUESTION)->setText(texts.question.In(japanese));
  Label(IDC_ADDRBOOK_LABEL)->setText(backup);
  Label(IDC_QUESTION)->setFont(EditorFont(kConfirmTextPoints));
  Label(IDC_ADDRBOOK_LABEL)->setFont(EditorFont(kConfirmTextPoints));
  GrowToFit(Label(IDC_QUESTION));
  GrowToFit(Label(IDC_ADDRBOOK_LABEL));
  MakeRoomAbove(Label(IDC_ADDRBOOK_LABEL), {Button(IDOK), Button(IDCANCEL)});
  // From now on accept ends the dialog instead of checking the files again.
  stage_ = Stage::Confirm;
}

void DirectorySettingDlg::reject() {
  WriteLog(u"## DirectorySettingDlg => OnClose()");
  // The context outlives the dialog, so both paths are cleared along with the records; otherwise a
  // cancelled choice would still be there for whoever reads the context next. The last folder is
  // kept.
  load_ = {};
  context_.SetAddrBookPath({});
  context_.SetGroupsPath({});
  done(kCancelled);
}

// Both accept and reject end the dialog through here, so the handle leaves the context whatever
// the result is.
void DirectorySettingDlg::done(int result) {
  Unregister();
  QDialog::done(result);
}

msg::LRESULT DirectorySettingDlg::WindowProc(msg::UINT message, msg::WPARAM wParam, msg::LPARAM /*lParam*/) {
  // Other messages are ignored. A stop notice does not close the dialog; it blocks further choices
  // and waits for the user to cancel.
  if (message != kWmDirectoryStop) return 0;
  WriteLog(u"## DirectorySettingDlg::OnResponse()");
  if (wParam == kStopDirectoryDialog) {
    WriteLog(u"## Stop DirectorySettingDlg");
    // Disabling the buttons is not enough when a file chooser is open: OnSelect goes on after it
    // returns and would enable OK again, so it checks this flag first.
    stopped_ = true;
    for (const int id : {IDC_ADDRBOOK_SELECT, IDC_GROUPS_SELECT, IDOK}) Button(id)->setEnabled(false);
  }
  return 0;
}

void DirectorySettingDlg::Unregister() {
  // Clears the entry only when it is this dialog's own, so a second call does no harm and another
  // dialog registered since then is kept.
  if (context_.DirectoryDialogWindow() == Handle()) context_.SetDirectoryDialogWindow({});
}

// The search covers nested children too, including a DataLoadDlg parented to this dialog, so an id
// must be unique among all labels below it. An unknown id gives null, which the callers do not
// check.
QLabel* DirectorySettingDlg::Label(int id) const { return findChild<QLabel*>(QString::number(id)); }
QPushButton* DirectorySettingDlg::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

}  // namespace zr::contactdeck
