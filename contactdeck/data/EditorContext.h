#pragma once
// CEditorContext: the editor's one shared context object, reached through
// GetEditorContext(). It carries the settings and tutorial texts (its base
// class), the chosen CSV files, the phone records prepared from them and
// the load counters. Later layers add their own members in their sections.

#include "contactdeck/data/VCardFile.h"
#include "contactdeck/shell/EditorSettings.h"
#include "contactdeck/shell/MessageBoxUi.h"
#include "platform/messages/Messages.h"

#include <atomic>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace zr::contactdeck {

// The loading popup's message: progress ticks and the end notice.
constexpr msg::UINT kWmDataLoad = 3025;  // 0x0BD1
constexpr msg::WPARAM kDataLoadProgress = 2002;
constexpr msg::WPARAM kDataLoadEnd = 444444;
// The file selection dialog's stop message: only its Cancel stays usable.
constexpr msg::UINT kWmDirectoryStop = 3027;  // 0x0BD3
constexpr msg::WPARAM kStopDirectoryDialog = 444444;

constexpr const char16_t* kBackupAddrBookName = u"backup_addrbook.csv";
constexpr const char16_t* kBackupGroupsName = u"backup_groups.csv";

class CEditorContext : public CEditorSettings {
 public:
  CEditorContext();
  ~CEditorContext() override;

  // --- CSV files and records ---------------------------------------------
  std::u16string GetAddrBookPath() const { return addrBookPath_; }
  std::u16string GetGroupsPath() const { return groupsPath_; }
  void SetAddrBookPath(std::u16string path) { addrBookPath_ = std::move(path); }
  void SetGroupsPath(std::u16string path) { groupsPath_ = std::move(path); }

  std::vector<std::string>& ContactRecords() { return contactRecords_; }
  std::vector<std::string>& GroupRecords() { return groupRecords_; }
  std::int32_t FilesLoaded() const { return filesLoaded_; }
  std::int32_t RecordsLoaded() const { return recordsLoaded_; }
  void SetRecordsLoaded(std::int32_t count) { recordsLoaded_ = count; }

  // Reads and checks both chosen files and prepares the phone records;
  // returns the check result code. Progress ticks go to `progressWindow`.
  [[nodiscard]] int LoadCsvFiles(const msg::HWND& progressWindow);

  // Stop flag of a running LoadCsvFiles, tested between lines (it then
  // returns csv::kStopped). Clear it before starting a load.
  void RequestCsvLoadStop() { csvLoadStop_.store(true); }
  void ClearCsvLoadStop() { csvLoadStop_.store(false); }

  // Shows the message of a check result code (line number included).
  void ReportCsvError(int code);

  // What the last load of a .vcf address book found: how many cards became
  // contacts, what was shortened or left out, and after
  // csv::kContactVCardUnreadable the problem. `loaded` is false after a
  // CSV address book.
  struct VCardReport {
    bool loaded = false;
    std::size_t contacts = 0;
    std::vector<CardOutcome> outcomes;
    std::optional<VCardError> error;
  };
  const VCardReport& LastVCardReport() const { return vcardReport_; }

  // --- Backup files --------------------------------------------------------
  // Full paths of the two backup files; the backup folder is created first
  // when it is missing.
  std::u16string GetBackupAddrBookPath();
  std::u16string GetBackupGroupsPath();
  // The backup folder as a wide path (the setting is in the ANSI code
  // page); without a setting, the user's data folder.
  std::u16string GetBackupFolderPath() const;

  // --- Message box ---------------------------------------------------------
  // The box used by ShowMessageBox; null restores the console fallback.
  void SetMessageBoxUi(MessageBoxUi* ui) { messageBoxUi_ = ui; }
  int ShowMessageBox(const std::u16string& text, int type);
  // Ends the box shown now, if any, with `result` (kMessageBoxResultClosed
  // when the phone came back).
  void EndMessageBox(int result);

  // --- Registered dialogs ----------------------------------------------------
  // The file selection dialog and the loading popup register their windows
  // while they run, so that the main window can stop them when the phone
  // goes away (kWmDirectoryStop, kWmDataLoad with kDataLoadEnd).
  void SetDirectoryDialogWindow(msg::HWND window) { directoryDialog_ = std::move(window); }
  const msg::HWND& DirectoryDialogWindow() const { return directoryDialog_; }
  void SetLoadPopupWindow(msg::HWND window) { loadPopup_ = std::move(window); }
  const msg::HWND& LoadPopupWindow() const { return loadPopup_; }

 private:
  std::u16string BackupFilePath(const char16_t* name);
  [[nodiscard]] int LoadContactFile();
  [[nodiscard]] int LoadVCardAddrBook();
  [[nodiscard]] int LoadGroupFile();

  std::u16string addrBookPath_;
  std::u16string groupsPath_;
  std::vector<std::string> contactRecords_;
  std::vector<std::string> groupRecords_;
  std::int32_t filesLoaded_ = 0;
  std::int32_t recordsLoaded_ = 0;
  VCardReport vcardReport_;
  std::atomic<bool> csvLoadStop_{false};
  msg::HWND loadProgressWindow_;
  msg::HWND directoryDialog_;
  msg::HWND loadPopup_;

  ConsoleMessageBox consoleMessageBox_;
  MessageBoxUi* messageBoxUi_ = nullptr;
};

// The process's one context object.
CEditorContext& GetEditorContext();

// Checks a contact or group file held in a stream, line by line, appending
// the records of good rows to `records`. Posts progress ticks to `window`
// and stops (csv::kStopped) when `stop` is set between lines. Used by
// LoadCsvFiles; the fuzz targets drive it directly.
[[nodiscard]] int LoadContactLines(std::istream& in, std::vector<std::string>& records, const msg::HWND& window,
                                   const std::atomic<bool>& stop);
[[nodiscard]] int LoadGroupLines(std::istream& in, std::vector<std::string>& records, const msg::HWND& window,
                                 const std::atomic<bool>& stop);

// Creates every missing folder level of `path`; true when that FAILED.
[[nodiscard]] bool MakeDirectoryPath(const std::u16string& path);

// Creates each missing backup file in `backupFolder` holding only its
// header line.
void EnsureBackupFiles(const std::u16string& backupFolder);

}  // namespace zr::contactdeck
