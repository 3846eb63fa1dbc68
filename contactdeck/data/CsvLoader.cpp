// LoadCsvFiles: reads both chosen CSV files, checks every line and prepares
// the phone records.
#include "contactdeck/base/Paths.h"
#include "contactdeck/base/TextFile.h"
#include "contactdeck/data/CsvCodes.h"
#include "contactdeck/data/CsvRows.h"
#include "contactdeck/data/EditorContext.h"
#include "contactdeck/data/VCardFile.h"

#include <sys/stat.h>

#include <fstream>
#include <utility>

namespace zr::contactdeck {
namespace {

// Index of the last contact line read: the header and 255 contacts.
constexpr int kLastContactLineIndex = csv::kMaxContacts;
// Index of the last group line read: the header and nine groups.
constexpr int kLastGroupLineIndex = csv::kGroupCount;
// A full contact file has line indexes 0 to 255, so it posts progress at 0, 15, 30 and so on up to
// 255, 18 times in all.
constexpr int kProgressEveryLines = 15;

void PostProgress(const msg::HWND& window) { msg::PostMessage(window, kWmDataLoad, kDataLoadProgress, 0); }

// Opens regular files only: a folder, a pipe or a device reads as an empty
// file instead of blocking or never ending.
void OpenForReading(const std::u16string& path, std::ifstream& file) {
  const std::string native = NativePathFromWide(path);
  struct stat info {};
  // Returning without opening leaves the stream closed, so a missing file ends in the same "file
  // empty" code as a file of no bytes.
  if (::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  file.open(native, std::ios::in | std::ios::binary);
}

}  // namespace

CsvLines LoadContactLines(std::istream& in, const msg::HWND& window, const std::atomic<bool>& stop) {
  TextLineReader reader(in);
  CsvLines lines;
  std::string line;
  int index = 0;
  auto fail = [&](int code, int at) {
    lines.code = code;
    lines.line = at;
    return std::move(lines);
  };
  for (; index <= kLastContactLineIndex; ++index) {
    if (stop.load()) return fail(csv::kStopped, 0);
    if (!reader.ReadLine(line)) break;
    if (index % kProgressEveryLines == 0) PostProgress(window);
    if (index == 0) {
      if (line.empty()) return fail(csv::kContactFileEmpty, 0);
      if (const int code = CheckContactHeader(line)) return fail(code, 1);
      continue;
    }
    std::string record;
    if (const int code = CheckContactRow(line, index, record, reader.LastLineTruncated())) return fail(code, index + 1);
    lines.records.push_back(std::move(record));
  }
  if (index == 0) return fail(csv::kContactFileEmpty, 0);
  if (index == 1) return fail(csv::kContactNoContact, 0);
  return lines;
}

CsvLines LoadGroupLines(std::istream& in, const msg::HWND& window, const std::atomic<bool>& stop) {
  TextLineReader reader(in);
  CsvLines lines;
  std::string line;
  int index = 0;
  auto fail = [&](int code, int at) {
    lines.code = code;
    lines.line = at;
    return std::move(lines);
  };
  for (; index <= kLastGroupLineIndex; ++index) {
    if (stop.load()) return fail(csv::kStopped, 0);
    if (!reader.ReadLine(line)) break;
    if (index == 0) {
      PostProgress(window);
      if (line.empty()) return fail(csv::kGroupFileEmpty, 0);
      if (const int code = CheckGroupHeader(line)) return fail(code, 1);
      continue;
    }
    std::string record;
    if (const int code = CheckGroupRow(line, index - 1, record, reader.LastLineTruncated()))
      return fail(code, index + 1);
    lines.records.push_back(std::move(record));
  }
  if (index == 0) return fail(csv::kGroupFileEmpty, 0);
  if (index <= kLastGroupLineIndex) return fail(csv::kGroupTooFewGroups, 0);
  return lines;
}

namespace {

CsvLines LoadFile(const std::u16string& path, bool groups, const msg::HWND& window, const std::atomic<bool>& stop) {
  std::ifstream file;
  OpenForReading(path, file);
  return groups ? LoadGroupLines(file, window, stop) : LoadContactLines(file, window, stop);
}

// A .vcf address book becomes the same records a CSV file gives; what its
// cards lose on the way is reported with them, for the confirmation.
CsvLines LoadVCardAddrBook(const std::u16string& path, const msg::HWND& window, VCardReport& report) {
  PostProgress(window);
  VCardLoad load = LoadVCardContactFile(path);
  report = {true, load.records.size(), std::move(load.outcomes), std::move(load.error)};
  CsvLines lines;
  lines.code = load.code;
  lines.records = std::move(load.records);
  return lines;
}

}  // namespace

CsvLoad CEditorContext::LoadCsvFiles(const msg::HWND& progressWindow) const {
  CsvLoad load;
  if (addrBookPath_.empty() && groupsPath_.empty()) {
    load.code = csv::kBothPathsEmpty;
    return load;
  }
  for (const bool groups : {false, true}) {
    const std::u16string& path = groups ? groupsPath_ : addrBookPath_;
    if (path.empty()) continue;
    CsvLines lines = !groups && IsVCardPath(path) ? LoadVCardAddrBook(path, progressWindow, load.vcard)
                                                  : LoadFile(path, groups, progressWindow, csvLoadStop_);
    (groups ? load.groups : load.contacts) = std::move(lines.records);
    if (lines.code != csv::kOk) {
      load.code = lines.code;
      load.line = lines.line;
      return load;
    }
    ++load.filesLoaded;
  }
  return load;
}

}  // namespace zr::contactdeck
