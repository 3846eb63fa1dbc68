#pragma once
// What the check of the chosen CSV files gives: the phone records made from
// each list, or the check's result code with the line it is about. A value:
// the loader returns it, the file dialog hands it over, and the overwrite
// request takes it for the data-exchange thread to push.

#include "contactdeck/data/CsvCodes.h"
#include "contactdeck/data/PhoneContact.h"
#include "contactdeck/data/VCardReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zr::contactdeck {

// One file's lines checked.
struct CsvLines {
  int code = csv::kOk;
  // The file's line the code is about (the header is line 1); 0 when the
  // code is about the whole file or the lines are good.
  int line = 0;
  std::vector<std::string> records;  // of the good lines before `line`
};

// What the load of a .vcf address book found: how many cards became
// contacts, what was shortened or left out, and after
// csv::kContactVCardUnreadable the problem. `loaded` is false after a CSV
// address book.
struct VCardReport {
  bool loaded = false;
  std::size_t contacts = 0;
  std::vector<CardOutcome> outcomes;
  std::optional<VCardError> error;
};

struct CsvLoad {
  int code = csv::kOk;
  int line = 0;  // as in CsvLines, of the file the code belongs to
  std::vector<std::string> contacts;
  std::vector<std::string> groups;
  std::int32_t filesLoaded = 0;
  VCardReport vcard;  // of a .vcf address book

  bool Ok() const { return code == csv::kOk; }
  std::int32_t RecordCount() const { return static_cast<std::int32_t>(contacts.size() + groups.size()); }
};

}  // namespace zr::contactdeck
