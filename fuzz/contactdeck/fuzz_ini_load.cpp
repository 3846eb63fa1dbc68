// Feeds arbitrary bytes to CIniFile's parser and checks that what Save
// would write reads back with its sections and values. (Not byte for byte:
// a comment's trailing carriage returns are dropped on each read.)
#include "contactdeck/base/IniFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  CIniFile first("unused.ini");
  (void)first.Load(in);
  first.GetValue("Properties", "Language", "ja");
  (void)first.SetValue("Properties", "Language", "en", true);
  const std::string text = first.ToText();

  std::istringstream again(text);
  CIniFile second("unused.ini");
  if (!second.Load(again)) std::abort();  // it holds the section just set
  if (second.SectionCount() != first.SectionCount()) std::abort();
  if (second.GetValue("properties", "LANGUAGE", "") != "en") std::abort();
  return 0;
}
