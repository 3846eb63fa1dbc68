/*
 * Maps text numbers to fixed UTF-16 messages held in one constant table. FindUpgraderText does the
 * lookup by binary search, and UpgraderText wraps it to hand out an owned string instead of a
 * pointer. UpgraderTextIds walks the same table, so its list and the lookups cannot drift apart.
 * The table is never written after compilation, so these functions can be called from several
 * threads without locking.
 */
#include "upgrader/ui/resources/UpgraderStrings.h"

#include <algorithm>
#include <iterator>

namespace zr::upgrader {

namespace {

// One row of the table. The text points at a string literal, so the pointer stays valid for the
// whole run and nobody frees it. Numbers are the key and must be unique, but texts may repeat: 141
// and 149 read the same, so a text cannot be traced back to one number.
struct Entry {
  int id;
  const char16_t* text;
};

// Ascending by number. The status-line texts carry trailing blanks that pad
// the status line.
constexpr Entry kTable[] = {
    {133, u"Failed to open the file"},
    {134, u"File size is too big.\nPlease contact Astrova Customer Care for support."},
    {135, u"Memory allocation failed.\nPlease restart your computer."},
    {137, u"Wrong firmware is loaded.\nBSP version cannot be checked."},
    {138, u"Current binary is not correct for ZR-MAX."},
    {139, u"Initialization is in progress (2/2)                           "},
    {140, u"Upgrade is in progress                                       "},
    {141, u"Upgrade has been completed!"},
    {143, u"Multiple Astrova ZR-MAXs are found.\nOnly one Astrova ZR-MAX can be upgraded at one time."},
    {146, u"Upgrade failed.\nPlease reboot your Astrova ZR-MAX and PC."},
    {147,
     u"Connection failed. Please follow next steps. \n1. Make sure that cable is properly connected. \n2. Restart your "
     u"Astrova ZR-MAX."},
    {149, u"Upgrade has been completed!"},
    {151, u"The selected SW is lower version!"},
    {152,
     u"Current Astrova ZR-MAX version and binary version are unknown.\nPlease contact Astrova Customer Care for "
     u"support."},
    {153, u"Binary version is unknown.\nPlease contact Astrova Customer Care for support."},
    {156, u"The file version mismatched.\nPlease check the file and try again (error 56)"},
    {157, u"The file version mismatched.\nPlease check the file and try again. (error 57)"},
    {158, u"The file version mismatched.\nPlease check the file and try again. (error 58)"},
    {160, u"The selected SW is lower version (error 60)"},
    {162, u"The file version mismatched.\nPlease check the file and try again (error 62)"},
    {163, u"The file version mismatched.\nPlease check the file and try again (error 63)"},
    {164, u"The file version mismatched.\nPlease check the file and try again (error 64)"},
    {168, u"Unknown error occurred"},
    {169, u"Do you want to exit the program?"},
    {171, u"Failed to upgrade.\nH/W upgrade is required (error 71)"},
    {176, u"Firmware upgrade tool for the Astrova ZR-MAX and ZR phones."},
    {177, u"Astrova ZR-MAX Upgrader"},
    {200, u"Wrong firmware is loaded.\nPlease contact Astrova Customer Care for support (error 99)"},
    {201, u"Wrong firmware is loaded.\nPlease contact Astrova Customer Care for support (error 101)"},
    {202, u"Initialization is in progress (1/2)"},
    {203, u"Initialization is in progress                           "},
    {204, u"The same version is already on the ZR-MAX.\nDo you want to upgrade it again?"},
    {57344, u"Astrova ZR-MAX Upgrader (v1.0)"},
    {57350, u"Ensure fully charged battery is used during the upgrade process."},
    {57351, u"The file does not exist."},
    {57353, u"The selected SW is already installed!"},
    {57354, u"The selected SW is lower version!"},
    {57355, u"You cannot download this compay SW!"},
    {57356, u"Unable to read comport.\r\nPlease check your connection."},
    {57357, u"Unable to write comport.\r\nPlease check your connection."},
    {57358, u"ZR-MAX is not connected.\r\nPlease connect the device and try again."},
    {57359, u"Please select the upgrade File"},
    {57360, u"Do NOT disconnect the cable while upgrade is in progress.\r\nDo you want to progress upgrading?"},
    {57361,
     u"This is incompatible Binary version for Astrova ZR-MAX.\r\n[You can only use this upgrade tool with ZR version "
     u"!!]"},
    {57363, u"Please, Confirm the data port setting to USB... \r\nDisconnect the usb cable and, connect again..."},
};

}  // namespace

const char16_t* FindUpgraderText(int id) {
  // The binary search relies on the ascending order: a row inserted out of place can make existing
  // numbers unfindable. It yields the first row whose number is not below the wanted one, which
  // need not be a match.
  const auto it = std::lower_bound(std::begin(kTable), std::end(kTable), id,
                                   [](const Entry& entry, int wanted) { return entry.id < wanted; });
  // The end test comes first because a number above the last row, such as 60000, leaves no row to
  // read. The equality test rejects gaps: 136 lands on the row for 137 and gives nullptr.
  return it != std::end(kTable) && it->id == id ? it->text : nullptr;
}

std::u16string UpgraderText(int id) {
  const char16_t* text = FindUpgraderText(id);
  // The null test is needed because a string must not be built from a null pointer. Callers that
  // have to tell a missing number from an empty text should use FindUpgraderText.
  return text ? std::u16string(text) : std::u16string();
}

std::vector<int> UpgraderTextIds() {
  std::vector<int> ids;
  for (const auto& entry : kTable) ids.push_back(entry.id);
  return ids;
}

}  // namespace zr::upgrader
