#include <functional>
#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "bridge_test_support.h"

namespace qorvane::bridge {
namespace {

using namespace testing;

// What the operation does after its failed transfer.
enum class Later : std::uint8_t {
  kSkipped,  // sends nothing more
  kRun,      // goes on (a fallback form, the other half of a pair) and the device answers
};

// One operation of one wire form whose first exchange transfer (`op` with selector, report
// id or property id `code`) is made to fail.
struct SeamCase {
  const char* name;
  DeviceClass cls;
  std::function<sim::VirtualUsbDevice()> device;
  const char* op;
  std::uint32_t code;
  int skip;  // matching transfers let through first (those of a test before the exchange)
  Later later;
  std::function<Result<void>(BridgeLibrary&)> run;
};

struct FaultCase {
  const char* name;
  sim::FaultAction action;
  ErrorKind kind;
  const char* context_end;  // how the simulated seam ends its error's context
};

void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

Result<void> custom_read_0a(BridgeLibrary& lib) {
  CustomRequest r;
  r.command = 0x0A;
  r.data[0] = 0xA0;
  r.data[1] = 0x01;
  return lib.read_custom(0, r).status;
}

const SeamCase kSeamCases[] = {
    // The chip test before the exchange only picks the address form; the write command is
    // the exchange's first transfer.
    {"HidRegisterWrite", DeviceClass::kHid,
     [] { return sim::bridge_chip::make_hid_bridge(0x15).device; }, "hid.set_feature", 0x87, 1,
     Later::kSkipped, [](BridgeLibrary& lib) { return lib.write_register(0x05, 1, 0x3C); }},
    {"VireoCustomRead", DeviceClass::kVideo,
     [] { return sim::bridge_chip::make_vireo_bridge(0x15).device; }, "xu.set", 29, 0,
     Later::kSkipped, custom_read_0a},
    {"KiteRegisterWrite", DeviceClass::kVideo,
     [] { return sim::bridge_chip::make_kite_bridge(0x15).device; }, "xu.set", 2, 0,
     Later::kSkipped, [](BridgeLibrary& lib) { return lib.write_register(0x0140, 2, 0xBEEF); }},
    {"KiteMemoryWrite", DeviceClass::kVideo,
     [] { return sim::bridge_chip::make_kite_bridge(0x15).device; }, "xu.set", 1, 0,
     Later::kSkipped,
     [](BridgeLibrary& lib) {
       CustomRequest r;
       r.command = 0xEE;
       r.data[2] = 1;
       return lib.write_custom(0, r);
     }},
    // The data control is read even after the command failed, and answers.
    {"OspreyCustomRead", DeviceClass::kVideo,
     [] { return sim::bridge_chip::make_osprey_bridge().device; }, "xu.set", 1, 0, Later::kRun,
     custom_read_0a},
    {"VendorRegisterRead", DeviceClass::kVendorVideo,
     [] { return sim::bridge_chip::make_vendor_video_bridge(0x15).device; }, "ks.property", 0x1005,
     0, Later::kSkipped,
     [](BridgeLibrary& lib) {
       std::uint32_t value = 0;
       return read_into(lib.read_register(0x10, 1), value);
     }},
};

const FaultCase kFaultCases[] = {
    {"Refused", sim::FaultAction::kFail, ErrorKind::kDeviceRefused, ": refused"},
    {"Unplugged", sim::FaultAction::kVanish, ErrorKind::kNoDevice, ": device unplugged"},
};

class SeamErrorTest : public BridgeTest,
                      public ::testing::WithParamInterface<std::tuple<SeamCase, FaultCase>> {};

TEST_P(SeamErrorTest, FirstFailingTransferDecidesTheCallersError) {
  const auto& [seam, fault] = GetParam();
  plug(seam.device());
  ASSERT_TRUE(lib.open(seam.cls).ok());
  clear_wire();
  sim.bus().faults().add({"", seam.op, seam.code, fault.action, seam.skip, 1});

  const Result<void> result = seam.run(lib);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, fault.kind) << result.error().describe();
  const auto records = wire();
  std::size_t failed_at = records.size();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i].ok) {
      failed_at = i;
      break;
    }
  }
  ASSERT_LT(failed_at, records.size());
  const WireRecord& first_failed = records[failed_at];
  EXPECT_EQ(first_failed.op, seam.op);
  // The caller's error is the seam's own, unchanged, for that transfer.
  EXPECT_EQ(result.error().context,
            (fault.action == sim::FaultAction::kVanish ? "" : std::string(seam.op) + " on ") +
                first_failed.device + fault.context_end);
  if (fault.action == sim::FaultAction::kFail) {
    // The transfers after the failed one were skipped, or all went through.
    if (seam.later == Later::kSkipped) {
      EXPECT_EQ(records.size(), failed_at + 1);
    } else {
      EXPECT_GT(records.size(), failed_at + 1);
    }
    for (std::size_t i = failed_at + 1; i < records.size(); ++i) {
      EXPECT_TRUE(records[i].ok) << i << ": " << describe(records[i]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, SeamErrorTest,
                         ::testing::Combine(::testing::ValuesIn(kSeamCases),
                                            ::testing::ValuesIn(kFaultCases)),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) +
                                  std::get<1>(param_info.param).name;
                         });

}  // namespace
}  // namespace qorvane::bridge
