/*
 * Exercises a store that keeps named 32-bit values as lines of text, one file per key, against
 * real files in a temporary directory. Most tests share a fixture with one store and raw access to
 * the key file, so a test can write through the key and check the bytes, or plant bytes and check
 * what the key makes of them. A key has to be created before its file can be planted, because that
 * is what makes the directory. Child processes stand in for other programs on the same file, and
 * tables of cases cover reading, rewriting and refusing. The last tests go through
 * app::PersistedState to see what its callers get.
 */
#include "platform/linux/file_state_store.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "app/persisted_state.h"
#include "platform/linux/private_dirs.h"
#include "tests/linux/temp_dir.h"

namespace qorvane::linux_platform {
namespace {

using testing_linux::join;
using testing_linux::spawn;
using testing_linux::TempDir;

constexpr std::string_view kKey = "SOFTWARE\\ZephAudio";

class FileStateStoreTest : public testing::Test {
 protected:
  // The fixture does not make this directory, so each test starts without it and the store has to
  // create it.
  std::string dir() const { return base_ / "qorvane"; }
  std::string key_file() const { return dir() + "/" + encode_file_name(kKey, ".state"); }
  void write_file(const std::string& text) const {
    // The stream is a temporary, so the text is flushed and the file closed by the end of the
    // statement. Truncating writes in place and keeps the inode, unlike a replacement by
    // write_value. A failed open goes unnoticed here, so the directory must exist.
    std::ofstream(key_file(), std::ios::binary | std::ios::trunc) << text;
  }
  std::string read_file() const {
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(key_file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Must stay declared before store_: members are initialised in order and store_ takes its path
  // from dir(), which reads base_. Destruction runs the other way, so the store goes first.
  TempDir base_;
  FileStateStore store_{dir()};
};

// The key `store` opens or creates; nullptr when it cannot.
std::unique_ptr<StateKey> opened(FileStateStore& store, std::string_view key = kKey) {
  auto k = store.open(key);
  // A failed open and a missing key both come back as nullptr. Tests that must tell them apart
  // call store_.open directly.
  return k ? std::move(k).value() : nullptr;
}
std::unique_ptr<StateKey> created(FileStateStore& store, std::string_view key = kKey) {
  auto k = store.create(key);
  return k ? std::move(k).value() : nullptr;
}

TEST_F(FileStateStoreTest, OpenTellsMissingKeysApartAndCreateMakesThem) {
  // The result has two layers: the outer one says whether the lookup worked, the inner pointer is
  // null when there is no such key.
  auto missing = store_.open(kKey);
  ASSERT_TRUE(missing) << "no directory yet is no error";
  EXPECT_EQ(*missing, nullptr);

  auto key = created(store_);
  ASSERT_TRUE(key);
  struct stat st {};
  ASSERT_EQ(::stat(dir().c_str(), &st), 0);
  // The mask drops the file type bits, so this compares permissions only: the owner has full
  // access and nobody else has any.
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  EXPECT_FALSE(key->read_value("HeadPhone"));

  // The directory exists by now, so this covers a missing file in it, where the first open covered
  // a missing directory.
  auto other = store_.open("SOFTWARE\\Other");
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, nullptr);
  EXPECT_TRUE(opened(store_));
}

TEST_F(FileStateStoreTest, AValueStoredAlreadyIsNotWrittenAgain) {
  auto key = created(store_);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->write_value("HDCP", 1));
  // The inode number tells a replaced file from an untouched one. A new file renamed over the old
  // one exists beside it for a moment, so the two cannot share a number.
  const auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(key_file().c_str(), &st), 0);
    return st.st_ino;
  };
  const auto before = inode();
  ASSERT_TRUE(key->write_value("HDCP", 1));
  EXPECT_EQ(inode(), before) << "the same value replaced the file";
  ASSERT_TRUE(key->write_value("HDCP", 0));
  EXPECT_NE(inode(), before) << "a new value must replace the file";
  EXPECT_EQ(key->read_value("HDCP"), 0U);

  // A file that holds a malformed line is still rewritten (without it) for the same value.
  write_file(read_file() + "junk\n");
  // Read after the junk is planted, so that a difference can only come from the write below.
  const auto with_junk = inode();
  ASSERT_TRUE(key->write_value("HDCP", 0));
  EXPECT_NE(inode(), with_junk);
  EXPECT_EQ(read_file().find("junk"), std::string::npos);
}

