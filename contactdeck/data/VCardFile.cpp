/*
 * Turns a .vcf file into numbered phone records. LoadVCardContactFile checks and reads the file,
 * then hands its bytes to VCardRecordsOf, which runs ReadVCards, MapCardsToContacts and
 * ContactRecordText in that order. A read error ends the chain with a code and no records, so a
 * partly read file yields nothing.
 */
#include "contactdeck/data/VCardFile.h"

#include "contactdeck/base/Paths.h"
#include "contactdeck/data/CsvCodes.h"
#include "platform/codepage/CodePage.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace zr::contactdeck {

bool IsVCardPath(std::u16string_view path) {
  static constexpr std::u16string_view kExtension = u".vcf";
  if (path.size() < kExtension.size()) return false;
  const std::u16string_view tail = path.substr(path.size() - kExtension.size());
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    char16_t c = tail[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

VCardLoad VCardRecordsOf(std::string_view bytes, std::uint32_t fallbackCodePage) {
  VCardLoad load;
  const auto read = ReadVCards(bytes, {fallbackCodePage});
  if (read.error) {
    // A file holding only a byte order mark is not empty here, so it gives
    // kContactVCardUnreadable.
    load.code = read.error->problem == VCardProblem::kNoCard && bytes.empty() ? csv::kContactFileEmpty
                                                                              : csv::kContactVCardUnreadable;
    load.error = read.error;
    return load;
  }
  auto book = MapCardsToContacts(read.cards);
  // Records are numbered by contact, without gaps, and not by the card's place in the file.
  for (std::size_t i = 0; i < book.contacts.size(); ++i)
    load.records.push_back(ContactRecordText(static_cast<int>(i + 1), book.contacts[i]));
  load.outcomes = std::move(book.outcomes);
  if (load.records.empty()) load.code = csv::kContactNoContact;
  return load;
}

VCardLoad LoadVCardContactFile(const std::u16string& path) {
  const std::string native = NativePathFromWide(path);
  struct stat info {};
  // Regular files only: a folder, a pipe or a device reads as empty.
  if (::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<std::size_t>(info.st_size) > kMaxVCardFileBytes)
    return {csv::kContactFileEmpty, {}, {}, {}};
  std::ifstream file(native, std::ios::in | std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Still needed after the size check: a file that cannot be opened also yields no bytes.
  if (bytes.empty()) return {csv::kContactFileEmpty, {}, {}, {}};
  return VCardRecordsOf(bytes, platform::AnsiCodePage());
}

}  // namespace zr::contactdeck
