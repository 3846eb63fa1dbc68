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
  m_contactRecords.clear();
  std::ifstream file;
  OpenForReading(m_addrBookPath, file);
  return LoadContactLines(file, m_contactRecords, m_loadProgressWindow, m_csvLoadStop);
}

int CEditorContext::LoadGroupFile() {
  m_groupRecords.clear();
  std::ifstream file;
  OpenForReading(m_groupsPath, file);
  return LoadGroupLines(file, m_groupRecords, m_loadProgressWindow, m_csvLoadStop);
}

int CEditorContext::LoadCsvFiles(const msg::HWND& progressWindow) {
  if (m_addrBookPath.empty() && m_groupsPath.empty()) return csv::kBothPathsEmpty;
  m_loadProgressWindow = progressWindow;
  m_filesLoaded = 0;
  m_recordsLoaded = 0;

  if (!m_addrBookPath.empty()) {
    if (const int code = LoadContactFile()) return code;
    ++m_filesLoaded;
  }
  m_recordsLoaded += static_cast<std::int32_t>(m_contactRecords.size());

  if (m_groupsPath.empty()) return csv::kOk;
  if (const int code = LoadGroupFile()) return code;
  ++m_filesLoaded;
  m_recordsLoaded += static_cast<std::int32_t>(m_groupRecords.size());
  return csv::kOk;
}

}  // namespace zr::contactdeck