TEST_F(FileStateStoreTest, ValuesSurviveAcrossStoresAndProcesses) {
  auto key = created(store_);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->write_value("HeadPhone", 18));
  // The largest 32-bit value has to come back as itself, so it cannot double as a mark for an
  // absent value.
  ASSERT_TRUE(key->write_value("HDCP", 0xFFFFFFFFU));
  ASSERT_TRUE(key->write_value("HeadPhone", 0x105));  // replaces

  // The child reports through its exit status, since a failed expectation recorded there would not
  // reach this process: 1 means it read wrong values, 2 that its own write failed.
  const pid_t child = spawn([&] {
    FileStateStore other(dir());
    auto k = opened(other);
    if (!k || k->read_value("HeadPhone") != 0x105U || k->read_value("HDCP") != 0xFFFFFFFFU) {
      return 1;
    }
    return k->write_value("MIC", 8) ? 0 : 2;
  });
  EXPECT_EQ(join(child), 0);
  // This key was opened before the child wrote MIC, so an open key has to notice what other
  // processes change in the file.
  EXPECT_EQ(key->read_value("MIC"), 8U);
  EXPECT_EQ(key->read_value("HeadPhone"), 0x105U);
}

struct FileCase {
  const char* what;
  std::string text;
  // Empty when the text must read as if HeadPhone were absent.
  std::optional<std::uint32_t> head_phone;
};

class FileStateStoreFormat : public FileStateStoreTest,
                             public testing::WithParamInterface<FileCase> {};

TEST_P(FileStateStoreFormat, ReadsOnlyWellFormedDwords) {
  // Creating the key makes the directory that write_file needs. The key is opened again after the
  // plant, so open has to accept the damaged text too.
  ASSERT_TRUE(store_.create(kKey));
  write_file(GetParam().text);
  auto key = opened(store_);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->read_value("HeadPhone"), GetParam().head_phone) << GetParam().what;
}

// A dword needs exactly eight hex digits: 0x005 has three and the cut 0x000000 has six, so both
// read as absent, while a complete last line counts even without its line feed. The binary case
// passes its length of 3 because the text starts with a null byte and would otherwise end there.
// Test names are indexes because the descriptions hold spaces, which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileStateStoreFormat,
    testing::Values(FileCase{"dword", "HeadPhone=dword:0x00000105\n", 0x105},
                    FileCase{"comments and blank lines",
                             "# x\n\nMIC=dword:0x00000001\nHeadPhone=dword:0x0000ABCD\n", 0xABCD},
                    FileCase{"upper-case digits", "HeadPhone=dword:0xDEADBEEF\n", 0xDEADBEEF},
                    FileCase{"other type", "HeadPhone=qword:0x0000000000000005\n", std::nullopt},
                    FileCase{"too few digits", "HeadPhone=dword:0x005\n", std::nullopt},
                    FileCase{"not hex", "HeadPhone=dword:0x0000000G\n", std::nullopt},
                    FileCase{"absent", "MIC=dword:0x00000001\n", std::nullopt},
                    // A damaged line does not take the good ones with it.
                    FileCase{"malformed line elsewhere", "HeadPhone=dword:0x00000001\ngarbage\n",
                             1},
                    FileCase{"last line without its line feed", "HeadPhone=dword:0x00000001", 1},
                    FileCase{"cut last line", "HeadPhone=dword:0x000000", std::nullopt},
                    FileCase{"CR LF", "# qorvane state\r\nHeadPhone=dword:0x00000012\r\n", 0x12},
                    FileCase{"the last line of a name counts",
                             "HeadPhone=dword:0x00000001\nHeadPhone=dword:0x00000002\n", 2},
                    FileCase{"binary junk", std::string("\0\xff\n", 3), std::nullopt}),
    [](const testing::TestParamInfo<FileCase>& param) { return std::to_string(param.index); });

