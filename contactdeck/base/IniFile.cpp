#include "contactdeck/base/IniFile.h"

#include "contactdeck/base/TextFile.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/DebugOutput.h"

#include <cstdio>

namespace {

constexpr const char* kValueWhitespace = " \t\r\n";

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(kValueWhitespace);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(kValueWhitespace);
  return text.substr(first, last - first + 1);
}

bool IsPrintable(char c) { return c >= ' ' && c <= '~'; }

}  // namespace

CIniFile::CIniFile(std::string path) : path_(std::move(path)) {}

CIniFile::~CIniFile() = default;

std::string CIniFile::Folded(const std::string& name) const {
  if (!caseInsensitive_) return name;
  std::string folded = name;
  for (auto& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

int CIniFile::FindSection(const std::string& name) const {
  const std::string wanted = Folded(name);
  for (std::size_t i = 0; i < sectionNames_.size(); ++i)
    if (Folded(sectionNames_[i]) == wanted) return static_cast<int>(i);
  return -1;
}

int CIniFile::FindKey(const Section& section, const std::string& key) const {
  const std::string wanted = Folded(key);
  for (std::size_t i = 0; i < section.keys.size(); ++i)
    if (Folded(section.keys[i]) == wanted) return static_cast<int>(i);
  return -1;
}

int CIniFile::AddSection(const std::string& name) {
  sectionNames_.push_back(name);
  sections_.emplace_back();
  return static_cast<int>(sections_.size()) - 1;
}

bool CIniFile::Load() {
  std::ifstream file(path_, std::ios::in | std::ios::binary);
  if (!file.is_open()) return false;
  return Load(file);
}

bool CIniFile::Load(std::istream& in) {
  zr::contactdeck::TextLineReader reader(in);
  std::string line;
  int currentSection = -1;
  while (reader.ReadLine(line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!IsPrintable(line.front())) {
      std::printf("Failing on char %d\n", static_cast<int>(static_cast<signed char>(line.front())));
      std::fflush(stdout);
      return false;
    }
    ParseLine(std::move(line), currentSection);
  }
  return !sections_.empty();
}

void CIniFile::ParseLine(std::string line, int& currentSection) {
  const auto found = line.find_first_of(";#[=");
  if (found == std::string::npos) return;
  switch (line[found]) {
    case ';':
    case '#': {
      std::string comment = line.substr(found + 1);
      if (currentSection < 0)
        fileComments_.push_back(std::move(comment));
      else
        sections_[static_cast<std::size_t>(currentSection)].comments.push_back(std::move(comment));
      return;
    }
    case '[': {
      const auto close = line.rfind(']');
      if (close == std::string::npos || close <= found) return;
      currentSection = AddSection(line.substr(found + 1, close - found - 1));
      return;
    }
    default: {  // '='
      const std::string key = line.substr(0, found);
      std::string value = line.substr(found + 1);
      if (const auto cut = value.find_first_of(";#"); cut != std::string::npos) value.erase(cut);
      const std::string section =
          currentSection < 0 ? std::string() : sectionNames_[static_cast<std::size_t>(currentSection)];
      (void)SetValue(section, key, Trimmed(value), true);  // with create set it always stores
      return;
    }
  }
}

std::string CIniFile::ToText() const {
  std::string text;
  for (const auto& comment : fileComments_) text += ";" + comment + "\n";
  if (!fileComments_.empty()) text += "\n";
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& section = sections_[i];
    text += "[" + sectionNames_[i] + "]\n";
    for (const auto& comment : section.comments) text += ";" + comment + "\n";
    for (std::size_t k = 0; k < section.keys.size(); ++k) text += section.keys[k] + "=" + section.values[k] + "\n";
    text += "\n";
  }
  return text;
}

bool CIniFile::Save() const {
  zr::platform::OutputDebugString(zr::platform::Utf8ToUtf16(path_));
  return zr::contactdeck::WriteTextFile(path_, ToText());
}

std::string CIniFile::GetValue(const std::string& section, const std::string& key,
                               const std::string& defaultValue) const {
  const int s = FindSection(section);
  if (s < 0) return defaultValue;
  const Section& record = sections_[static_cast<std::size_t>(s)];
  const int k = FindKey(record, key);
  if (k < 0) return defaultValue;
  return record.values[static_cast<std::size_t>(k)];
}

bool CIniFile::SetValue(const std::string& section, const std::string& key, const std::string& value, bool create) {
  int s = FindSection(section);
  if (s >= 0) {
    Section& record = sections_[static_cast<std::size_t>(s)];
    if (const int k = FindKey(record, key); k >= 0) {
      record.values[static_cast<std::size_t>(k)] = value;
      return true;
    }
  }
  if (!create) return false;
  if (s < 0) s = AddSection(section);
  Section& record = sections_[static_cast<std::size_t>(s)];
  record.keys.push_back(key);
  record.values.push_back(value);
  return true;
}
