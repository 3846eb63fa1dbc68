#pragma once
// A small INI file: sections of key=value lines and ';' comments, read and
// written as a whole. Names are byte strings in the ANSI code page.

#include <istream>
#include <string>
#include <vector>

class CIniFile {
 public:
  explicit CIniFile(std::string path);
  virtual ~CIniFile();

  // Reads the file; true when it was read and holds at least one section.
  [[nodiscard]] bool Load();
  // Same from an already open stream (the parsing half of Load).
  [[nodiscard]] bool Load(std::istream& in);

  // Writes the whole file (created or emptied); true when it was written.
  [[nodiscard]] bool Save() const;
  // The text Save writes, with "\n" line ends (the file gets CR LF).
  std::string ToText() const;

  // The key's value, or `defaultValue` when the section or key is missing.
  std::string GetValue(const std::string& section, const std::string& key, const std::string& defaultValue) const;

  // Overwrites an existing key; otherwise, when `create`, adds the section
  // (if missing) and the key at its end. False when nothing was set.
  [[nodiscard]] bool SetValue(const std::string& section, const std::string& key, const std::string& value,
                              bool create);

  const std::string& Path() const { return path_; }
  std::size_t SectionCount() const { return sections_.size(); }

 private:
  struct Section {
    std::vector<std::string> keys;
    std::vector<std::string> values;
    std::vector<std::string> comments;
  };

  std::string Folded(const std::string& name) const;
  int FindSection(const std::string& name) const;
  int FindKey(const Section& section, const std::string& key) const;
  int AddSection(const std::string& name);
  void ParseLine(std::string line, int& currentSection);

  std::string path_;
  bool caseInsensitive_ = true;
  std::vector<Section> sections_;
  std::vector<std::string> sectionNames_;
  std::vector<std::string> fileComments_;
};
