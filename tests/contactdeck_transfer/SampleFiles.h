#pragma once
// The sample phone's lists as the save writes them, and a user's CSV files
// with the records the check builds from them.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zr::contactdeck::testing {

inline const std::string kContactHeader = "Index,Name,Email,Main,Home,Office,Mobile1,Mobile2,Fax,Pager,Group\r\n";
inline const std::string kGroupHeader = "Index,Name,Ringtone\r\n";

// The sample phone's lists as the save writes them.
inline const std::string kSampleContactRows =
    "1,Taro,,Home,03-1234-5678,,,,,,1,\r\n"
    "2,Hanako,hn@zr.jp,Mobile1,,,090-1234-5678,,,,2,\r\n"
    "3,Astrova,,Office,,P813-1234-5678,,,03-1234-0000,,0,\r\n";
inline const std::string kSampleGroupRows =
    "1,Group1,1,\r\n2,Group2,2,\r\n3,Group3,3,\r\n4,Group4,4,\r\n5,Group5,1,\r\n"
    "6,Group6,2,\r\n7,Group7,3,\r\n8,Group8,4,\r\n9,Group9,1,\r\n";

// Three contacts as a user's CSV file and the records built from them.
inline const std::string kUserContacts = kContactHeader +
                                         "1,Ann,,Home,03-1111-2222,,,,,,\r\n"
                                         "2,Ben,ben@zr.jp,Mobile1,,,090-3333-4444,,,,\r\n"
                                         "3,Cy,,,,,,,,P1-555-0100,\r\n";
inline const std::vector<std::string> kUserContactRecords = {
    "1,\"0041006E006E\",\"\",0,0311112222,,,,,,",
    "2,\"00420065006E\",\"00620065006E0040007A0072002E006A0070\",2,,,09033334444,,,,",
    "3,\"00430079\",\"\",5,,,,,,+15550100,",
};

inline std::string UserGroups() {
  std::string text = kGroupHeader;
  for (int i = 1; i <= 9; ++i) text += std::to_string(i) + ",G" + std::to_string(i) + "," + std::to_string(i) + "\r\n";
  return text;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace zr::contactdeck::testing
