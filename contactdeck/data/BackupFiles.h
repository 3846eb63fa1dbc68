#pragma once
// The backups an overwrite leaves behind. Each backup goes into the fixed
// file (backup_addrbook.csv, backup_groups.csv: always the latest) and into
// a dated file beside it (backup_addrbook-20270104-153012.csv), so a
// backup taken of a half-written phone never replaces the one taken before.
//
// An overwrite that stopped after it began writing leaves the phone with a
// list that may be incomplete. That is recorded in the backup folder (file
// kIncompleteOverwriteName), naming per list the dated backup that holds the
// phone's list from before; the record lasts until that list is written
// whole. It is a file, not program state: the phone keeps its half-written
// list when ContactDeck or a zrtool run ends, and both share the folder.

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace zr::contactdeck {

constexpr const char16_t* kIncompleteOverwriteName = u"overwrite_incomplete.txt";

// "backup_addrbook.csv" at `time` -> "backup_addrbook-20270104-153012.csv";
// the number `copy` above 1 follows as "-2", "-3" (two backups in one second).
std::u16string DatedBackupName(std::u16string_view fixedName, const std::tm& time, int copy = 1);

// The dated path for the backup file `fixedPath` at `time`: the first name
// of DatedBackupName's copies that `exists` does not find.
std::u16string FreeDatedBackupPath(const std::u16string& fixedPath, const std::tm& time,
                                   const std::function<bool(const std::u16string&)>& exists);

// Per list, the backup that holds the phone's list from before an overwrite
// that did not complete; empty: that list on the phone is complete.
struct IncompleteOverwrite {
  std::u16string addrBookBackup;
  std::u16string groupsBackup;

  bool Any() const { return !addrBookBackup.empty() || !groupsBackup.empty(); }
  bool operator==(const IncompleteOverwrite&) const = default;
};

// The record's file text (native paths, one "addrbook=" / "groups=" line
// each) and back; lines of any other form are ignored.
std::string FormatIncompleteOverwrite(const IncompleteOverwrite& record);
IncompleteOverwrite ParseIncompleteOverwrite(std::string_view text);

// The record in `folder`; none when the file is missing or unreadable.
IncompleteOverwrite ReadIncompleteOverwrite(const std::u16string& folder);
// Writes the record (atomically), or removes the file when the record is
// empty; false when that failed.
[[nodiscard]] bool WriteIncompleteOverwrite(const std::u16string& folder, const IncompleteOverwrite& record);

// What the user is told: the lists that may be incomplete on the phone and
// the backups holding their earlier data (no leading line feeds). The
// boxes put one of the lead-ins below before it.
std::u16string IncompleteOverwriteText(const IncompleteOverwrite& record, bool japanese);

// Lead-ins: a box right after the overwrite stopped, and the confirmation
// of the next overwrite.
inline constexpr const char16_t* kOverwriteStoppedEn = u"\n\nThe overwrite did not complete.";
inline constexpr const char16_t* kOverwriteStoppedJa = u"\n\n書き込みが完了しませんでした。";
inline constexpr const char16_t* kLastOverwriteStoppedEn = u"The last overwrite did not complete.";
inline constexpr const char16_t* kLastOverwriteStoppedJa = u"前回の書き込みは完了していません。";

}  // namespace zr::contactdeck
