#include "sim/scenario/scenario.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "bridge/bridge_library.h"
#include "device/device_control.h"
#include "sim/fake_clock.h"
#include "sim/scenario/bounded_json.h"
#include "sim/scenario/box_state_json.h"
#include "sim/scenario/shared_box_file.h"
#include "sim/sim_platform.h"

namespace qorvane::sim {
namespace {

using Json = nlohmann::json;

Result<Scenario> parse(const char* text) {
  return parse_scenario(Json::parse(text), 0x2E7A, 0x0C01);
}

struct BadCase {
  const char* text;
  const char* mentions;
};

class ScenarioErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ScenarioErrors, NameTheOffendingField) {
  const auto s = parse(GetParam().text);
  ASSERT_FALSE(s) << "accepted " << GetParam().text;
  EXPECT_EQ(s.error().kind, ErrorKind::kInvalidRequest);
  EXPECT_NE(s.error().context.find(GetParam().mentions), std::string::npos) << s.error().context;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioErrors,
    ::testing::Values(
        BadCase{"[]", "boxes"}, BadCase{R"({"boxes": [{}]})", "type"},
        BadCase{R"({"boxes": [{"type": 7}]})", "type"},
        BadCase{R"({"boxes": [{"type": 0, "vendor": "0x1FFFF"}]})", "vendor"},
        BadCase{R"({"boxes": [{"type": 0, "state": {"hdcp": "on"}}]})", "hdcp"},
        BadCase{R"({"boxes": [{"type": 0, "revision": {"0x0A": 300}}]})", "revision"},
        BadCase{R"({"boxes": [{"type": 0, "companion": 1}]})", "companion"},
        BadCase{R"({"boxes": [], "faults": [{"action": "explode"}]})", "action"},
        BadCase{R"({"boxes": [], "faults": [{"op": 3, "action": "fail"}]})", "op"},
        BadCase{R"({"boxes": [{"type": 0, "port": ""}]})", "boxes[0].port"},
        BadCase{R"({"boxes": [{"type": 0}, {"type": 1, "serial": 5}]})", "boxes[1].serial"},
        BadCase{R"({"boxes": [{"type": 0, "hid_denied": "no"}]})", "hid_denied"},
        BadCase{R"({"boxes": [{"type": 0, "selectors_off": ["x"]}]})", "selectors_off"},
        BadCase{R"({"boxes": [], "faults": [{"action": "fail", "times": -2}]})",
                "faults[0].times"}));

TEST(Scenario, DefaultsAndFieldsAreRead) {
  const auto read = parse(R"({
    "boxes": [
      {"type": 3, "companion": false, "state": {"headset": 0}},
      {"type": 6, "vendor": "0x1234", "product": 4660, "port": "2-1", "report_ids": true,
       "codec_done_after": null, "selectors_off": [26, "0x1B"]}
    ],
    "faults": [{"op": "hid.set_output", "code": "0x03", "action": "hang", "hang_ms": 1500,
                "skip": 1, "times": 2}]
  })");
  ASSERT_TRUE(read) << read.error().describe();
  const Scenario& s = *read;
  ASSERT_EQ(s.boxes.size(), 2U);
  EXPECT_EQ(s.boxes[0].vendor_id, 0x2E7A);
  EXPECT_FALSE(s.boxes[0].options.companion);
  EXPECT_EQ(s.boxes[0].options.port, "1-1");
  EXPECT_EQ(s.boxes[1].vendor_id, 0x1234);
  EXPECT_EQ(s.boxes[1].product_id, 0x1234);
  EXPECT_TRUE(s.boxes[1].options.hid.report_ids);
  EXPECT_EQ(s.boxes[1].codec_done_after, -1);
  EXPECT_EQ(s.boxes[1].selectors_off, (std::vector<std::uint32_t>{26, 27}));
  ASSERT_EQ(s.faults.size(), 1U);
  EXPECT_EQ(s.faults[0].action, FaultAction::kHang);
  EXPECT_EQ(s.faults[0].hang, Clock::Duration(1500));
  EXPECT_EQ(s.faults[0].code, 3U);
  EXPECT_EQ(selector_faults(s.boxes[1]).size(), 4U);
}

// A scenario's box is classified by the real device layer as the box it describes.
class ScenarioBoxes : public ::testing::Test {
 protected:
  ScenarioBoxes() { sim.wire().set_capture(true); }

  int classify(const char* text) {
    const auto s = parse(text);
    EXPECT_TRUE(s) << s.error().describe();
    if (!s) {
      return -1;
    }
    for (const auto& entry : s->boxes) {
      BoxKit kit = build_box(entry);
      for (const auto& rule : selector_faults(entry)) {
        sim.bus().faults().add(rule);
      }
      for (auto& d : kit.devices) {
        sim.bus().plug(d);
      }
      kits.push_back(kit);
    }
    const device::UsbId id{0x2E7A, 0x0C01};
    if (!device.open_bridge_box(id).ok() && !device.open_hid_box(id).ok()) {
      return -1;
    }
    return device::device_type_number(device.device_type());
  }

