// LoadCsvFiles: reads both chosen CSV files, checks every line and prepares
// the phone records.
#include "contactdeck/data/CsvCodes.h"
#include "contactdeck/data/CsvRows.h"
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/shell/Paths.h"
#include "contactdeck/shell/TextFile.h"

#include <sys/stat.h>

#include <fstream>

namespace zr::contactdeck {
namespace {

// Index of the last contact line read: the header and 255 contacts.
constexpr int kLastContactLineIndex = csv::kMaxContacts;
// Index of the last group line read: the header and nine groups.
constexpr int kLastGroupLineIndex = csv::kGroupCount;
constexpr int kProgressEveryLines = 15;

void PostProgress(const msg::HWND& window) { msg::PostMessage(window, kWmDataLoad, kDataLoadProgress, 0); }

// Opens regular files only: a folder, a pipe or a device reads as an empty
// file instead of blocking or never ending.
void OpenForReading(const std::u16string& path, std::ifstream& file) {
  const std::string native = NativePathFromWide(path);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  file.open(native, std::ios::in | std::ios::binary);
}

}  // namespace

int LoadContactLines(std::istream& in, std::vector<std::string>& records, const msg::HWND& window,
                     const std::atomic<bool>& stop) {
  TextLineReader reader(in);
  std::string line;
  int index = 0;
  for (; index <= kLastContactLineIndex; ++index) {
    if (stop.load()) return csv::kStopped;
    if (!reader.ReadLine(line)) break;
    if (index % kProgressEveryLines == 0) PostProgress(window);
    if (index == 0) {
      if (line.empty()) return csv::kContactFileEmpty;
      if (const int code = CheckContactHeader(line)) return code;
      continue;
    }
    std::string record;
    if (const int code = CheckContactRow(line, index, record, reader.LastLineTruncated())) return code;
    records.push_back(std::move(record));
  }
  if (index == 0) return csv::kContactFileEmpty;
  if (index == 1) return csv::kContactNoContact;
  return csv::kOk;
}

int LoadGroupLines(std::istream& in, std::vector<std::string>& records, const msg::HWND& window,
                   const std::atomic<bool>& stop) {
  TextLineReader reader(in);
  std::string line;
  int index = 0;
  for (; index <= kLastGroupLineIndex; ++index) {
    if (stop.load()) return csv::kStopped;
    if (!reader.ReadLine(line)) break;
    if (index == 0) {
      PostProgress(window);
      if (line.empty()) return csv::kGroupFileEmpty;
      if (const int code = CheckGroupHeader(line)) return code;
      continue;
    }
    std::string record;
    if (const int code = CheckGroupRow(line, index - 1, record, reader.LastLineTruncated())) return code;
    records.push_back(std::move(record));
  }
  if (index == 0) return csv::kGroupFileEmpty;
  if (index <= kLastGroupLineIndex) return csv::kGroupTooFewGroups;
  return csv::kOk;
}

int CEditorContext::LoadContactFile() {
  contactRecords_.clear();
  vcardReport_ = {};
  if (IsVCardPath(addrBookPath_)) return LoadVCardAddrBook();
  std::ifstream file;
  OpenForReading(addrBookPath_, file);
  return LoadContactLines(file, contactRecords_, loadProgressWindow_, csvLoadStop_);
}

// A .vcf address book becomes the same records a CSV file gives; what its
// cards lose on the way is kept for the confirmation.
int CEditorContext::LoadVCardAddrBook() {
  PostProgress(loadProgressWindow_);
  VCardLoad load = LoadVCardContactFile(addrBookPath_);
  vcardReport_ = {true, load.records.size(), std::move(load.outcomes), std::move(load.error)};
  contactRecords_ = std::move(load.records);
  return load.code;
}

int CEditorContext::LoadGroupFile() {
  groupRecords_.clear();
  std::ifstream file;
  OpenForReading(groupsPath_, file);
  return LoadGroupLines(file, groupRecords_, loadProgressWindow_, csvLoadStop_);
}

int CEditorContext::LoadCsvFiles(const msg::HWND& progressWindow) {
  if (addrBookPath_.empty() && groupsPath_.empty()) return csv::kBothPathsEmpty;
  loadProgressWindow_ = progressWindow;
  filesLoaded_ = 0;
  recordsLoaded_ = 0;

  if (!addrBookPath_.empty()) {
    if (const int code = LoadContactFile()) return code;
    ++filesLoaded_;
  }
  recordsLoaded_ += static_cast<std::int32_t>(contactRecords_.size());

  if (groupsPath_.empty()) return csv::kOk;
  if (const int code = LoadGroupFile()) return code;
  ++filesLoaded_;
  recordsLoaded_ += static_cast<std::int32_t>(groupRecords_.size());
  return csv::kOk;
}

}  // namespace zr::contactdeck
