#include "platform/linux/file_state_store.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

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
  std::string dir() const { return base_ / "qorvane"; }
  std::string key_file() const { return dir() + "/" + encode_file_name(kKey, ".state"); }
  void write_file(const std::string& text) const {
    std::ofstream(key_file(), std::ios::binary | std::ios::trunc) << text;
  }

  TempDir base_;
  FileStateStore store_{dir()};
};

TEST_F(FileStateStoreTest, OpenTellsMissingKeysApartAndCreateMakesThem) {
  StateOpen result = StateOpen::kOk;
  EXPECT_FALSE(store_.open(kKey, result));
  EXPECT_EQ(result, StateOpen::kNotFound) << "no directory yet";

  auto key = store_.create(kKey);
  ASSERT_TRUE(key);
  struct stat st {};
  ASSERT_EQ(::stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  EXPECT_FALSE(key->read_dword("HeadPhone"));

  EXPECT_FALSE(store_.open("SOFTWARE\\Other", result));
  EXPECT_EQ(result, StateOpen::kNotFound);
  EXPECT_TRUE(store_.open(kKey, result));
  EXPECT_EQ(result, StateOpen::kOk);
}

TEST_F(FileStateStoreTest, ValuesSurviveAcrossStoresAndProcesses) {
  auto key = store_.create(kKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->write_dword("HeadPhone", 18));
  ASSERT_TRUE(key->write_dword("HDCP", 0xFFFFFFFFU));
  ASSERT_TRUE(key->write_dword("HeadPhone", 0x105));  // replaces

  const pid_t child = spawn([&] {
    FileStateStore other(dir());
    StateOpen result = StateOpen::kFailed;
    auto k = other.open(kKey, result);
    if (!k || k->read_dword("HeadPhone") != 0x105U || k->read_dword("HDCP") != 0xFFFFFFFFU) {
      return 1;
    }
    return k->write_dword("MIC", 8) ? 0 : 2;
  });
  EXPECT_EQ(join(child), 0);
  EXPECT_EQ(key->read_dword("MIC"), 8U);
  EXPECT_EQ(key->read_dword("HeadPhone"), 0x105U);
}

struct FileCase {
  const char* what;
  std::string text;
  std::optional<std::uint32_t> head_phone;
};

class FileStateStoreFormat : public FileStateStoreTest,
                             public testing::WithParamInterface<FileCase> {};

TEST_P(FileStateStoreFormat, ReadsOnlyWellFormedDwords) {
  ASSERT_TRUE(store_.create(kKey));
  write_file(GetParam().text);
  StateOpen result = StateOpen::kFailed;
  auto key = store_.open(kKey, result);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->read_dword("HeadPhone"), GetParam().head_phone) << GetParam().what;
}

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
                    FileCase{"malformed line elsewhere", "HeadPhone=dword:0x00000001\ngarbage\n",
                             std::nullopt},
                    FileCase{"cut last line", "HeadPhone=dword:0x00000001", std::nullopt},
                    FileCase{"binary junk", std::string("\0\xff\n", 3), std::nullopt}),
    [](const testing::TestParamInfo<FileCase>& param) { return std::to_string(param.index); });

TEST_F(FileStateStoreTest, HugeOrUnreadableFilesCountAsAbsent) {
  auto key = store_.create(kKey);
  ASSERT_TRUE(key);
  std::string huge = "HeadPhone=dword:0x00000001\n";
  while (huge.size() <= FileStateStore::kMaxFileSize) {
    huge += "# padding padding padding padding padding padding padding padding\n";
  }
  write_file(huge);
  EXPECT_FALSE(key->read_dword("HeadPhone"));
  // A write replaces the unreadable file with a good one.
  ASSERT_TRUE(key->write_dword("AUX", 2));
  EXPECT_EQ(key->read_dword("AUX"), 2U);

  std::filesystem::remove(key_file());
  ASSERT_EQ(::mkdir(key_file().c_str(), 0700), 0);
  EXPECT_FALSE(key->read_dword("AUX"));
  StateOpen result = StateOpen::kOk;
  EXPECT_FALSE(store_.open(kKey, result));
  EXPECT_EQ(result, StateOpen::kFailed);
}

TEST_F(FileStateStoreTest, ConcurrentWritersInSeveralProcessesLoseNothing) {
  ASSERT_TRUE(store_.create(kKey));
  constexpr int kWriters = 4;
  constexpr int kValues = 15;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    children.push_back(spawn([&, w] {
      FileStateStore mine(dir());
      StateOpen result = StateOpen::kFailed;
      auto key = mine.open(kKey, result);
      for (int i = 0; key && i < kValues; ++i) {
        if (!key->write_dword("w" + std::to_string(w) + "_" + std::to_string(i),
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
  StateOpen result = StateOpen::kFailed;
  auto key = store_.open(kKey, result);
  ASSERT_TRUE(key);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kValues; ++i) {
      EXPECT_EQ(key->read_dword("w" + std::to_string(w) + "_" + std::to_string(i)),
                static_cast<std::uint32_t>(w * 100 + i));
    }
  }
}

TEST_F(FileStateStoreTest, AKilledWriterNeverCorruptsEarlierValues) {
  auto key = store_.create(kKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->write_dword("HDCP", 1));
  ASSERT_TRUE(key->write_dword("Counter", 0));
  for (int round = 0; round < 5; ++round) {
    const pid_t child = spawn([&] {
      FileStateStore mine(dir());
      StateOpen result = StateOpen::kFailed;
      auto k = mine.open(kKey, result);
      for (std::uint32_t i = 0; k; ++i) {
        k->write_dword("Counter", i);
      }
      return 1;
    });
    ::usleep(static_cast<useconds_t>(2000 + 3000 * round));
    ::kill(child, SIGKILL);
    join(child);
    EXPECT_EQ(key->read_dword("HDCP"), 1U) << "round " << round;
    EXPECT_TRUE(key->read_dword("Counter")) << "round " << round;
  }
}

TEST_F(FileStateStoreTest, ValueNamesCannotForgeLines) {
  auto key = store_.create(kKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->write_dword("evil\nHeadPhone=dword:0x00000063", 1));
  EXPECT_FALSE(key->read_dword("HeadPhone"));
  EXPECT_EQ(key->read_dword("evil\nHeadPhone=dword:0x00000063"), 1U);
}

}  // namespace
}  // namespace qorvane::linux_platform