  FakeClock clock;
  SimPlatform sim{clock};
  Platform platform = sim.platform();
  bridge::BridgeLibrary library{platform};
  device::DeviceControl device{platform, library};
  std::vector<BoxKit> kits;
};

TEST_F(ScenarioBoxes, RevisionAnswersDecideTheType) {
  // A box whose command unit carries the command byte answers per command byte: revision 1
  // to 0x0A makes a revision 3 box look like the oldest generation.
  EXPECT_EQ(classify(R"({"boxes": [{"type": 5, "revision": {"0x0A": "0x81"}}]})"), 0);
}

TEST_F(ScenarioBoxes, RevisionTwoToTheNewCommandByteIsTypeFour) {
  EXPECT_EQ(classify(R"({"boxes": [{"type": 5, "revision": {"0x1A": 2}}]})"), 4);
}

TEST_F(ScenarioBoxes, StateIsAppliedAndReadBack) {
  classify(R"({"boxes": [{"type": 0, "state": {"headphone_volume": 17, "headset": 0}}]})");
  const device::Answer<device::Step> v = device.read_volume(device::AudioChannel::kHeadphone);
  EXPECT_TRUE(v.ok());
  EXPECT_EQ(v.value, std::optional<std::uint8_t>(17));
  EXPECT_EQ(kits[0].box->state().headset, 0);
}

TEST_F(ScenarioBoxes, SwitchedOffSelectorsForceTheFallBacks) {
  ASSERT_EQ(classify(R"({"boxes": [{"type": 2, "selectors_off": [26]}]})"), 2);
  bool fell_back = false;
  for (const auto& r : sim.wire().records()) {
    if (r.sel == 26U) {
      EXPECT_FALSE(r.ok);
    }
    fell_back = fell_back || (r.sel == 10U && r.ok);
  }
  EXPECT_TRUE(fell_back);
}

TEST(SharedBoxFile, TwoHoldersOfOneFileSeeEachOthersChanges) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("qorvane_shared_box_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "box.json";
  SimLockService locks(system_clock());
  BoxKit a = make_box(0, 0x2E7A, 0x0C01);
  BoxKit b = make_box(0, 0x2E7A, 0x0C01);
  auto file_a = std::make_shared<SharedBoxFile>(path, locks.create("box").lock, a.box);
  auto file_b = std::make_shared<SharedBoxFile>(path, locks.create("box").lock, b.box);
  ASSERT_TRUE(file_a->attach(true));
  ASSERT_TRUE(file_b->attach(false));

  BoxState s = a.box->state();
  s.mic_volume = 13;
  {
    SharedBoxFile::Transaction t(*file_a);  // as a transfer to box a would
    a.box->set_state(s);
  }
  {
    SharedBoxFile::Transaction t(*file_b);
    EXPECT_EQ(b.box->state().mic_volume, 13);
  }
  // A damaged file does not break the box; it is rewritten on the next change.
  std::ofstream(path) << "{not json";
  {
    SharedBoxFile::Transaction t(*file_b);
    EXPECT_EQ(b.box->state().mic_volume, 13);
    s.mic_volume = 2;
    b.box->set_state(s);
  }
  BoxState reread;
  ASSERT_TRUE(box_state_from_json(Json::parse(std::ifstream(path)), reread));
  EXPECT_EQ(reread.mic_volume, 2);
  // Damaged again, it is rewritten by the next transfer even when that changes nothing.
  std::ofstream(path) << "{not json";
  { SharedBoxFile::Transaction t(*file_b); }
  ASSERT_TRUE(box_state_from_json(Json::parse(std::ifstream(path)), reread));
  EXPECT_EQ(reread.mic_volume, 2);
  std::filesystem::remove_all(dir);
}

