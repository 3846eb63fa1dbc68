#pragma once
// Results of the CSV check: 0 good, 10001 no file, 11xxx group file,
// 12xxx contact file. -1 means the load was stopped from outside.

#include <cstddef>

namespace zr::contactdeck::csv {

constexpr int kOk = 0;
constexpr int kStopped = -1;
constexpr int kBothPathsEmpty = 10001;

// Group file.
constexpr int kGroupNameTooLong = 11002;
constexpr int kGroupRingtoneTooLong = 11003;
constexpr int kGroupRingtoneNotDigits = 11004;
constexpr int kGroupRingtoneOutOfRange = 11005;
constexpr int kGroupHeaderIndex = 11021;
constexpr int kGroupHeaderName = 11022;
constexpr int kGroupHeaderRingtone = 11023;
constexpr int kGroupFileEmpty = 11024;
constexpr int kGroupTooFewGroups = 11025;
constexpr int kGroupNameEmpty = 11026;
constexpr int kGroupNameUnreadable = 11027;  // bytes the code page cannot read

// Contact file.
constexpr int kContactNameTooLong = 12002;
constexpr int kContactEmailTooLong = 12003;
constexpr int kContactHomeTooLong = 12004;  // ... 12009 Pager
constexpr int kContactEmailFormat = 12010;
constexpr int kContactHomeFormat = 12011;  // ... 12016 Pager
constexpr int kContactMainTooLong = 12017;
constexpr int kContactMainFormat = 12018;
constexpr int kContactHeaderIndex = 12021;
constexpr int kContactHeaderName = 12022;
constexpr int kContactHeaderEmail = 12023;
constexpr int kContactHeaderHome = 12024;  // ... 12030 Group
constexpr int kContactHeaderMain = 12031;
constexpr int kContactFileEmpty = 12032;
constexpr int kContactNoContact = 12033;
constexpr int kContactNameEmpty = 12034;
constexpr int kContactNoValidData = 12035;
constexpr int kContactNameUnreadable = 12036;   // bytes the code page cannot read
constexpr int kContactVCardUnreadable = 12037;  // a vCard file that cannot be read (see its VCardError)

// Limits of the phone.
constexpr int kMaxContacts = 255;
constexpr int kGroupCount = 9;
constexpr std::size_t kMaxNameUnits = 30;
constexpr std::size_t kMaxEmailUnits = 40;
constexpr std::size_t kMaxMainBytes = 8;
constexpr std::size_t kMaxPhoneBytes = 32;
constexpr std::size_t kMaxRingtoneBytes = 2;

inline bool IsGroupCode(int code) { return code / 1000 == 11; }
inline bool IsContactCode(int code) { return code / 1000 == 12; }

}  // namespace zr::contactdeck::csv
