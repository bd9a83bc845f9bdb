#include "sim/memory_state_store.h"

#include <gtest/gtest.h>

namespace qorvane::sim {
namespace {

TEST(MemoryStateStore, OpenTellsMissingKeysApartAndCreateMakesThem) {
  MemoryStateStore store;
  StateOpen result = StateOpen::kOk;
  EXPECT_EQ(store.open("SOFTWARE\\ZephAudio", result), nullptr);
  EXPECT_EQ(result, StateOpen::kNotFound);
  auto key = store.create("SOFTWARE\\ZephAudio");
  ASSERT_NE(key, nullptr);
  EXPECT_NE(store.open("SOFTWARE\\ZephAudio", result), nullptr);
  EXPECT_EQ(result, StateOpen::kOk);
  store.fail_open(true);
  EXPECT_EQ(store.open("SOFTWARE\\ZephAudio", result), nullptr);
  EXPECT_EQ(result, StateOpen::kFailed);
}

TEST(MemoryStateStore, ValuesAreFourLittleEndianBytes) {
  MemoryStateStore store;
  auto key = store.create("k");
  EXPECT_FALSE(key->read_dword("HDCP"));
  EXPECT_TRUE(key->write_dword("HeadPhone", 0x105));
  EXPECT_EQ(key->read_dword("HeadPhone"), 0x105U);
  EXPECT_EQ(store.raw("k", "HeadPhone"), (std::vector<std::uint8_t>{0x05, 0x01, 0, 0}));
  store.put_raw("k", "MIC", {1, 2});  // wrong size: unreadable as a 32-bit value
  EXPECT_FALSE(key->read_dword("MIC"));
  store.fail_writes(true);
  EXPECT_FALSE(key->write_dword("HeadPhone", 7));
  EXPECT_EQ(key->read_dword("HeadPhone"), 0x105U);
}

}  // namespace
}  // namespace qorvane::sim