TEST_F(FileStateStoreTest, HugeOrUnreadableFilesCountAsAbsentAndAreNeverReplaced) {
  auto key = created(store_);
  ASSERT_TRUE(key);
  // The value stands at the very front, so a reader that took only the first part of the file
  // would find it and fail the test.
  std::string huge = "HeadPhone=dword:0x00000001\n";
  // Stops with the first padding line that takes the text past the limit. The padding is comments,
  // so size is the only thing wrong with the file.
  while (huge.size() <= FileStateStore::kMaxFileSize) {
    huge += "# padding padding padding padding padding padding padding padding\n";
  }
  write_file(huge);
  EXPECT_FALSE(key->read_value("HeadPhone"));
  // A file that cannot be read whole may hold values: a write leaves it as it is.
  const auto written = key->write_value("AUX", 2);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().context.find(key_file() + ": larger than"), std::string::npos)
      << written.error().context;
  EXPECT_EQ(read_file(), huge);

  // mkdir fails on a path that exists, so the file has to go first.
  std::filesystem::remove(key_file());
  ASSERT_EQ(::mkdir(key_file().c_str(), 0700), 0);
  EXPECT_FALSE(key->read_value("AUX"));
  // read_value only shows the value as absent; open is where the caller learns why. Its wording is
  // shorter than that of a refused write, which also names what it found.
  const auto open = store_.open(kKey);
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().context, key_file() + ": is not a regular file");
}

TEST_F(FileStateStoreTest, ConcurrentWritersInSeveralProcessesLoseNothing) {
  ASSERT_TRUE(store_.create(kKey));
  // All 4 x 15 = 60 values go into one file, and adding one replaces the whole file. Writers that
  // did not take turns would drop each other's lines.
  constexpr int kWriters = 4;
  constexpr int kValues = 15;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    children.push_back(spawn([&, w] {
      // Each child builds its own store, so the writers can coordinate only through the file
      // system.
      FileStateStore mine(dir());
      auto key = opened(mine);
      // With no key the loop is skipped and the child exits with 2.
      for (int i = 0; key && i < kValues; ++i) {
        if (!key->write_value("w" + std::to_string(w) + "_" + std::to_string(i),
                              static_cast<std::uint32_t>(w * 100 + i))) {
          return 1;
        }
      }
      return key ? 0 : 2;
    }));
  }
  for (const pid_t child : children) {
    EXPECT_EQ(join(child), 0);
  }
  auto key = opened(store_);
  ASSERT_TRUE(key);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kValues; ++i) {
      // Each pair has its own number because i stays below 100: w=2, i=7 gives 207. A value filed
      // under the wrong name would therefore show.
      EXPECT_EQ(key->read_value("w" + std::to_string(w) + "_" + std::to_string(i)),
                static_cast<std::uint32_t>(w * 100 + i));
    }
  }
}

TEST_F(FileStateStoreTest, AKilledWriterNeverCorruptsEarlierValues) {
  auto key = created(store_);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->write_value("HDCP", 1));
  // Written up front so that Counter exists even if a child is killed before its first write.
  ASSERT_TRUE(key->write_value("Counter", 0));
  // The delay before the kill grows by 3 ms a round, from 2 ms to 14 ms, so that it can land at
  // different points of the child's work.
  for (int round = 0; round < 5; ++round) {
    const pid_t child = spawn([&] {
      FileStateStore mine(dir());
      auto k = opened(mine);
      // Has no end of its own: the child writes until it is killed, and leaves the loop only if
      // the key could not be opened.
      for (std::uint32_t i = 0; k; ++i) {
        (void)k->write_value("Counter", i);
      }
      return 1;
    });
    ::usleep(static_cast<useconds_t>(2000 + 3000 * round));
    ::kill(child, SIGKILL);
    // Waits until the child is gone, so nothing writes during the checks. The status is ignored
    // because being killed is the expected end.
    join(child);
    EXPECT_EQ(key->read_value("HDCP"), 1U) << "round " << round;
    // Only presence is checked, since the last number written depends on timing.
    EXPECT_TRUE(key->read_value("Counter")) << "round " << round;
  }
}

TEST_F(FileStateStoreTest, ValueNamesCannotForgeLines) {
  auto key = created(store_);
  ASSERT_TRUE(key);
  // Written raw, this name would split into two lines, the second beginning as a valid HeadPhone
  // of 0x63.
  ASSERT_TRUE(key->write_value("evil\nHeadPhone=dword:0x00000063", 1));
  EXPECT_FALSE(key->read_value("HeadPhone"));
  // The name must also be found again under its exact spelling, so whatever is done to the line
  // feed has to be reversible or applied alike on reading.
  EXPECT_EQ(key->read_value("evil\nHeadPhone=dword:0x00000063"), 1U);
}

