#include "contactdeck/data/EditorContext.h"

#include "contactdeck/base/Paths.h"
#include "contactdeck/base/TextFile.h"
#include "contactdeck/data/CsvCodes.h"
#include "contactdeck/data/CsvMessages.h"
#include "contactdeck/data/CsvRows.h"
#include "contactdeck/data/VCardMessages.h"
#include "platform/codepage/CodePage.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace zr::contactdeck {

CEditorContext::CEditorContext() = default;
CEditorContext::~CEditorContext() = default;

CEditorContext& GetEditorContext() {
  static CEditorContext context;
  return context;
}

void CEditorContext::ReportCsvError(const CsvLoad& load) {
  if (load.code == csv::kContactVCardUnreadable && load.vcard.error) {
    ShowMessageBox(VCardErrorText(*load.vcard.error, IsJapanese()), kMessageBoxOk);
    return;
  }
  // Every card of a vCard file was left out: say why.
  if (load.code == csv::kContactNoContact && load.vcard.loaded && !load.vcard.outcomes.empty()) {
    ShowMessageBox(
        CsvErrorText(load.code, 0, IsJapanese()) + u"\n\n" + VCardSummaryText(0, load.vcard.outcomes, IsJapanese()),
        kMessageBoxOk);
    return;
  }
  ShowMessageBox(CsvErrorText(load.code, load.line, IsJapanese()), kMessageBoxOk);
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

std::u16string CEditorContext::DatedBackupPath(const std::u16string& fixedPath) const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  (void)localtime_r(&now, &local);
  return FreeDatedBackupPath(fixedPath, local,
                             [](const std::u16string& path) { return PathExists(NativePathFromWide(path)); });
}

IncompleteOverwrite CEditorContext::GetIncompleteOverwrite() const {
  return ReadIncompleteOverwrite(GetBackupFolderPath());
}

bool CEditorContext::SetIncompleteOverwrite(const IncompleteOverwrite& record) {
  return WriteIncompleteOverwrite(GetBackupFolderPath(), record);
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
