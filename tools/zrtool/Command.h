#pragma once
// zrtool subcommands register themselves here; each lives in a cmd_*.cpp.

#include <string>
#include <vector>

namespace zr::tool {

// Exit codes shared by every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Command {
  std::string name;   // one or two words: "image-info", "contacts check"
  std::string usage;  // argument synopsis after the name
  std::string summary;
  int (*run)(const std::vector<std::string>& args);
};

void RegisterCommand(Command command);
const std::vector<Command>& Commands();

struct CommandRegistrar {
  explicit CommandRegistrar(Command command) { RegisterCommand(std::move(command)); }
};

}  // namespace zr::tool