// A write changes its own line and keeps every other value: the lines of a damaged file that
// are well-formed stay byte for byte, and only lines that are not values go.
struct DamagedCase {
  const char* what;
  std::string before;
  std::string after;  // once MIC is set to 8
};

class FileStateStoreDamage : public FileStateStoreTest,
                             public testing::WithParamInterface<DamagedCase> {};

TEST_P(FileStateStoreDamage, AWriteKeepsEveryWellFormedLine) {
  auto key = created(store_);
  ASSERT_TRUE(key);
  // Planted after the key was created, so the write must start from what the file holds now.
  write_file(GetParam().before);
  const auto written = key->write_value("MIC", 8);
  ASSERT_TRUE(written) << written.error().describe();
  EXPECT_EQ(read_file(), GetParam().after) << GetParam().what;
}

// The expected texts fix the layout rules. A new value goes in by name, so MIC lands between AUX
// and Z. A changed line keeps its CR LF, an unfinished but complete last line gains a line feed
// before anything follows it, and a file without the header line is not given one. A qword line
// stays although it cannot be read as a value, whereas the cut HeadPhone=dwo goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileStateStoreDamage,
    testing::Values(
        DamagedCase{"a file of ours, byte for byte",
                    "# qorvane state\nAUX=dword:0x00000002\nHDCP=dword:0x00000001\n"
                    "MIC=dword:0x00000003\n",
                    "# qorvane state\nAUX=dword:0x00000002\nHDCP=dword:0x00000001\n"
                    "MIC=dword:0x00000008\n"},
        DamagedCase{"a new value goes in name order",
                    "# qorvane state\nAUX=dword:0x00000002\nZ=dword:0x00000001\n",
                    "# qorvane state\nAUX=dword:0x00000002\nMIC=dword:0x00000008\n"
                    "Z=dword:0x00000001\n"},
        DamagedCase{"no final line feed", "# qorvane state\nHeadPhone=dword:0x00000012",
                    "# qorvane state\nHeadPhone=dword:0x00000012\nMIC=dword:0x00000008\n"},
        DamagedCase{"cut in the middle of a line",
                    "# qorvane state\nHDCP=dword:0x00000001\nHeadPhone=dwo",
                    "# qorvane state\nHDCP=dword:0x00000001\nMIC=dword:0x00000008\n"},
        DamagedCase{"junk between values",
                    "HDCP=dword:0x00000001\n\xff\xfe junk\nHeadPhone=dword:0x00000012\n",
                    "HDCP=dword:0x00000001\nHeadPhone=dword:0x00000012\nMIC=dword:0x00000008\n"},
        DamagedCase{"CR LF lines",
                    "# qorvane state\r\nHDCP=dword:0x00000001\r\nMIC=dword:0x00000001\r\n"
                    "X=dword:0x00000001\r\n",
                    "# qorvane state\r\nHDCP=dword:0x00000001\r\nMIC=dword:0x00000008\r\n"
                    "X=dword:0x00000001\r\n"},
        DamagedCase{"comments and other types",
                    "# mine\n\nAUX=qword:0x0000000000000005\nMIC=dword:0x00000001\n",
                    "# mine\n\nAUX=qword:0x0000000000000005\nMIC=dword:0x00000008\n"}),
    [](const testing::TestParamInfo<DamagedCase>& param) { return std::to_string(param.index); });

// What stands at the key file's path once the key is open, and how the refusal names it.
struct RefusedCase {
  const char* what;
  // Puts the obstacle at path; outside is a file beyond the store's directory, used only as the
  // target of the link.
  std::function<void(const std::string& path, const std::string& outside)> make;
  std::string reason;  // the error's context after "<path>: "
};

class FileStateStoreRefusal : public FileStateStoreTest,
                              public testing::WithParamInterface<RefusedCase> {};

