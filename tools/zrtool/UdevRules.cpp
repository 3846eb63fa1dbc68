/*
 * Reads udev rules text and works out what the rules would set for a described event, without
 * touching the system's udev. Parse joins continued lines, has SplitKeys cut each rule into keys,
 * and sorts those into matches and assignments. Apply then goes through the rules in file order
 * and collects the assignments of each one that Matches accepts. Parse refuses keys and operators
 * it does not know instead of skipping them, so a rule is not applied with a condition left out.
 */
#include "UdevRules.h"

#include <fnmatch.h>
#include <algorithm>
#include <cctype>
#include <sstream>

namespace zr::tool {
namespace {

const std::set<std::string> kDeviceMatchKeys = {"ACTION", "KERNEL", "SUBSYSTEM", "DRIVER", "ATTR", "ENV"};
// These may be met by any device of the event's chain, which includes the device itself.
const std::set<std::string> kParentMatchKeys = {"KERNELS", "SUBSYSTEMS", "DRIVERS", "ATTRS"};
// These need a name in braces, as in ATTR{name}; the other keys must not have one.
const std::set<std::string> kKeysWithName = {"ATTR", "ATTRS", "ENV"};

bool IsMatchOp(const std::string& op) { return op == "==" || op == "!="; }

// Splits one rule line into its keys; false with `error` on a malformed key.
bool SplitKeys(const std::string& line, std::vector<std::string>& names, std::vector<std::string>& attributes,
               std::vector<std::string>& ops, std::vector<std::string>& values, std::string& error) {
  // The four lists grow together, once per complete key, so equal indexes belong to the same key.
  std::size_t i = 0;
  // Commas count as blanks, so doubled or trailing commas are accepted.
  const auto skipBlanks = [&] {
    while (i < line.size() && (std::isspace(static_cast<unsigned char>(line[i])) || line[i] == ',')) ++i;
  };
  for (skipBlanks(); i < line.size(); skipBlanks()) {
    std::size_t start = i;
    while (i < line.size() && (std::isupper(static_cast<unsigned char>(line[i])) || line[i] == '_')) ++i;
    std::string name = line.substr(start, i - start), attribute;
    // Keys are capitals and underscores, so a lower-case key ends up here with an empty name.
    if (name.empty()) {
      error = "expected a key at \"" + line.substr(start, 20) + "\"";
      return false;
    }
    if (i < line.size() && line[i] == '{') {
      const std::size_t close = line.find('}', i);
      if (close == std::string::npos) {
        error = "unclosed '{' after " + name;
        return false;
      }
      attribute = line.substr(i + 1, close - i - 1);
      i = close + 1;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    start = i;
    while (i < line.size() && std::string("=!+:-~").find(line[i]) != std::string::npos) ++i;
    const std::string op = line.substr(start, i - start);
    // The whole run of operator characters is compared, so "===" is refused rather than read as
    // "==" with something left over.
    if (op != "==" && op != "!=" && op != "=" && op != "+=" && op != ":=") {
      error = "bad operator \"" + op + "\" after " + name;
      return false;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != '"') {
      error = "the value of " + name + " is not quoted";
      return false;
    }
    std::string value;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      // A backslash is dropped and the next character taken as it stands, so \" puts a quote into
      // the value instead of ending it.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    if (i >= line.size()) {
      error = "unclosed quote in the value of " + name;
      return false;
    }
    ++i;
    names.push_back(name);
    attributes.push_back(attribute);
    ops.push_back(op);
    values.push_back(value);
  }
  return true;
}

bool KeyMatchesDevice(const std::string& name, const std::string& attribute, const std::string& pattern,
                      const UdevDevice& device) {
  // The singular and plural forms compare the same field; the caller decides which device is
  // passed in. ACTION belongs to the event and is handled in Matches.
  if (name == "KERNEL" || name == "KERNELS") return UdevPatternMatches(pattern, device.kernel);
  if (name == "SUBSYSTEM" || name == "SUBSYSTEMS") return UdevPatternMatches(pattern, device.subsystem);
  if (name == "DRIVER" || name == "DRIVERS") return UdevPatternMatches(pattern, device.driver);
  const auto& table = name == "ENV" ? device.properties : device.attributes;
  const auto it = table.find(attribute);
  // A missing attribute or variable matches only an empty pattern.
  return UdevPatternMatches(pattern, it == table.end() ? std::string() : it->second);
}

}  // namespace

// The pattern is a list of shell patterns split at '|', and one hit is enough: "tty*|usb" matches
// "ttyUSB0". An empty pattern matches just the empty value.
bool UdevPatternMatches(const std::string& pattern, const std::string& value) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = pattern.find('|', start);
    const std::string alternative = pattern.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    // With no flags set, '*' also matches '/' and a leading dot.
    if (::fnmatch(alternative.c_str(), value.c_str(), 0) == 0) return true;
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

std::optional<UdevRules> UdevRules::Parse(const std::string& text, std::string& error) {
  UdevRules rules;
  std::istringstream in(text);
  std::string physical, line;
  int number = 0, firstLine = 0;
  while (std::getline(in, physical)) {
    ++number;
    if (line.empty()) firstLine = number;
    if (!physical.empty() && physical.back() == '\\') {  // continued on the next line
      physical.pop_back();
      line += physical;
      continue;
    }
    line += physical;
    const std::size_t first = line.find_first_not_of(" \t");
    // Tested on the joined line, so a comment that ends in a backslash takes the next line with
    // it.
    if (first == std::string::npos || line[first] == '#') {
      line.clear();
      continue;
    }
    std::vector<std::string> names, attributes, ops, values;
    std::string why;
    if (!SplitKeys(line, names, attributes, ops, values, why)) {
      error = "line " + std::to_string(firstLine) + ": " + why;
      return std::nullopt;
    }
    Rule rule;
    for (std::size_t k = 0; k < names.size(); ++k) {
      Key key{names[k], attributes[k], ops[k], values[k]};
      // The operator decides which names are allowed: comparisons take the device and parent keys,
      // assignments only ENV, ATTR and TAG. KERNEL="x" is therefore an error.
      const bool known = IsMatchOp(key.op) ? kDeviceMatchKeys.count(key.name) + kParentMatchKeys.count(key.name) > 0
                                           : key.name == "ENV" || key.name == "ATTR" || key.name == "TAG";
      // Refuses both mismatches: ATTR without a name and KERNEL with one.
      if (!known || (kKeysWithName.count(key.name) > 0) == key.attribute.empty()) {
        error = "line " + std::to_string(firstLine) + ": key " + key.name + " " + key.op + " is not understood";
        return std::nullopt;
      }
      (IsMatchOp(key.op) ? rule.matches : rule.assignments).push_back(std::move(key));
    }
    rules.rules_.push_back(std::move(rule));
    line.clear();
  }
  return rules;
}

bool UdevRules::Matches(const Rule& rule, const UdevEvent& event) {
  // The first device is the event's own, so an empty chain has nothing to match.
  if (event.devices.empty()) return false;
  const UdevDevice& self = event.devices.front();
  for (const Key& key : rule.matches) {
    if (!kDeviceMatchKeys.count(key.name)) continue;
    const bool hit = key.name == "ACTION" ? UdevPatternMatches(key.value, event.action)
                                          : KeyMatchesDevice(key.name, key.attribute, key.value, self);
    // For "!=" the key holds when the pattern does not match.
    if (hit != (key.op == "==")) return false;
  }
  // The parent keys must all hold on one device of the chain.
  const bool anyParentKey = std::any_of(rule.matches.begin(), rule.matches.end(),
                                        [](const Key& key) { return kParentMatchKeys.count(key.name) > 0; });
  if (!anyParentKey) return true;
  // KERNELS and ATTRS keys in one rule cannot be met by two different parents. With "!=" too, it
  // is enough that one device meets every parent key.
  return std::any_of(event.devices.begin(), event.devices.end(), [&](const UdevDevice& device) {
    return std::all_of(rule.matches.begin(), rule.matches.end(), [&](const Key& key) {
      if (!kParentMatchKeys.count(key.name)) return true;
      return KeyMatchesDevice(key.name, key.attribute, key.value, device) == (key.op == "==");
    });
  });
}

UdevOutcome UdevRules::Apply(const UdevEvent& event) const {
  UdevOutcome outcome;
  for (const Rule& rule : rules_) {
    // Matching reads the event alone, so an ENV value set by one rule is not seen by a later
    // rule's matches.
    if (!Matches(rule, event)) continue;
    for (const Key& key : rule.assignments) {
      // A later assignment to the same name replaces the earlier one, whichever assignment
      // operator is used.
      if (key.name == "ENV") outcome.properties[key.attribute] = key.value;
      if (key.name == "ATTR") outcome.attributes[key.attribute] = key.value;
      if (key.name == "TAG") {
        // "=" and ":=" discard the tags gathered so far, including those of earlier rules; "+="
        // adds to them.
        if (key.op != "+=") outcome.tags.clear();
        outcome.tags.insert(key.value);
      }
    }
  }
  return outcome;
}

}  // namespace zr::tool
