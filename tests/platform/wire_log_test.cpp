/*
 * Checks the wire log's three outputs: the JSON text of a record, the bounded capture in memory,
 * and the file with one object per line. The same WireRecord feeds them all, with optional fields
 * filled according to the kind of transfer.
 */
#include "platform/wire_log.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace qorvane {
namespace {

TEST(WireLog, JsonLineCarriesTheFieldsOfEachKind) {
  WireRecord hid{"hid.set_feature", {0x87, 0x08, 0x00, 0x00, 0x04}, true, 0x87};
  const auto h = nlohmann::json::parse(WireLog::to_json_line(hid));
  EXPECT_EQ(h["op"], "hid.set_feature");
  EXPECT_EQ(h["data"], "8708000004");
  EXPECT_EQ(h["ok"], true);
  EXPECT_EQ(h["report"], 0x87);
  // A field the record does not set is left out of the object, not written as null.
  EXPECT_FALSE(h.contains("set"));

  WireRecord xu;
  xu.op = "xu.get";
  xu.data = {0xA0, 0x01};
  xu.ok = false;
  xu.set = guid_literal("{5a215226-3289-4156-894a-5c557cdf9664}");
  xu.node = 3;
  xu.sel = 26;
  const auto x = nlohmann::json::parse(WireLog::to_json_line(xu));
  EXPECT_EQ(x["set"], "5A215226-3289-4156-894A-5C557CDF9664");
  EXPECT_EQ(x["node"], 3);
  EXPECT_EQ(x["sel"], 26);
  EXPECT_EQ(x["ok"], false);
  EXPECT_FALSE(x.contains("report"));
}

TEST(WireLog, CaptureKeepsTheNewestRecordsWithinCapacity) {
  WireLog log;
  log.record(WireRecord{"hid.get_input"});
  EXPECT_TRUE(log.records().empty());  // capture is off by default
  log.set_capture(true, 3);
  // Bytes 0 to 4 go into a capacity of 3, so 0 and 1 drop out and 2, 3, 4 remain, oldest first.
  for (std::uint8_t i = 0; i < 5; ++i) {
    log.record(WireRecord{"hid.get_input", {i}});
  }
  const auto r = log.records();
  ASSERT_EQ(r.size(), 3U);
  EXPECT_EQ(r.front().data, std::vector<std::uint8_t>{2});
  EXPECT_EQ(r.back().data, std::vector<std::uint8_t>{4});
}

TEST(WireLog, FileGetsOneObjectPerLineAndIsAppended) {
  const auto path = std::filesystem::temp_directory_path() / "qorvane_wire_log_test.jsonl";
  // A file left by an earlier run would add its lines to the count.
  std::filesystem::remove(path);
  for (int run = 0; run < 2; ++run) {
    // A new log per pass closes over nothing from the last one: if opening truncated the file, one
    // line would remain instead of two.
    WireLog log;
    ASSERT_TRUE(log.open_file(path.string()));
    log.record(WireRecord{"xu.set", {0x01}, true, std::nullopt, std::nullopt, 2U, 1U});
  }
  std::ifstream in(path);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    EXPECT_EQ(nlohmann::json::parse(line)["op"], "xu.set");
    ++lines;
  }
  EXPECT_EQ(lines, 2);
  in.close();  // Windows removes no open file
  std::filesystem::remove(path);
  EXPECT_FALSE(WireLog().open_file("/nonexistent-dir/x.jsonl"));
}

TEST(WireLog, HexIsLowerCaseWithoutSeparators) {
  const std::vector<std::uint8_t> bytes{0x00, 0xAB, 0x0F, 0xF0};
  EXPECT_EQ(to_hex(bytes), "00ab0ff0");
}

}  // namespace
}  // namespace qorvane
