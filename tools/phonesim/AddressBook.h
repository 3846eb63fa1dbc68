#pragma once
// The address book a simulated phone keeps: contact lines and nine group
// lines in the phone's own download format ("Name","Email",Main,Home,...,
// Group and "Name",Ringtone, names in hex text). A book file holds exactly
// what the phone sends for the two download commands:
//   start-c,N / N contact lines / end-c / start-g / group lines / end-g

#include <string>
#include <vector>

namespace zr::sim {

struct AddressBook {
  std::vector<std::string> contacts;
  std::vector<std::string> groups;

  static constexpr std::size_t kGroupCount = 9;
  static constexpr std::size_t kMaxContacts = 255;

  // A small book: three contacts and nine groups.
  static AddressBook Sample();

  // The phone's answer lines to the contact-list and group-list downloads.
  std::vector<std::string> ContactListLines() const;
  std::vector<std::string> GroupListLines() const;

  // Reads a book file; false with a message when it is not in that form.
  [[nodiscard]] bool Load(const std::string& path, std::string& error);
  [[nodiscard]] bool Save(const std::string& path, std::string& error) const;
};

// Collects the records of one upload ("start-c,N", records, "end-c,") and
// turns them into download lines. Contact records arrive as
// "row,"Name","Email",Main,n1,...,n6," (no group); group records as
// "index,"Name",ringtone,".
class UploadCollector {
 public:
  explicit UploadCollector(bool groups) : groups_(groups) {}
  // Handles one payload; returns true when the end marker completed a list
  // (then `finished` holds it). A record names its entry by its leading
  // number: the same record sent again (its answer was lost or garbled and
  // the editor resent it) takes its entry again rather than a new one.
  bool Take(const std::string& payload, std::vector<std::string>& finished);
  // The records of the upload under way, as download lines.
  const std::vector<std::string>& Taken() const { return lines_; }

 private:
  bool groups_;
  bool open_ = false;
  std::vector<std::string> lines_;
  std::string lastNumber_;  // leading number of the last record taken
};

}  // namespace zr::sim
