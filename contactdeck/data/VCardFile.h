#pragma once
// The address book as a vCard file: the one step from a .vcf file to the
// same phone records the CSV check prepares, and the report of what the
// cards lost on the way.

#include "contactdeck/data/PhoneContact.h"
#include "contactdeck/data/VCardReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::contactdeck {

// True when the file name ends in ".vcf" (any letter case).
bool IsVCardPath(std::u16string_view path);

struct VCardLoad {
  int code = 0;                       // 0, or a contact file check code (csv::)
  std::vector<std::string> records;   // the phone records, numbered 1..n
  std::vector<CardOutcome> outcomes;  // what was shortened or left out
  std::optional<VCardError> error;    // set with csv::kContactVCardUnreadable
};

// Pure: the records of a vCard file's bytes.
VCardLoad VCardRecordsOf(std::string_view bytes, std::uint32_t fallbackCodePage);

// Reads the file (a regular file of at most kMaxVCardFileBytes): a missing,
// empty or oversized file gives csv::kContactFileEmpty.
VCardLoad LoadVCardContactFile(const std::u16string& path);

constexpr std::size_t kMaxVCardFileBytes = 64u << 20;

}  // namespace zr::contactdeck