// The box's cable is in the shared file: what one holder sets, another reads; a fresh box
// is plugged in, and a plug state that is not true or false is a damaged file.
TEST(SharedBoxFile, ThePlugStateIsOneForEveryHolder) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("qorvane_shared_plug_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "box.json";
  SimLockService locks(system_clock());
  BoxKit a = make_box(0, 0x2E7A, 0x0C01);
  BoxKit b = make_box(0, 0x2E7A, 0x0C01);
  auto file_a = std::make_shared<SharedBoxFile>(path, locks.create("box").lock, a.box);
  auto file_b = std::make_shared<SharedBoxFile>(path, locks.create("box").lock, b.box);
  ASSERT_TRUE(file_a->attach(true));
  ASSERT_TRUE(file_b->attach(false));
  EXPECT_TRUE(file_b->plugged());

  file_a->set_plugged(false);
  EXPECT_FALSE(file_b->plugged());
  EXPECT_EQ(Json::parse(std::ifstream(path)).at("plugged"), false);
  // A program started later finds it pulled out.
  BoxKit c = make_box(0, 0x2E7A, 0x0C01);
  auto file_c = std::make_shared<SharedBoxFile>(path, locks.create("box").lock, c.box);
  ASSERT_TRUE(file_c->attach(false));
  EXPECT_FALSE(file_c->plugged());
  file_b->set_plugged(true);
  EXPECT_TRUE(file_a->plugged());

  file_a->set_plugged(false);
  Json damaged = Json::parse(std::ifstream(path));
  damaged["plugged"] = 3;
  std::ofstream(path) << damaged.dump();
  EXPECT_FALSE(file_a->plugged());                                   // what the holder knew stays
  EXPECT_EQ(Json::parse(std::ifstream(path)).at("plugged"), false);  // and is written back
  ASSERT_TRUE(file_c->attach(true));
  EXPECT_TRUE(file_a->plugged());
  std::filesystem::remove_all(dir);
}

// Scenario and box files nested far deeper than any real one are refused while they are
// parsed, before a value deep enough to exhaust the stack is built or copied.
// A number too large for a double is no JSON the programs take: refused as a syntax error is.
TEST(ScenarioFile, NumbersBeyondEveryTypeAreRefusedAsInvalid) {
  for (const char* text : {"4.1287287405086E40508624245", R"({"boxes":[{"type":1e999999}]})"}) {
    SCOPED_TRACE(text);
    const auto s = parse_scenario_text(text, 0x2E7A, 0x0C01);
    ASSERT_FALSE(s) << "accepted";
    EXPECT_EQ(s.error().kind, ErrorKind::kInvalidRequest);
    EXPECT_EQ(s.error().context.rfind("the scenario file: not valid JSON: ", 0), 0U)
        << s.error().context;
  }
}

TEST(ScenarioFile, DeepNestingIsRefusedWhileParsing) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  constexpr auto kLimit = static_cast<std::size_t>(kMaxJsonDepth);
  EXPECT_TRUE(parse_bounded_json(nested(kLimit)));
  const auto too_deep = parse_bounded_json(nested(kLimit + 1));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().kind, ErrorKind::kInvalidRequest);
  // Deepest first: a text that is both too deep and broken further on is refused as too deep.
  const auto deep_and_broken = parse_bounded_json(nested(kLimit + 1) + ",}");
  ASSERT_FALSE(deep_and_broken);
  EXPECT_NE(deep_and_broken.error().context.find("nested deeper than 32 levels"), std::string::npos)
      << deep_and_broken.error().context;
  // Up to the limit, what was parsed is whole.
  const auto kept = parse_bounded_json(R"({"a": [[1, {"b": 2}]]})");
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["a"][0][1]["b"], 2);

  const auto dir =
      std::filesystem::temp_directory_path() / ("qorvane_deep_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string deep = R"({"boxes":[{"type":0,"state":{"junk":)" + nested(150000) + "}}]}";
  std::ofstream(dir / "deep.json") << deep;
  const auto loaded = load_scenario_file(dir / "deep.json", 0x2E7A, 0x0C01);
  ASSERT_FALSE(loaded) << "accepted";
  EXPECT_EQ(loaded.error().context,
            "the scenario file: arrays and objects are nested deeper than 32 levels");
  // A box file like it is damaged: the box's own state replaces it.
  std::ofstream(dir / "box.json") << deep;
  SimLockService locks(system_clock());
  BoxKit kit = make_box(0, 0x2E7A, 0x0C01);
  SharedBoxFile file(dir / "box.json", locks.create("box").lock, kit.box);
  const auto attached = file.attach(false);
  EXPECT_TRUE(attached) << attached.error().describe();
  BoxState reread;
  ASSERT_TRUE(box_state_from_json(Json::parse(std::ifstream(dir / "box.json")), reread));
  EXPECT_EQ(reread.mic_volume, kit.box->state().mic_volume);
  std::filesystem::remove_all(dir);
}

TEST(BoxStateJson, RoundTripsEveryField) {
  BoxState s;
  s.hdcp = 0;
  s.aux_fallback = 1;
  s.bridge.chip_id = 0xB7;
  s.bridge.registers[0x0906] = 0x12;
  s.bridge.codec[2] = 0x8808;
  s.bridge.receiver[0x11] = 0x5B;
  s.bridge.controller[0x010E] = 1;
  BoxState back;
  ASSERT_TRUE(box_state_from_json(box_state_to_json(s), back));
  EXPECT_EQ(back, s);
}

}  // namespace
}  // namespace qorvane::sim
