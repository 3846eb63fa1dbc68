// The real desktop's program start: only an existing executable file is
// started, directly and without arguments.
#include "contactdeck/shell/window/DesktopShell.h"

#include "tests/support/TempDeviceDir.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zr::contactdeck {
namespace {

namespace fs = std::filesystem;

struct StartCase {
  const char* name;
  const char* file;  // under the scratch folder; "" the folder itself
  // Null means that no file is written, so the name points to nothing.
  const char* contents;
  fs::perms perms;
  bool started;
};

class StartProgram : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartProgram, StartsOnlyAnExecutableFile) {
  const StartCase& c = GetParam();
  zr::testing::TempDeviceDir dir;
  const fs::path root(dir.path());
  const fs::path marker = root / "ran";
  fs::path program = root;
  // With an empty name, program stays the folder itself, which must be refused although folders
  // usually carry the execute bit.
  if (*c.file) {
    program = root / c.file;
    if (c.contents) {
      // The script writes its argument count to the marker. The quotes keep a path with blanks
      // whole, and the temporary stream closes the file before it is started.
      std::ofstream(program) << c.contents << "echo \"$#\" > '" << marker.string() << "'\n";
      // Set after writing, because a file without the write bit could not be filled.
      fs::permissions(program, c.perms);
    }
  }
  QtDesktopShell shell;
  EXPECT_EQ(shell.StartProgram(program.string()), c.started);
  if (!c.started) return;
  // The program ran on its own, given no arguments.
  QElapsedTimer timer;
  timer.start();
  while (!fs::exists(marker) && timer.elapsed() < 10000) QThread::msleep(10);
  // The shell creates the marker before echo fills it, so the file can exist while still empty.
  QThread::msleep(50);
  std::ifstream in(marker);
  std::string arguments;
  std::getline(in, arguments);
  // If the program never ran, the line stays empty and differs from "0".
  EXPECT_EQ(arguments, "0");
}

// The last case checks that blanks in a name do not split it into a program and arguments.
INSTANTIATE_TEST_SUITE_P(
    Desktop, StartProgram,
    ::testing::Values(StartCase{"Missing", "missing", nullptr, fs::perms::none, false},
                      StartCase{"Folder", "", nullptr, fs::perms::none, false},
                      StartCase{"NotExecutable", "upgrader.sh", "#!/bin/sh\n", fs::perms::owner_read, false},
                      StartCase{"Executable", "upgrader.sh", "#!/bin/sh\n",
                                fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec, true},
                      StartCase{"NameWithBlanks", "Astrova ZR-MAX Upgrader", "#!/bin/sh\n",
                                fs::perms::owner_read | fs::perms::owner_exec, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zr::contactdeck
