/*
 * Exercises the in-memory key and value store through the handles that open and create give out,
 * and through the store's own raw access and failure switches. A key handle and the raw calls work
 * on the same bytes, so each side checks the other.
 */
#include "sim/memory_state_store.h"

#include <gtest/gtest.h>

namespace qorvane::sim {
namespace {

TEST(MemoryStateStore, OpenTellsMissingKeysApartAndCreateMakesThem) {
  MemoryStateStore store;
  auto missing = store.open("SOFTWARE\\ZephAudio");
  ASSERT_TRUE(missing);
  // A missing key is a successful open that holds a null handle; only a refused open is an error.
  EXPECT_EQ(*missing, nullptr);
  auto key = store.create("SOFTWARE\\ZephAudio");
  ASSERT_TRUE(key);
  ASSERT_NE(*key, nullptr);
  auto opened = store.open("SOFTWARE\\ZephAudio");
  ASSERT_TRUE(opened);
  EXPECT_NE(*opened, nullptr);
  store.fail_open(true);
  auto failed = store.open("SOFTWARE\\ZephAudio");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::kAccessDenied);
  store.fail_create(true);
  // The key exists by now, so the switch fails even a create that would have nothing to make.
  EXPECT_FALSE(store.create("SOFTWARE\\ZephAudio"));
}

TEST(MemoryStateStore, ValuesAreFourLittleEndianBytes) {
  MemoryStateStore store;
  auto key = std::move(store.create("k")).value();
  EXPECT_FALSE(key->read_value("HDCP"));
  EXPECT_TRUE(key->write_value("HeadPhone", 0x105));
  EXPECT_EQ(key->read_value("HeadPhone"), 0x105U);
  // 0x105 is 1 * 256 + 5, so the low byte 0x05 comes first, then 0x01.
  EXPECT_EQ(store.raw("k", "HeadPhone"), (std::vector<std::uint8_t>{0x05, 0x01, 0, 0}));
  store.put_raw("k", "MIC", {1, 2});  // wrong size: unreadable as a 32-bit value
  EXPECT_FALSE(key->read_value("MIC"));
  store.fail_writes(true);
  EXPECT_FALSE(key->write_value("HeadPhone", 7));
  // A failed write leaves the earlier value in place.
  EXPECT_EQ(key->read_value("HeadPhone"), 0x105U);
}

}  // namespace
}  // namespace qorvane::sim
