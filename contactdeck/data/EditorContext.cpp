#include "contactdeck/data/EditorContext.h"

#include "contactdeck/data/CsvCodes.h"
#include "contactdeck/data/CsvMessages.h"
#include "contactdeck/data/CsvRows.h"
#include "contactdeck/data/VCardMessages.h"
#include "contactdeck/shell/Paths.h"
#include "contactdeck/shell/TextFile.h"
#include "platform/codepage/CodePage.h"

#include <sys/stat.h>

#include <cerrno>

namespace zr::contactdeck {

CEditorContext::CEditorContext() = default;
CEditorContext::~CEditorContext() = default;

CEditorContext& GetEditorContext() {
  static CEditorContext context;
  return context;
}

void CEditorContext::ReportCsvError(int code) {
  if (code == csv::kContactVCardUnreadable && vcardReport_.error) {
    ShowMessageBox(VCardErrorText(*vcardReport_.error, IsJapanese()), kMessageBoxOk);
    return;
  }
  // Every card of a vCard file was left out: say why.
  if (code == csv::kContactNoContact && vcardReport_.loaded && !vcardReport_.outcomes.empty()) {
    ShowMessageBox(
        CsvErrorText(code, 0, IsJapanese()) + u"\n\n" + VCardSummaryText(0, vcardReport_.outcomes, IsJapanese()),
        kMessageBoxOk);
    return;
  }
  // Every data line before the failing one made one record, so the list's
  // size plus the header gives the failing line.
  const std::size_t records = csv::IsGroupCode(code) ? groupRecords_.size() : contactRecords_.size();
  const int lineNumber = static_cast<int>(records) + 2;
  ShowMessageBox(CsvErrorText(code, lineNumber, IsJapanese()), kMessageBoxOk);
}

int CEditorContext::ShowMessageBox(const std::u16string& text, int type) {
  MessageBoxUi* ui = messageBoxUi_ ? messageBoxUi_ : &consoleMessageBox_;
  return ui->Show(text, type);
}

void CEditorContext::EndMessageBox(int result) {
  if (messageBoxUi_) messageBoxUi_->EndShown(result);
}

std::u16string CEditorContext::BackupFilePath(const char16_t* name) {
  // Without a backup folder setting (unreadable settings file) the backups
  // still go to the user's own data folder, never to the file system root.
  const std::u16string folder = GetBackupFolderPath();
  // A folder that cannot be made shows when the backup is written into it.
  if (!PathExists(NativePathFromWide(folder))) (void)MakeDirectoryPath(folder);
  return folder + u"/" + name;
}

std::u16string CEditorContext::GetBackupFolderPath() const {
  return backupFolderDir_.empty() ? WideFromNativePath(DefaultUserDataFolder())
                                  : platform::AnsiToWide(backupFolderDir_);
}

std::u16string CEditorContext::GetBackupAddrBookPath() { return BackupFilePath(kBackupAddrBookName); }

std::u16string CEditorContext::GetBackupGroupsPath() { return BackupFilePath(kBackupGroupsName); }

bool MakeDirectoryPath(const std::u16string& path) {
  std::string existing = NativePathFromWide(path);
  while (existing.size() > 1 && existing.back() == '/') existing.pop_back();
  if (existing.empty()) return true;

  // Walk back to the deepest folder that exists, remembering the rest.
  std::vector<std::string> missing;
  while (!existing.empty() && !PathExists(existing)) {
    const auto slash = existing.rfind('/');
    if (slash == std::string::npos) {
      missing.push_back(existing);
      existing.clear();
    } else {
      missing.push_back(existing.substr(slash + 1));
      existing.erase(slash == 0 ? 1 : slash);
    }
  }
  for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
    if (name->empty()) continue;  // doubled separator
    if (!existing.empty() && existing.back() != '/') existing += '/';
    existing += *name;
    // The folder holds the user's contacts: private to the user.
    if (::mkdir(existing.c_str(), 0700) != 0 && errno != EEXIST) return true;
  }
  return false;
}

void EnsureBackupFiles(const std::u16string& backupFolder) {
  const std::string folder = NativePathFromWide(backupFolder);
  const struct {
    const char16_t* name;
    const char* header;
  } files[] = {{kBackupAddrBookName, kContactCsvHeader}, {kBackupGroupsName, kGroupCsvHeader}};
  for (const auto& file : files) {
    const std::string path = folder + "/" + NativePathFromWide(file.name);
    // Only a convenience for the user: a failure shows when a backup is written.
    if (!PathExists(path)) (void)WriteTextFile(path, std::string(file.header) + "\n");
  }
}

}  // namespace zr::contactdeck