TEST_P(FileStateStoreRefusal, AFileThatCannotBeReadWholeIsLeftAsItIs) {
  // Permission bits do not stop root from reading, so the write would not be refused.
  if (std::string_view(GetParam().what) == "unreadable" && ::geteuid() == 0) {
    GTEST_SKIP() << "root reads any file";
  }
  // The key is opened while the path is still fine, so the refusal has to come from write_value
  // and not from open.
  auto key = created(store_);
  ASSERT_TRUE(key);
  const std::string outside = base_ / "outside.state";
  std::ofstream(outside) << "HeadPhone=dword:0x00000012\n";
  write_file("HDCP=dword:0x00000001\n");
  GetParam().make(key_file(), outside);

  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would hang
  // the test here.
  const auto written = key->write_value("MIC", 8);  // never waits on a FIFO
  ASSERT_FALSE(written) << GetParam().what;
  // rfind with position 0 can match only at the start, which makes this a prefix test: the message
  // may go on after the reason.
  EXPECT_EQ(written.error().context.rfind(key_file() + ": " + GetParam().reason, 0), 0U)
      << written.error().context;
  // In the link case this shows that the write did not go through the link to its target.
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "HeadPhone=dword:0x00000012\n");
  ::chmod(key_file().c_str(), 0600);
  // lstat looks at a link itself, where stat would report the regular file it points to and hide
  // that the link had been replaced.
  struct stat st {};
  ASSERT_EQ(::lstat(key_file().c_str(), &st), 0) << "the thing at the path is still there";
  // Among these cases only the unreadable file is still a regular one, and the chmod above makes
  // it readable again for the comparison.
  if (S_ISREG(st.st_mode)) {
    EXPECT_EQ(read_file(), "HDCP=dword:0x00000001\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileStateStoreRefusal,
    testing::Values(RefusedCase{"FIFO",
                                [](const std::string& path, const std::string&) {
                                  // The planted regular file has to go first, because mkfifo, like
                                  // mkdir and symlink in the next cases, fails on a path that
                                  // exists.
                                  std::filesystem::remove(path);
                                  // A failed ASSERT inside the lambda leaves only the lambda; the
                                  // test body carries on.
                                  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                                },
                                "is a FIFO, not a regular file"},
                    RefusedCase{"folder",
                                [](const std::string& path, const std::string&) {
                                  std::filesystem::remove(path);
                                  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
                                },
                                "is a folder, not a regular file"},
                    RefusedCase{"symbolic link",
                                [](const std::string& path, const std::string& outside) {
                                  std::filesystem::remove(path);
                                  ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
                                },
                                "is a symbolic link"},
                    RefusedCase{"unreadable",
                                [](const std::string& path, const std::string&) {
                                  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
                                },
                                "Permission denied"}),
    [](const testing::TestParamInfo<RefusedCase>& param) { return std::to_string(param.index); });

TEST_F(FileStateStoreTest, TemporariesOfAKilledWriterNeverStopTheStore) {
  auto key = created(store_);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->write_value("HDCP", 1));
  // What writers killed between creating and renaming their temporary leave, under every
  // name they could have used; one of them a planted link to a file elsewhere.
  const std::string outside = base_ / "outside";
  std::ofstream(outside) << "mine\n";
  // This process's own id matters most: a write from here that names its temporary by process id
  // and a counter would run into these files.
  for (int pid : {1, 2, static_cast<int>(::getpid())}) {
    for (int n = 0; n < 64; ++n) {
      std::ofstream(key_file() + ".tmp." + std::to_string(pid) + "." + std::to_string(n)) << "x";
    }
  }
  ASSERT_EQ(::symlink(outside.c_str(), (key_file() + ".tmp.link").c_str()), 0);

  const auto written = key->write_value("MIC", 8);
  ASSERT_TRUE(written) << written.error().describe();
  EXPECT_EQ(key->read_value("HDCP"), 1U);
  EXPECT_EQ(key->read_value("MIC"), 8U);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) {
    left.push_back(entry.path().filename().string());
  }
  // The key file has to be the only entry left, so one successful write clears the leftovers, the
  // link included.
  EXPECT_EQ(left, std::vector<std::string>{encode_file_name(kKey, ".state")});
  // Removing the link must leave its target as it was.
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine\n");
}

