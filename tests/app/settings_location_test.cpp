/*
 * Checks which places are searched for the settings file, in what order, and which file is then
 * used, all inside a scratch folder. Cases call places by short names: place() turns a name into a
 * path, make() puts a file there, and search() builds the input with an environment from a map, so
 * the variables of the test process play no part. The table checks the file that
 * find_settings_file() picks, and separate tests check the whole list from
 * settings_file_candidates(). The table and the order test are built only outside Windows, where a
 * test of its own expects the working directory alone.
 */
#include "app/settings_location.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qorvane::app {
namespace {

namespace fs = std::filesystem;

// A scratch folder with every place a settings file can be, each made only when a case
// asks for it, and an environment of the case's own.
class SettingsLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run side by side apart. The name of a table case
    // contains a slash, so root_ is then a nested folder, which create_directories makes with its
    // parents.
    root_ = fs::temp_directory_path() /
            ("qorvane_location_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a stopped run with the same process id may have left, since a stray file would
    // change which place wins.
    fs::remove_all(root_);
    fs::create_directories(root_ / "cwd");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The file of a place by its short name.
  fs::path place(const std::string& name) const {
    static const std::map<std::string, std::string> kPlaces = {
        {"given", "given.cfg"},
        {"cwd", "cwd/setting.cfg"},
        {"xdg_home", "xdg_home/qorvane/setting.cfg"},
        {"home", "home/.config/qorvane/setting.cfg"},
        {"dir_a", "dir_a/qorvane/setting.cfg"},
        {"dir_b", "dir_b/qorvane/setting.cfg"},
        {"installed", "installed/setting.cfg"},
    };
    // at() throws for a name not in the map, so a misspelt place fails the test instead of passing
    // as a missing file.
    return root_ / kPlaces.at(name);
  }
  void make(const std::string& name) {
    fs::create_directories(place(name).parent_path());
    std::ofstream(place(name)) << "DevIDNum=1\n";
  }

  // Takes the environment by value because the "@" signs are replaced in it. Setting a path here
  // does not create the file; only make() does.
  SettingsSearch search(bool given, std::map<std::string, std::string> env) const {
    SettingsSearch s;
    if (given) {
      s.given = place("given");
    }
    s.working_directory = root_ / "cwd";
    for (auto& [name, value] : env) {
      // "@" stands for the scratch folder, so that cases can name absolute folders in it.
      while (value.find('@') != std::string::npos) {
        value.replace(value.find('@'), 1, root_.string());
      }
    }
    // Captures a copy, since the parameter is gone once search() returns. A name not in the map
    // reads as unset, which is not the same as set but empty.
    s.env = [env](const char* name) -> std::optional<std::string> {
      const auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    s.installed_default = place("installed");
    return s;
  }

  fs::path root_;
};

#ifndef _WIN32
// One row: the files that exist, the search input, and the place expected to win.
struct DiscoveryCase {
  const char* name;
  std::vector<std::string> present;  // the places that have a file
  bool given;
  std::map<std::string, std::string> env;
  const char* used;  // the place read; nullptr for none
};

// Lets gtest print a failing row by its name instead of its bytes.
std::ostream& operator<<(std::ostream& os, const DiscoveryCase& c) { return os << c.name; }

const std::map<std::string, std::string> kFullEnv = {
    {"XDG_CONFIG_HOME", "@/xdg_home"}, {"HOME", "@/home"}, {"XDG_CONFIG_DIRS", "@/dir_a:@/dir_b"}};
const std::vector<std::string> kEverywhere = {"given", "cwd",   "xdg_home", "home",
                                              "dir_a", "dir_b", "installed"};

// Rows that expect a later place leave out the files of the earlier ones. With XDG_CONFIG_HOME
// set, the home folder's .config is not looked at, even if only it has a file. "dir_a::@/dir_b"
// splits into a relative folder, an empty one and an absolute one, and only the last counts.
const DiscoveryCase kDiscovery[] = {
    {"GivenWinsOverEveryOther", kEverywhere, true, kFullEnv, "given"},
    {"GivenButMissingIsNotReplacedByAnother",
     {"cwd", "xdg_home", "installed"},
     true,
     kFullEnv,
     nullptr},
    {"WorkingDirectoryFirst", kEverywhere, false, kFullEnv, "cwd"},
    {"ThenConfigHome", {"xdg_home", "home", "dir_a", "installed"}, false, kFullEnv, "xdg_home"},
    {"ConfigHomeDefaultsToDotConfig",
     {"home", "dir_a"},
     false,
     {{"HOME", "@/home"}, {"XDG_CONFIG_DIRS", "@/dir_a"}},
     "home"},
    {"RelativeConfigHomeIsIgnored",
     {"home"},
     false,
     {{"XDG_CONFIG_HOME", "xdg_home"}, {"HOME", "@/home"}},
     "home"},
    {"ConfigHomeSetHidesDotConfig", {"home", "installed"}, false, kFullEnv, "installed"},
    {"ConfigDirsInTheirOrder", {"dir_a", "dir_b", "installed"}, false, kFullEnv, "dir_a"},
    {"LaterConfigDir", {"dir_b", "installed"}, false, kFullEnv, "dir_b"},
    {"RelativeAndEmptyConfigDirsAreSkipped",
     {"dir_b"},
     false,
     {{"XDG_CONFIG_DIRS", "dir_a::@/dir_b"}},
     "dir_b"},
    {"InstalledSampleLast", {"installed"}, false, kFullEnv, "installed"},
    {"NothingAnywhere", {}, false, kFullEnv, nullptr},
};

class SettingsDiscoveryTest : public SettingsLocationTest,
                              public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(SettingsDiscoveryTest, TheFirstPlaceThatHasAFileIsUsed) {
  const DiscoveryCase& c = GetParam();
  for (const auto& name : c.present) {
    make(name);
  }
  const SettingsLocation found = find_settings_file(search(c.given, c.env));
  if (c.used == nullptr) {
    // The streamed *found.file is evaluated only when the check fails, which is when there is a
    // file to show.
    EXPECT_FALSE(found.file.has_value()) << *found.file;
  } else {
    ASSERT_TRUE(found.file.has_value());
    EXPECT_EQ(*found.file, place(c.used));
  }
  EXPECT_EQ(found.given_but_missing(), c.given && c.used == nullptr);
  // A given file is the only place looked in, present or not; otherwise the list starts with the
  // working directory.
  EXPECT_TRUE(c.given ? found.looked == std::vector<fs::path>{place("given")}
                      : found.looked.front() == place("cwd"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsDiscoveryTest, ::testing::ValuesIn(kDiscovery),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SettingsLocationTest, LooksInEveryPlaceInOrderOnce) {
  std::map<std::string, std::string> env = kFullEnv;
  // The third entry is dir_a again with a slash at its end; it must not be listed twice.
  env["XDG_CONFIG_DIRS"] = "@/dir_a:@/dir_b:@/dir_a/";
  // No file has been made here: candidates are listed whether or not they exist. The home place is
  // absent because kFullEnv sets XDG_CONFIG_HOME.
  EXPECT_EQ(settings_file_candidates(search(false, env)),
            (std::vector<fs::path>{place("cwd"), place("xdg_home"), place("dir_a"), place("dir_b"),
                                   place("installed")}));
  // Without XDG_CONFIG_DIRS the system-wide folder is /etc/xdg.
  const auto plain = settings_file_candidates(search(false, {{"HOME", "@/home"}}));
  EXPECT_EQ(plain, (std::vector<fs::path>{place("cwd"), place("home"),
                                          "/etc/xdg/qorvane/setting.cfg", place("installed")}));
}
#else
TEST_F(SettingsLocationTest, WindowsLooksOnlyInTheWorkingDirectory) {
  make("xdg_home");
  // search() also sets an installed default, which must not appear in the list either.
  EXPECT_EQ(settings_file_candidates(search(false, {{"XDG_CONFIG_HOME", "@/xdg_home"}})),
            std::vector<fs::path>{place("cwd")});
}
#endif

// A folder where the file should be is used, so that reading it says what is wrong instead of
// another file being read behind the user's back.
TEST_F(SettingsLocationTest, AFolderInThePlaceCountsAsPresent) {
  // Makes a folder named setting.cfg where the file would be. The installed place gets a real
  // file, so a search that accepted only regular files would pick that one and fail the test.
  fs::create_directories(place("cwd"));
  make("installed");
  const SettingsLocation found = find_settings_file(search(false, {}));
  ASSERT_TRUE(found.file.has_value());
  EXPECT_EQ(*found.file, place("cwd"));
}

}  // namespace
}  // namespace qorvane::app
