/*
 * Keeps a phone's address book as ready-made download lines and converts it to and from a text
 * file. Save writes what the two list functions return, and Load reads the same block layout back.
 * UploadCollector handles the other direction: fed one payload at a time, it strips each record
 * down to the download form and hands over the list at the end marker. Its state lives between
 * calls, so one collector serves one kind of list.
 */
#include "tools/phonesim/AddressBook.h"

#include <fstream>

namespace zr::sim {

namespace {

// Drops the leading number and its comma from a record.
std::string WithoutLeadingNumber(const std::string& record) {
  const auto comma = record.find(',');
  return comma == std::string::npos ? std::string() : record.substr(comma + 1);
}

}  // namespace

AddressBook AddressBook::Sample() {
  AddressBook book;
  // "Taro" / "Hanako" / "Astrova" in hex text.
  book.contacts = {
      "\"005400610072006F\",\"\",0,0312345678,,,,,,1",
      "\"00480061006E0061006B006F\",\"0068006E0040007A0072002E006A0070\",2,,,09012345678,,,,2",
      "\"0041007300740072006F00760061\",\"\",1,,+81312345678,,,0312340000,,0",
  };
  // The digit completes the last hex group, so i = 4 gives "Group5" with ringtone 0. This works
  // only while the group number is a single digit.
  for (std::size_t i = 0; i < kGroupCount; ++i)
    book.groups.push_back("\"00470072006F00750070003" + std::to_string(i + 1) + "\"," + std::to_string(i % 4));
  return book;
}

std::vector<std::string> AddressBook::ContactListLines() const {
  std::vector<std::string> lines{"start-c," + std::to_string(contacts.size())};
  lines.insert(lines.end(), contacts.begin(), contacts.end());
  lines.push_back("end-c");
  return lines;
}

std::vector<std::string> AddressBook::GroupListLines() const {
  std::vector<std::string> lines{"start-g"};
  lines.insert(lines.end(), groups.begin(), groups.end());
  lines.push_back("end-g");
  return lines;
}

bool AddressBook::Load(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  // Parsing fills a local book, so every failure below leaves the current object unchanged.
  AddressBook book;
  std::vector<std::string>* list = nullptr;
  bool sawContacts = false, sawGroups = false;
  std::string line;
  // The number advances for blank lines too, so the error message points at the real line in the
  // file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!list && line.starts_with("start-c")) {
      list = &book.contacts;
      sawContacts = true;
    } else if (!list && line.starts_with("start-g")) {
      list = &book.groups;
      sawGroups = true;
    } else if (list && (line == "end-c" || line == "end-g")) {
      list = nullptr;
    } else if (list) {
      list->push_back(line);
    } else {
      error = path + ":" + std::to_string(number) + ": line outside a start/end block";
      return false;
    }
  }
  // A list pointer still set here means the file ended inside a block. The flags, not the sizes,
  // are tested, so an empty block is accepted.
  if (list || !sawContacts || !sawGroups) {
    error = path + ": needs a complete contact block and group block";
    return false;
  }
  if (book.contacts.size() > kMaxContacts) {
    error = path + ": more than 255 contacts";
    return false;
  }
  *this = std::move(book);
  return true;
}

bool AddressBook::Save(const std::string& path, std::string& error) const {
  std::ofstream out(path, std::ios::trunc);
  for (const auto& l : ContactListLines()) out << l << '\n';
  for (const auto& l : GroupListLines()) out << l << '\n';
  // Flushing first makes a failed write of buffered data show in the stream state tested next.
  out.flush();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool UploadCollector::Take(const std::string& payload, std::vector<std::string>& finished) {
  const std::string start = groups_ ? "start-g" : "start-c";
  const std::string end = groups_ ? "end-g" : "end-c";
  // A start marker in the middle of an upload throws away what was collected and begins again.
  if (payload.starts_with(start)) {
    open_ = true;
    lines_.clear();
    lastNumber_.clear();
    return false;
  }
  if (!open_) return false;
  // A prefix test, because the editor's end marker carries a trailing comma.
  if (payload.starts_with(end)) {
    open_ = false;
    finished = std::move(lines_);
    lines_.clear();
    return true;
  }
  const std::string number = payload.substr(0, payload.find_first_not_of("0123456789"));
  std::string line = WithoutLeadingNumber(payload);
  if (groups_) {
    // "Name",ringtone, -> "Name",ringtone ; an empty record is an unnamed group.
    if (!line.empty() && line.back() == ',') line.pop_back();
    // A payload of "4," has nothing after its number and becomes the line "",0.
    if (line.empty()) line = "\"\",0";
  }
  // Only the record just before is compared: numbers 1, 1, 2 give two entries, while 1, 2, 1 give
  // three.
  if (!number.empty() && number == lastNumber_ && !lines_.empty())
    lines_.back() = line;
  else
    lines_.push_back(line);
  lastNumber_ = number;
  return false;
}

}  // namespace zr::sim
