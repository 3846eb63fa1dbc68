// zrtool: the command-line front end of the upgrader and the contact editor.
#include "Command.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace zr::tool {

namespace {
// Keeps the table of commands and runs the one named on the command line. Commands are added
// through RegisterCommand; main has FindCommand pick one and passes it the remaining words, and
// its result becomes the exit code. The table is a function-local static, so it exists at the
// first registration whatever order static objects are constructed in.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace

void RegisterCommand(Command command) { Registry().push_back(std::move(command)); }
const std::vector<Command>& Commands() { return Registry(); }

namespace {

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: zrtool COMMAND [ARGS...]\n       zrtool --version\n\ncommands:\n");
  auto commands = Commands();
  std::sort(commands.begin(), commands.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  for (const auto& c : commands) {
    std::fprintf(out, "  %s %s\n      %s\n", c.name.c_str(), c.usage.c_str(), c.summary.c_str());
  }
}

// Finds the command named by the first one or two words (two-word names win).
const Command* FindCommand(const std::vector<std::string>& words, std::size_t& used) {
  // Tried first, so that a one-word command cannot hide a longer name beginning with the same
  // word.
  if (words.size() >= 2) {
    const std::string two = words[0] + " " + words[1];
    for (const auto& c : Commands())
      if (c.name == two) {
        used = 2;
        return &c;
      }
  }
  if (!words.empty()) {
    for (const auto& c : Commands())
      if (c.name == words[0]) {
        used = 1;
        return &c;
      }
  }
  return nullptr;
}

}  // namespace
}  // namespace zr::tool

int main(int argc, char** argv) {
  using namespace zr::tool;
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && words[0] == "--version") {
    std::printf("zrtool %s\n", ZR_VERSION);
    return kExitOk;
  }
  if (words.empty() || words[0] == "help" || words[0] == "--help" || words[0] == "-h") {
    PrintUsage(words.empty() ? stderr : stdout);
    return words.empty() ? kExitUsage : kExitOk;
  }
  std::size_t used = 0;
  const Command* command = FindCommand(words, used);
  if (!command) {
    std::fprintf(stderr, "zrtool: unknown command '%s'\n\n", words[0].c_str());
    PrintUsage(stderr);
    return kExitUsage;
  }
  return command->run(std::vector<std::string>(words.begin() + static_cast<long>(used), words.end()));
}