// A user of an earlier version keeps every value: the file in the configuration folder is
// carried over to the first box's file in the state folder, byte for byte untouched itself.
TEST(FileStateStoreEarlier, TheEarlierFileIsCarriedOverOnceAndLeftAsItWas) {
  TempDir base;
  // Only the configuration folder is made here; the state folder is left to the store.
  const std::string config = base / "config";
  const std::string state_dir = base / "state";
  ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
  const std::string earlier_file = config + "/SOFTWARE%5CZephAudio.state";
  const std::string earlier_text =
      "# qorvane state\r\nHDCP=dword:0x00000000\r\nMIC=dword:0x00000003\r\nAUXmute=dword:"
      "0x00000001\r\n";
  std::ofstream(earlier_file) << earlier_text;

  FileStateStore store(state_dir, config);
  {
    // The inner block ends this object before the files are compared.
    app::PersistedState state(store);
    ASSERT_TRUE(state.open_box_key("2e7a-0c01-serial-A1"));
    // A stored 0 has to arrive as 0, not as an absent value.
    EXPECT_EQ(state.stored(app::value_name::kHdcp), 0U);
    EXPECT_EQ(state.stored("MIC"), 3U);
    EXPECT_EQ(state.stored("AUXmute"), 1U);
    // Changes only the box's copy: the box's file must end up with 5 while the earlier file still
    // says 3.
    ASSERT_TRUE(state.store("MIC", 5));
    ASSERT_TRUE(state.open_box_key("2e7a-0c01-serial-B2"));
    EXPECT_EQ(state.stored("MIC"), std::nullopt) << "carried over once, to the first box";
  }
  std::ifstream in(earlier_file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), earlier_text);
  std::ifstream box(state_dir + "/2e7a-0c01-serial-A1.state");
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(box), {}).find("MIC=dword:0x00000005"),
            std::string::npos);
}

// Why a value cannot be kept reaches the caller of PersistedState::store, in words.
struct ReasonCase {
  const char* what;
  std::function<std::string(const TempDir& base)> directory;  // made as the case needs
  std::string reason;  // the context after "cannot keep the value HDCP: "
};

class StoreReasons : public testing::TestWithParam<ReasonCase> {};

TEST_P(StoreReasons, StoreSaysWhyAValueIsNotKept) {
  TempDir base;
  const std::string dir = GetParam().directory(base);
  FileStateStore store(dir);
  app::PersistedState state(store);
  // Opening fails, yet store is called all the same: it has to fail too and pass on the reason the
  // key could not be opened.
  EXPECT_FALSE(state.open_box_key("2e7a-0c01-serial-A1"));
  const auto stored = state.store("HDCP", 1);
  ASSERT_FALSE(stored);
  std::string reason = GetParam().reason;
  // The directory is known only at run time, so the table writes @ for it and the real path is put
  // in here.
  for (std::size_t at = reason.find('@'); at != std::string::npos; at = reason.find('@')) {
    reason.replace(at, 1, dir);
  }
  EXPECT_EQ(stored.error().context, "cannot keep the value HDCP: " + reason);
}

// Each case builds a directory with one thing wrong, so the reason is unambiguous. The over-long
// name has 300 characters where Linux allows 255 bytes for one path component.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreReasons,
    testing::Values(
        ReasonCase{"no home", [](const TempDir&) { return std::string(); },
                   "no folder for the user's stored values: neither XDG_STATE_HOME nor HOME "
                   "names one, and the user database has no home folder"},
        ReasonCase{"name too long",
                   [](const TempDir& base) { return base / std::string(300, 'a'); },
                   "@: File name too long"},
        ReasonCase{"folder others can write",
                   [](const TempDir& base) {
                     // The mode given to mkdir is cut by the umask, so 0777 would usually end as
                     // 0755; the separate chmod sets it in full.
                     const std::string dir = base / "open";
                     ::mkdir(dir.c_str(), 0700);
                     ::chmod(dir.c_str(), 0777);
                     return dir;
                   },
                   "@: other users can write in it"},
        ReasonCase{"folder is a link",
                   [](const TempDir& base) {
                     // The link leads to a real directory, so being a link is the only ground for
                     // refusal.
                     const std::string dir = base / "link";
                     ::symlink(base.path().c_str(), dir.c_str());
                     return dir;
                   },
                   "@: is a symbolic link"},
        ReasonCase{
            "key file is a FIFO",
            [](const TempDir& base) {
              // The folder itself is acceptable, which leaves the FIFO as the obstacle. Its name
              // has to be made from the same serial that the test opens, or the store would never
              // meet it.
              const std::string dir = base / "q";
              ::mkdir(dir.c_str(), 0700);
              ::mkfifo((dir + "/" + encode_file_name("2e7a-0c01-serial-A1", ".state")).c_str(),
                       0600);
              return dir;
            },
            "@/" + encode_file_name("2e7a-0c01-serial-A1", ".state") + ": is not a regular file"}),
    [](const testing::TestParamInfo<ReasonCase>& param) { return std::to_string(param.index); });

}  // namespace
}  // namespace qorvane::linux_platform
