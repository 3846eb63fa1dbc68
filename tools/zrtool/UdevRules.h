#pragma once
// A reader of udev rule files, enough for this package's rule and for
// asking whether an installed rule gives a device what it needs: the match
// keys ACTION, KERNEL, SUBSYSTEM, DRIVER, ATTR{}, ENV{} (the device itself)
// and KERNELS, SUBSYSTEMS, DRIVERS, ATTRS{} (the device or one of its
// parents, all on the same one), with == and != and udev's patterns (*, ?,
// [...] and | between alternatives); the assignments ENV{}, ATTR{} (=, :=)
// and TAG (=, +=). Other keys are refused with their line, so a rule that
// uses them is not misread.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zr::tool {

// One device as udev sees it in an event.
struct UdevDevice {
  std::string kernel;     // "ttyUSB0", "1-1.2:1.0"
  std::string subsystem;  // "tty", "usb-serial", "usb"
  std::string driver;     // "" when no driver is bound
  std::map<std::string, std::string> attributes;
  std::map<std::string, std::string> properties;  // ENV{}, e.g. DEVTYPE
};

// An event: the device (first) and its parents, nearest first.
struct UdevEvent {
  std::string action = "add";
  std::vector<UdevDevice> devices;
};

// What the rules assign to an event's device.
struct UdevOutcome {
  std::map<std::string, std::string> properties;
  std::map<std::string, std::string> attributes;
  std::set<std::string> tags;
};

class UdevRules {
 public:
  // Parses a whole file; nullopt with `error` ("line 12: ...") when a line
  // is not understood.
  static std::optional<UdevRules> Parse(const std::string& text, std::string& error);

  // Applies every rule in order.
  UdevOutcome Apply(const UdevEvent& event) const;

  std::size_t RuleCount() const { return rules_.size(); }

 private:
  struct Key {
    std::string name;       // "ACTION", "ATTRS", ...
    std::string attribute;  // the name in braces, if any
    std::string op;         // "==", "!=", "=", "+=", ":="
    std::string value;
  };
  struct Rule {
    std::vector<Key> matches;
    std::vector<Key> assignments;
  };

  static bool Matches(const Rule& rule, const UdevEvent& event);

  std::vector<Rule> rules_;
};

// udev's value pattern: shell glob with | between alternatives.
bool UdevPatternMatches(const std::string& pattern, const std::string& value);

}  // namespace zr::tool
