// Every file the programs take from the user's disk, with something else at its path: a
// FIFO (which would block a plain open forever), a folder, a device, a symbolic link.
// Each is refused at once, with the path and what is there in the error.
#include "platform/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings_file.h"
#include "platform/clock.h"
#include "platform/wire_log.h"
#include "sim/boxes/boxes.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/shared_box_file.h"
#include "sim/sim_lock_service.h"
#include "tests/linux/temp_dir.h"

namespace qorvane {
namespace {

using testing_linux::TempDir;

// Opens `path` as one program does and returns the error text ("" for success).
using Reader = std::function<std::string(const std::string& path)>;

std::string settings_error(const std::string& path) {
  app::Settings settings(path);
  const auto read = settings.read_settings_file();
  return read ? "" : read.error().context;
}

std::string scenario_error(const std::string& path) {
  const auto loaded = sim::load_scenario_file(path, 0x2E7A, 0x0C01);
  return loaded ? "" : loaded.error().context;
}

std::string box_file_error(const std::string& path) {
  sim::SimLockService locks(system_clock());
  auto box = sim::make_box(0, 0x2E7A, 0x0C01).box;
  sim::SharedBoxFile file(path, locks.create("box").lock, box);
  const auto attached = file.attach(false);
  return attached ? "" : attached.error().context;
}

std::string wire_log_error(const std::string& path) {
  WireLog log;
  const auto opened = log.open_file(path);
  return opened ? "" : opened.error().context;
}

struct Reading {
  const char* what;
  Reader read;
};

struct Planted {
  const char* what;
  std::function<void(const std::string& path)> make;
  std::string reason;  // how the error describes it, after "<path>: "
};

class SpecialFiles : public testing::TestWithParam<std::tuple<Reading, Planted>> {};

TEST_P(SpecialFiles, AreRefusedAtOnceWithThePathAndWhatIsThere) {
  const auto& [reading, planted] = GetParam();
  TempDir dir;
  const std::string path = dir / "file";
  planted.make(path);
  const std::string error = reading.read(path);
  EXPECT_NE(error.find(path + ": " + planted.reason), std::string::npos)
      << reading.what << " / " << planted.what << ": " << error;
}

INSTANTIATE_TEST_SUITE_P(
    Readers, SpecialFiles,
    testing::Combine(testing::Values(Reading{"settings", settings_error},
                                     Reading{"scenario", scenario_error},
                                     Reading{"box file", box_file_error}),
                     testing::Values(Planted{"FIFO",
                                             [](const std::string& path) {
                                               ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                                             },
                                             "is a FIFO, not a regular file"},
                                     Planted{"folder",
                                             [](const std::string& path) {
                                               ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
                                             },
                                             "is a folder, not a regular file"})),
    [](const auto& param) { return std::to_string(param.index); });

TEST(SpecialFiles, DevicesAreNoSettingsOrScenarios) {
  EXPECT_EQ(settings_error("/dev/zero"), "/dev/zero: is a device, not a regular file");
  EXPECT_NE(scenario_error("/dev/zero").find("/dev/zero: is a device, not a regular file"),
            std::string::npos);
}

TEST(WireLogFile, TakesRegularFilesAndOutputDevicesOnly) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nothing reads it: opening would wait for a reader for ever.
  EXPECT_EQ(wire_log_error(fifo), fifo + ": is a FIFO that nothing reads");
  const std::string folder = dir / "folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  EXPECT_NE(wire_log_error(folder).find(folder + ": "), std::string::npos);
  EXPECT_EQ(wire_log_error("/dev/null"), "");
  EXPECT_EQ(wire_log_error(dir / "new.jsonl"), "");

  // A pipe with a reader is output as a terminal is (a log into `| jq`).
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  WireLog log;
  ASSERT_TRUE(log.open_file(fifo));
  log.record(WireRecord{"xu.set", {0x01}});
  char got[64] = {};
  EXPECT_GT(::read(reader, got, sizeof got), 0);
  ::close(reader);
}

TEST(WireLogFile, AWriteThatFailsIsKeptAndReported) {
  WireLog log;
  ASSERT_TRUE(log.open_file("/dev/full"));
  EXPECT_FALSE(log.write_error());
  log.record(WireRecord{"xu.set", {0x01}});
  log.record(WireRecord{"xu.get", {0x02}});
  const auto error = log.write_error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->context, "/dev/full: No space left on device");
  const auto finished = log.finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().context, error->context);

  WireLog good;
  ASSERT_TRUE(good.open_file("/dev/null"));
  good.record(WireRecord{"xu.set", {0x01}});
  EXPECT_TRUE(good.finish());
  EXPECT_FALSE(good.write_error());
}

TEST(BoxFile, ReplacesOnlyItsOwnRegularFile) {
  TempDir dir;
  const std::string path = dir / "box.json";
  const std::string outside = dir / "outside";
  std::ofstream(outside) << "mine\n";
  // A link planted at the name a temporary once had, and one at the file itself.
  ASSERT_EQ(::symlink(outside.c_str(), (path + ".tmp").c_str()), 0);
  EXPECT_EQ(box_file_error(path), "");
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine\n");
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(::lstat((path + ".tmp").c_str(), &st), 0) << "the planted link is cleared away";

  std::filesystem::remove(path);
  ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
  EXPECT_EQ(box_file_error(path), path + ": is a symbolic link, not a regular file");
}

// A reader that checks a remembered file before re-reading it must see every way the file
// can change: replaced (even by the same text, as another program's save does), rewritten
// in place, removed, or turned into a link. Untouched, it is unchanged.
TEST(SeenFile, SeesEveryReplacementAndRewrite) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    bool unchanged;
  };
  const std::vector<Case> cases = {
      {"untouched", [](const std::string&) {}, true},
      {"read again", [](const std::string& p) { (void)read_user_file(p, 100); }, true},
      {"replaced by the same text",
       [](const std::string& p) { ASSERT_TRUE(replace_user_file(p, "{}\n")); }, false},
      {"rewritten in place", [](const std::string& p) { std::ofstream(p) << "{\"a\": 1}\n"; },
       false},
      {"removed", [](const std::string& p) { std::filesystem::remove(p); }, false},
      {"a link to a copy",
       [](const std::string& p) {
         std::filesystem::copy_file(p, p + ".copy");
         std::filesystem::remove(p);
         ASSERT_EQ(::symlink((p + ".copy").c_str(), p.c_str()), 0);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "box.json";
    std::ofstream(path) << "{}\n";
    SeenFile seen;
    EXPECT_FALSE(seen.unchanged(path)) << "nothing remembered yet";
    seen.remember(path);
    c.change(path);
    EXPECT_EQ(seen.unchanged(path), c.unchanged);
    seen.forget();
    EXPECT_FALSE(seen.unchanged(path));
  }
}

}  // namespace
}  // namespace qorvane
