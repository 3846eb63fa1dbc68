/*
 * Checks where the editor looks for its settings, tutorial, backups and log, given the program's
 * path, the install layout and the environment. Most tests only call ResolveEditorLocations() with
 * a made-up environment and compare the resulting paths. The last one passes such a result to
 * CEditorSettings and lets it create the files under a temporary home. That needs SetLocations()
 * before InitSettings() and LoadTutorialTexts(), since both take their paths from it.
 */
#include "contactdeck/base/EditorSettings.h"
#include "contactdeck/base/Paths.h"
#include "platform/os/DebugOutput.h"
#include "tests/contactdeck_shell/TestFiles.h"

#include <gtest/gtest.h>

#include <map>

namespace zr::contactdeck {
namespace {

using testfiles::Exists;
using testfiles::ReadBytes;
using testfiles::TempDir;

// Stands in for the process environment, so the tests do not depend on the variables of the
// machine they run on. The returned function owns its copy of the map and may outlive the
// argument. A name not in the map gives nullopt, which differs from a variable set to an empty
// string.
EnvironmentLookup Environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// A program in either folder counts as installed: the cases below use the first for the editor and
// the second for a command-line tool.
const InstallLayout kUsrLayout{"/usr/lib/zr-tools", "/usr/bin"};

// Being installed requires the program's folder to equal one of the layout's folders exactly; a
// subfolder or a longer path with the same ending does not match. Otherwise everything stays
// beside the program except the user data folder, which follows XDG_DATA_HOME or HOME either way.
// For example, with HOME=/home/ann and XDG_CONFIG_HOME=cfg, the relative value is dropped and an
// installed editor's settings go to /home/ann/.config/ContactDeck/ContactDeck.ini.
TEST(EditorLocationsTest, InstalledProgramsUseTheXdgFoldersOthersTheirOwnFolder) {
  using Env = std::map<std::string, std::string>;
  const struct {
    const char* name;
    const char* program;
    Env env;
    // Filled by position, so the entries in the table must follow the field order of
    // EditorLocations. Several neighbouring fields are strings, and swapping two of them would
    // still compile.
    EditorLocations expected;
  } cases[] = {
      {"build folder: everything beside the program",
       "/src/build/bin/ContactDeck",
       Env{{"HOME", "/home/ann"}},
       {false, "/src/build/bin", "/src/build/bin/ContactDeck.ini", "/src/build/bin/tutorial.dat",
        "/home/ann/.local/share/ContactDeck", "/src/build/bin", "/src/build/bin/debug.log"}},
      {"build folder keeps XDG_DATA_HOME for the backups",
       "/src/build/bin/ContactDeck",
       Env{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "/cfg"}},
       {false, "/src/build/bin", "/src/build/bin/ContactDeck.ini", "/src/build/bin/tutorial.dat", "/data/ContactDeck",
        "/src/build/bin", "/src/build/bin/debug.log"}},
      {"installed, XDG defaults under HOME",
       "/usr/lib/zr-tools/ContactDeck",
       Env{{"HOME", "/home/ann"}},
       {true, "/usr/lib/zr-tools", "/home/ann/.config/ContactDeck/ContactDeck.ini",
        "/home/ann/.local/share/ContactDeck/tutorial.dat", "/home/ann/.local/share/ContactDeck", "/home/ann",
        "/home/ann/.local/state/ContactDeck/debug.log"}},
      {"installed, XDG variables set",
       "/usr/lib/zr-tools/ContactDeck",
       Env{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}, {"XDG_STATE_HOME", "/st"}},
       {true, "/usr/lib/zr-tools", "/cfg/ContactDeck/ContactDeck.ini", "/data/ContactDeck/tutorial.dat",
        "/data/ContactDeck", "/home/ann", "/st/ContactDeck/debug.log"}},
      {"installed, relative XDG variables are ignored",
       "/usr/lib/zr-tools/ContactDeck",
       Env{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", "st"}},
       {true, "/usr/lib/zr-tools", "/home/ann/.config/ContactDeck/ContactDeck.ini",
        "/home/ann/.local/share/ContactDeck/tutorial.dat", "/home/ann/.local/share/ContactDeck", "/home/ann",
        "/home/ann/.local/state/ContactDeck/debug.log"}},
      {"command-line tool in the installed bin folder",
       "/usr/bin/zrtool",
       Env{{"HOME", "/home/ann"}},
       {true, "/usr/bin", "/home/ann/.config/ContactDeck/ContactDeck.ini",
        "/home/ann/.local/share/ContactDeck/tutorial.dat", "/home/ann/.local/share/ContactDeck", "/home/ann",
        "/home/ann/.local/state/ContactDeck/debug.log"}},
      {"a folder below the install folder is not installed",
       "/usr/lib/zr-tools/old/ContactDeck",
       Env{{"HOME", "/home/ann"}},
       {false, "/usr/lib/zr-tools/old", "/usr/lib/zr-tools/old/ContactDeck.ini", "/usr/lib/zr-tools/old/tutorial.dat",
        "/home/ann/.local/share/ContactDeck", "/usr/lib/zr-tools/old", "/usr/lib/zr-tools/old/debug.log"}},
      {"same name under another prefix is not installed",
       "/opt/usr/lib/zr-tools/ContactDeck",
       Env{{"HOME", "/home/ann"}},
       {false, "/opt/usr/lib/zr-tools", "/opt/usr/lib/zr-tools/ContactDeck.ini", "/opt/usr/lib/zr-tools/tutorial.dat",
        "/home/ann/.local/share/ContactDeck", "/opt/usr/lib/zr-tools", "/opt/usr/lib/zr-tools/debug.log"}},
      {"installed without any home: the program folder stands in",
       "/usr/lib/zr-tools/ContactDeck",
       Env{},
       {true, "/usr/lib/zr-tools", "/usr/lib/zr-tools/ContactDeck/ContactDeck.ini",
        "/usr/lib/zr-tools/ContactDeck/tutorial.dat", "/usr/lib/zr-tools/ContactDeck", "/usr/lib/zr-tools",
        "/usr/lib/zr-tools/ContactDeck/debug.log"}},
  };
  // The fields are compared one by one with non-fatal checks, so one run reports each wrong field
  // along with the name of its case.
  for (const auto& c : cases) {
    const EditorLocations at = ResolveEditorLocations(c.program, "ContactDeck.ini", kUsrLayout, Environment(c.env));
    EXPECT_EQ(at.installed, c.expected.installed) << c.name;
    EXPECT_EQ(at.programFolder, c.expected.programFolder) << c.name;
    EXPECT_EQ(at.settingsFile, c.expected.settingsFile) << c.name;
    EXPECT_EQ(at.tutorialFile, c.expected.tutorialFile) << c.name;
    EXPECT_EQ(at.userDataFolder, c.expected.userDataFolder) << c.name;
    EXPECT_EQ(at.lastAccessFolder, c.expected.lastAccessFolder) << c.name;
    EXPECT_EQ(at.debugLogFile, c.expected.debugLogFile) << c.name;
  }
}

// The default layout has empty folder names, and these program paths have little or no folder
// part. A bare string comparison could find the two equal, so an empty layout entry must match
// nothing.
TEST(EditorLocationsTest, AnEmptyLayoutNeverCountsAsInstalled) {
  for (const char* program : {"/ContactDeck", "ContactDeck", ""})
    EXPECT_FALSE(ResolveEditorLocations(program, "ContactDeck.ini", {}, Environment({})).installed) << program;
}

// An installed editor whose configuration folders do not exist yet: the
// first start creates them (private to the user) with the settings and the
// tutorial, and the defaults point at the user's folders and at the
// upgrader installed beside the editor.
TEST(EditorLocationsTest, InstalledFirstStartCreatesTheUserFolders) {
  TempDir home;
  // Only HOME is given, so XDG variables set on the test machine cannot lead the files out of the
  // temporary home.
  const EditorLocations at = ResolveEditorLocations("/usr/lib/zr-tools/ContactDeck", "ContactDeck.ini", kUsrLayout,
                                                    Environment({{"HOME", home.Path()}}));
  // Swallows the trace lines of the start; the sink is taken away again below so that it does not
  // affect later tests.
  platform::SetDebugOutputSink([](std::u16string_view) {});
  CEditorSettings settings;
  settings.SetLocations(at);
  settings.InitSettings();
  settings.LoadTutorialTexts();
  platform::SetDebugOutputSink({});

  const std::string config = home.File(".config/ContactDeck");
  // The upgrader's path comes from the program folder, while the backup, last access and log paths
  // come from the home. The order of the keys is part of the check.
  EXPECT_EQ(ReadBytes(config + "/ContactDeck.ini"),
            "[Properties]\r\n"
            "UpgradeToolDir=/usr/lib/zr-tools/Astrova ZR-MAX Upgrader\r\n"
            "BackupFolderDir=" +
                home.File(".local/share/ContactDeck") + "\r\nLastAccessDir=" + home.Path() +
                "\r\n"
                "Language=ja\r\n"
                "DebugLogFileDir=" +
                home.File(".local/state/ContactDeck/debug.log") + "\r\n\r\n");
  EXPECT_TRUE(Exists(home.File(".local/share/ContactDeck/tutorial.dat")));
  struct stat info {};
  ASSERT_EQ(stat(config.c_str(), &info), 0);
  // The mask removes the file type bits from st_mode. Access must be for the owner alone: a folder
  // made with mode 0777 under the common umask 022 would show 0755 and fail here.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(settings.GetUpgradeToolDir(), "/usr/lib/zr-tools/Astrova ZR-MAX Upgrader");
}

}  // namespace
}  // namespace zr::contactdeck
