/*
 * Names dated backups and keeps the record of an overwrite that stopped half-way. A record is
 * formatted into a text file in the backup folder and parsed back from it, its paths being UTF-16
 * in memory and native bytes on disk. An empty path stands for a complete list, and that
 * convention decides which lines are written, whether the file is kept or removed, and what the
 * user text mentions.
 */
#include "contactdeck/data/BackupFiles.h"

#include "contactdeck/base/Paths.h"
#include "contactdeck/base/TextFile.h"
#include "platform/codepage/CodePage.h"

#include <unistd.h>
#include <cstdio>

namespace zr::contactdeck {
namespace {

constexpr std::string_view kAddrBookKey = "addrbook=";
constexpr std::string_view kGroupsKey = "groups=";
// The leading '#' keeps this line from matching either key, so parsing skips it.
constexpr const char* kRecordComment =
    "# The last overwrite of the phone did not complete; the phone's earlier lists are kept in:\n";

std::string RecordPath(const std::u16string& folder) {
  return NativePathFromWide(folder) + "/" + NativePathFromWide(kIncompleteOverwriteName);
}

// Each path brings its own line feed in front, so the result can directly follow a text ending in
// a colon.
std::u16string Paths(const IncompleteOverwrite& record) {
  std::u16string paths;
  for (const std::u16string* path : {&record.addrBookBackup, &record.groupsBackup})
    if (!path->empty()) paths += u"\n" + *path;
  return paths;
}

}  // namespace

std::u16string DatedBackupName(std::u16string_view fixedName, const std::tm& time, int copy) {
  char stamp[96];
  const int year = time.tm_year + 1900, month = time.tm_mon + 1;
  if (copy > 1)
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d-%d", year, month, time.tm_mday, time.tm_hour,
                  time.tm_min, time.tm_sec, copy);
  else
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", year, month, time.tm_mday, time.tm_hour,
                  time.tm_min, time.tm_sec);
  const std::string suffix = stamp;
  // The extension keeps its dot; a name without one gets the stamp at its end, "list" becoming
  // "list-20270104-153012".
  const auto dot = fixedName.rfind(u'.');
  const std::u16string_view stem = dot == std::u16string_view::npos ? fixedName : fixedName.substr(0, dot);
  const std::u16string_view extension = dot == std::u16string_view::npos ? u"" : fixedName.substr(dot);
  return std::u16string(stem) + platform::Utf8ToUtf16(suffix) + std::u16string(extension);
}

std::u16string FreeDatedBackupPath(const std::u16string& fixedPath, const std::tm& time,
                                   const std::function<bool(const std::u16string&)>& exists) {
  // The folder is split off first, or a dot in it would pass for the start of an extension when
  // the name has none, as in "/a.b/list".
  const auto slash = fixedPath.rfind(u'/');
  const std::u16string folder = slash == std::u16string::npos ? u"" : fixedPath.substr(0, slash + 1);
  const std::u16string name = slash == std::u16string::npos ? fixedPath : fixedPath.substr(slash + 1);
  // Copy 1 carries no number, so the second backup within a second ends in "-2". The loop ends
  // only once `exists` returns false.
  for (int copy = 1;; ++copy) {
    std::u16string path = folder + DatedBackupName(name, time, copy);
    if (!exists(path)) return path;
  }
}

std::string FormatIncompleteOverwrite(const IncompleteOverwrite& record) {
  std::string text = kRecordComment;
  if (!record.addrBookBackup.empty())
    text += std::string(kAddrBookKey) + NativePathFromWide(record.addrBookBackup) + "\n";
  if (!record.groupsBackup.empty()) text += std::string(kGroupsKey) + NativePathFromWide(record.groupsBackup) + "\n";
  return text;
}

IncompleteOverwrite ParseIncompleteOverwrite(std::string_view text) {
  IncompleteOverwrite record;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed is still parsed: `line` then holds the rest, and emptying
    // `text` ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (const auto& [key, field] :
         {std::pair{kAddrBookKey, &record.addrBookBackup}, std::pair{kGroupsKey, &record.groupsBackup}}) {
      // "groups=/b/g.csv" stores "/b/g.csv". A key with nothing after it leaves the field as it
      // was, and of repeated keys the last one with a value wins.
      if (line.starts_with(key) && line.size() > key.size()) *field = WideFromNativePath(line.substr(key.size()));
    }
  }
  return record;
}

IncompleteOverwrite ReadIncompleteOverwrite(const std::u16string& folder) {
  TextFileReader file(RecordPath(folder));
  if (!file.IsOpen()) return {};
  std::string text, line;
  while (file.ReadLine(line)) text += line + "\n";
  return ParseIncompleteOverwrite(text);
}

bool WriteIncompleteOverwrite(const std::u16string& folder, const IncompleteOverwrite& record) {
  const std::string path = RecordPath(folder);
  // Removing a record that is not there counts as success, so clearing twice does no harm.
  if (!record.Any()) return ::unlink(path.c_str()) == 0 || !PathExists(path);
  return WriteTextFile(path, FormatIncompleteOverwrite(record));
}

std::u16string IncompleteOverwriteText(const IncompleteOverwrite& record, bool japanese) {
  const bool contacts = !record.addrBookBackup.empty();
  const bool groups = !record.groupsBackup.empty();
  // From here on at least one list is set, so the last choice in the selections below means groups
  // alone.
  if (!contacts && !groups) return {};
  std::u16string text;
  if (japanese) {
    const std::u16string lists = contacts && groups ? u"電話帳・グループ" : contacts ? u"電話帳" : u"グループ";
    text = u"電話機の" + lists + u"が不完全な可能性があります。\n書き込み前の" + lists +
           u"は以下のファイルに保存されています：";
  } else {
    // Groups alone gives "The Groups on the phone may be incomplete." and "The phone's earlier
    // Groups are kept in:"; only the address book alone takes "is".
    const std::u16string lists = contacts && groups ? u"AddrBook and Groups" : contacts ? u"AddrBook" : u"Groups";
    text = u"The " + std::u16string(contacts && groups ? u"AddrBook and the Groups" : lists) +
           u" on the phone may be incomplete.\nThe phone's earlier " + lists +
           (contacts && !groups ? u" is" : u" are") + u" kept in:";
  }
  return text + Paths(record);
}

}  // namespace zr::contactdeck
