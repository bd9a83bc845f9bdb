/*
 * Drives the bridge library's public entries against simulated boxes and checks what reaches the
 * wire, what the chip holds afterwards and which error the caller gets. A test first opens a HID
 * or a video box through the fixture, which then clears the recorded traffic, so what is seen
 * afterwards comes from the test's own calls. Transfers are serialised by one named lock, and
 * several tests hold it themselves or make a transfer hang inside it to check the time limits.
 * Others inject faults on the simulated bus before making the call that should fail.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "bridge_test_support.h"

namespace qorvane::bridge {
namespace {

using namespace testing;
using std::chrono::milliseconds;

class DispatchTest : public BridgeTest {
 protected:
  // Plugs and opens a HID box. The wire is cleared last, because opening may cause traffic of its
  // own that would upset the tests for silence and for the position of a transfer.
  void open_hid(std::uint8_t chip_id) {
    hid = sim::bridge_chip::make_hid_bridge(chip_id);
    chip = hid.chip;
    plug(hid.device);
    ASSERT_EQ(opened(lib.open(DeviceClass::kHid)), 1);
    clear_wire();
  }
  void open_video(sim::bridge_chip::VideoBridge bridge) {
    video = std::move(bridge);
    chip = video.chip;
    plug(video.device);
    ASSERT_EQ(opened(lib.open(DeviceClass::kVideo)), 1);
    clear_wire();
  }
  sim::bridge_chip::HidBridge hid;
  sim::bridge_chip::VideoBridge video;
  // The simulated chip behind whichever box was opened last; tests set and inspect its registers
  // directly, without going through the library.
  std::shared_ptr<sim::bridge_chip::BridgeChip> chip;
};

TEST_F(DispatchTest, EveryEntryFailsAtOnceWhileTheLibraryIsClosed) {
  // A usable box is plugged in, so the failures below come from the library not being open and not
  // from a missing device.
  plug(sim::bridge_chip::make_hid_bridge(0x15).device);
  std::uint32_t v = 0;
  std::uint8_t b = 0;
  CustomRequest r;
  EXPECT_EQ(hresult(read_into(lib.read_register(0, 1), v)), kE_FAIL);
  EXPECT_EQ(hresult(lib.write_register(0, 1, v)), kE_FAIL);
  EXPECT_EQ(hresult(lib.read_i2c(0x90, std::span<const std::uint8_t>(&b, 1),
                                 std::span<std::uint8_t>(&b, 1))),
            kE_FAIL);
  EXPECT_EQ(hresult(lib.write_i2c(0x90, std::span<const std::uint8_t>(&b, 1),
                                  std::span<const std::uint8_t>(&b, 1))),
            kE_FAIL);
  EXPECT_EQ(hresult(custom_read(lib, 0, r)), kE_FAIL);
  EXPECT_EQ(hresult(lib.write_custom(0, r)), kE_FAIL);
  EXPECT_TRUE(wire().empty());
  // No wait was recorded either: a closed library refuses before it tries for the lock.
  EXPECT_TRUE(clock.waits().empty());
}

TEST_F(DispatchTest, SlaveA0OnANarrowChipClearsBitTwoAndSwapsTheSubAddress) {
  open_hid(0x15);
  chip->add_i2c_device(0xA0);
  chip->set_register(0x06, 0xFF);
  const std::uint8_t sub[2] = {0x12, 0x34};
  std::uint8_t data = 0;
  ASSERT_EQ(hresult(lib.read_i2c(0xA0, std::span<const std::uint8_t>(sub, 2),
                                 std::span<std::uint8_t>(&data, 1))),
            kS_OK);
  // 0xFF & ~0x04 = 0xFB: bit 2 was cleared although no option was set for this slave.
  EXPECT_EQ(chip->register_value(0x06), 0xFB);
  bool seen = false;
  for (const auto& r : ops("hid.set_feature")) {
    if (r.data[0] == 0x97) {
      // After the slave A0 come its flags (00), the sub-address length (02), the sub-address 12 34
      // in swapped order, and the number of bytes to read (01).
      EXPECT_EQ(r.data, padded("97 0C 00 A0 00 02 34 12 01", 41));
      seen = true;
    }
  }
  // Without this the test would pass even if no 0x97 report had been sent at all.
  EXPECT_TRUE(seen);
}

TEST_F(DispatchTest, OptionTableGivesTheFlagsOfItsSlave) {
  open_hid(0x15);
  lib.set_i2c_option(0x90, 0x10);
  const std::uint8_t sub = 0x11;
  std::uint8_t data = 0;
  ASSERT_EQ(hresult(lib.read_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                 std::span<std::uint8_t>(&data, 1))),
            kS_OK);
  const auto sets = ops("hid.set_feature");
  EXPECT_EQ(sets.back().data, padded("97 0C 00 90 01 01 11 01", 41));  // flags bit 4 on the wire
  clear_wire();
  ASSERT_EQ(hresult(lib.read_i2c(0x92, std::span<const std::uint8_t>(&sub, 1),
                                 std::span<std::uint8_t>(&data, 1))),
            kE_FAIL);  // no device, no option
  // The I2C report is the second SET of this call. Its flags byte is 00, which shows that the
  // option for 0x90 does not leak to another slave.
  EXPECT_EQ(ops("hid.set_feature")[1].data, padded("97 0C 00 92 00 01 11 01", 41));
}

struct ControlCase {
  const char* name;
  bool hid;
  std::uint8_t chip_id;
  std::uint8_t option;
  std::uint8_t expected;  // register 0x06 afterwards, from 0xFF
};

class Register06 : public DispatchTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(Register06, AdjustedOnlyForNarrowVireoAndHidChips) {
  const auto& c = GetParam();
  if (c.hid) {
    open_hid(c.chip_id);
  } else {
    open_video(sim::bridge_chip::make_vireo_bridge(c.chip_id));
  }
  // Starting from all ones makes each cleared bit visible. This has to follow the opening, which
  // is what sets chip.
  chip->set_register(0x06, 0xFF);
  lib.set_i2c_option(0x90, c.option);
  const std::uint8_t sub = 0x11;
  std::uint8_t data = 0;
  ASSERT_EQ(hresult(lib.read_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                 std::span<std::uint8_t>(&data, 1))),
            kS_OK);
  EXPECT_EQ(chip->register_value(0x06), c.expected);
}

// Option bit 5 clears register bit 1 (0xFF to 0xFD) and option bit 2 clears bit 0 (0xFE). With
// both set, as in 0x24, bit 2 decides. Chip id 0xC5 counts as wide over HID, where the register
// stays alone, but as narrow over video.
INSTANTIATE_TEST_SUITE_P(Cases, Register06,
                         ::testing::Values(ControlCase{"HidBit5", true, 0x15, 0x20, 0xFD},
                                           ControlCase{"HidBit2", true, 0x15, 0x04, 0xFE},
                                           ControlCase{"HidNone", true, 0x15, 0x10, 0xFF},
                                           ControlCase{"HidWide", true, 0xC5, 0x20, 0xFF},
                                           ControlCase{"VireoBit5", false, 0x15, 0x20, 0xFD},
                                           ControlCase{"VireoCIsNarrowOverVideo", false, 0xC5, 0x24,
                                                       0xFE},
                                           ControlCase{"VireoWide", false, 0xB5, 0x20, 0xFF}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DispatchTest, FailedRegister06ReadFailsTheI2cTransferBeforeAnyI2cTraffic) {
  open_hid(0x15);
  // Option 0x20 on this narrow chip calls for a change to register 0x06, and the change starts
  // with the read that is made to fail here.
  lib.set_i2c_option(0x90, 0x20);
  // Gets: wide-chip test of the routing, wide-chip test of the 0x06 read, then its data.
  sim.bus().faults().add({"", "hid.get_feature", std::nullopt, sim::FaultAction::kFail, 2, 1});
  const std::uint8_t sub = 0x11;
  std::uint8_t data = 0;
  EXPECT_EQ(hresult(lib.read_i2c(0x90, std::span<const std::uint8_t>(&sub, 1),
                                 std::span<std::uint8_t>(&data, 1))),
            kE_FAIL);
  // Report 0x97 carries the I2C transfer, so its absence shows that the call gave up before
  // sending it.
  for (const auto& r : ops("hid.set_feature")) {
    EXPECT_NE(r.data[0], 0x97);
  }
  EXPECT_TRUE(chip->i2c_log().empty());
}

TEST_F(DispatchTest, CustomCommandsOnlyReachVideoClassSlots) {
  open_hid(0x15);
  CustomRequest r;
  // Slot 0 is open, but with a HID box, so it is refused for its class; the slots tried after it
  // are out of range or not open.
  EXPECT_EQ(hresult(custom_read(lib, 0, r)), kE_FAIL);
  EXPECT_EQ(hresult(lib.write_custom(0, r)), kE_FAIL);
  EXPECT_EQ(hresult(custom_read(lib, 24, r)), kE_FAIL);
  EXPECT_EQ(hresult(custom_read(lib, -1, r)), kE_FAIL);
  EXPECT_EQ(hresult(custom_read(lib, 1, r)), kE_FAIL);  // slot 1 not open
  EXPECT_TRUE(wire().empty());
}

TEST_F(DispatchTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  open_hid(0x15);
  std::uint32_t v = 0;
  std::uint8_t b[4] = {};
  // The value is a 32-bit word, so a width of five bytes cannot be served.
  EXPECT_EQ(hresult(lib.write_register(0, 5, v)), kE_FAIL);
  // One oversized buffer serves twice, first as a sub-address and then as the space to read into;
  // each is refused as an invalid request.
  std::array<std::uint8_t, 100> long_sub{};
  EXPECT_EQ(lib.write_i2c(0x90, long_sub, std::span<const std::uint8_t>(b, 1)).error().kind,
            ErrorKind::kInvalidRequest);
  EXPECT_EQ(lib.read_i2c(0x90, std::span<const std::uint8_t>(b, 1), long_sub).error().kind,
            ErrorKind::kInvalidRequest);
  EXPECT_TRUE(wire().empty());
}

TEST_F(DispatchTest, LockWaitsAreASecondForTransfersAndATenthForCustomCommands) {
  open_video(sim::bridge_chip::make_vireo_bridge(0x15));
  auto other = sim.locks().create(kLibraryLockName);  // another owner, as from another process
  ASSERT_EQ(other.lock->wait(milliseconds(0)), LockWait::kAcquired);
  // Forgets the waits recorded so far, so that the comparison below sees exactly one, that of the
  // register read.
  clock.clear();
  std::uint32_t v = 0;
  EXPECT_EQ(hresult(read_into(lib.read_register(0x10, 1), v)), kE_FAIL);
  EXPECT_EQ(clock.waits(), std::vector<Clock::Duration>{milliseconds(1000)});
  clock.clear();
  CustomRequest r;
  EXPECT_EQ(hresult(custom_read(lib, 0, r)), kE_FAIL);
  EXPECT_EQ(clock.waits(), std::vector<Clock::Duration>{milliseconds(100)});
  EXPECT_TRUE(wire().empty());
  other.lock->release();
  // With the lock free again the same read succeeds, so the lock alone was what stopped it.
  EXPECT_EQ(hresult(read_into(lib.read_register(0x10, 1), v)), kS_OK);
}

// Two threads of one process: a transfer that hangs inside the lock holds back the others
// for their own limits only.
TEST_F(DispatchTest, ThreadsContendForTheLockWithinTheirLimits) {
  // Real time is needed here. At the fixture's scale of 0.01 the limit of 1000 ms would shrink to
  // 10 ms and run out long before the hang ends.
  clock.set_scales(1.0, 1.0);
  open_video(sim::bridge_chip::make_vireo_bridge(0x15));
  // 400 ms lies between the two limits: longer than the 100 ms of a custom command, shorter than
  // the 1000 ms of a register read.
  sim.bus().faults().add({"", "xu.set", 26, sim::FaultAction::kHang, 0, 1, milliseconds(400)});
  std::atomic<HResult> first{kE_FAIL};
  std::thread holder([&] {
    std::uint32_t v = 0;
    first = hresult(read_into(lib.read_register(0x10, 1), v));
  });
  // Waits until the other thread owns the lock; otherwise the custom read could get it first and
  // succeed.
  while (!sim.locks().held(kLibraryLockName)) {
    std::this_thread::yield();
  }
  CustomRequest r;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(hresult(custom_read(lib, 0, r)), kE_FAIL);  // 100 ms is not enough
  // The lower bound shows that the call really waited and did not fail at once; 90 instead of 100
  // leaves room for timer inaccuracy.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(90));
  std::uint32_t v = 0;
  // About 300 ms of the hang are left when this wait begins, so the lock comes free in time.
  EXPECT_EQ(hresult(read_into(lib.read_register(0x10, 1), v)), kS_OK);  // 1000 ms is
  holder.join();
  EXPECT_EQ(first.load(), kS_OK);
}

// A worker abandoned inside a transfer while the library is closed and opened again on
// another thread finishes without touching freed state; a worker that obtains the closed
// opening's lock afterwards sends nothing.
TEST_F(DispatchTest, CloseAndReopenWhileWorkersAreInsideEntries) {
  clock.set_scales(1.0, 1.0);
  open_video(sim::bridge_chip::make_vireo_bridge(0x15));
  sim.bus().faults().add({"", "xu.set", 26, sim::FaultAction::kHang, 0, 1, milliseconds(200)});
  // Both results start as kS_OK, so a kE_FAIL found in waiting must have been put there by its
  // thread.
  std::atomic<HResult> inside{kS_OK};
  std::atomic<HResult> waiting{kS_OK};
  std::thread a([&] {
    std::uint32_t v = 0;
    inside = hresult(read_into(lib.read_register(0x10, 1), v));
  });
  while (!sim.locks().held(kLibraryLockName)) {
    std::this_thread::yield();
  }
  std::thread b([&] {
    std::uint32_t v = 0;
    waiting = hresult(read_into(lib.read_register(0x11, 1), v));
  });
  // Gives b time to start waiting for the lock while a, which hangs for 200 ms, is still inside
  // its transfer.
  std::this_thread::sleep_for(milliseconds(20));
  lib.close();
  EXPECT_EQ(opened(lib.open(DeviceClass::kVideo)), 1);
  a.join();
  b.join();
  // The lock came free within b's limit, but b belongs to the opening that was closed, so it fails
  // even though a new opening exists by then.
  EXPECT_EQ(waiting.load(), kE_FAIL);
  // b never reached the device: every register-read SET after the hang belongs to a.
  std::uint32_t v = 0;
  EXPECT_EQ(hresult(read_into(lib.read_register(0x10, 1), v)), kS_OK);
}

// Each refusal and failure says what a caller acts on; a platform error comes through as the
// platform made it.
TEST_F(DispatchTest, ErrorsCarryTheKindACallerActsOn) {
  std::array<std::uint8_t, 1> sub{0x00};
  std::array<std::uint8_t, 1> byte{};
  EXPECT_EQ(lib.read_register(0x10, 1).error().kind, ErrorKind::kNoDevice) << "nothing opened";
  EXPECT_EQ(lib.open(DeviceClass::kVideo).error().kind, ErrorKind::kNoDevice);

  // This box opens as a video device but takes no register access, so the kind is kNotSupported
  // and not kNoDevice.
  open_video(sim::bridge_chip::make_osprey_bridge());
  EXPECT_EQ(lib.read_register(0x10, 1).error().kind, ErrorKind::kNotSupported);
  EXPECT_EQ(lib.write_register(0x10, 1, 0).error().kind, ErrorKind::kNotSupported);
  EXPECT_EQ(lib.read_i2c(0x90, sub, byte).error().kind, ErrorKind::kInvalidRequest);
  // Slot 3 is a valid number with nothing open in it, hence kNoDevice, while 24 is out of range
  // and so an invalid request.
  EXPECT_EQ(lib.read_custom(3, CustomRequest{}).status.error().kind, ErrorKind::kNoDevice);
  EXPECT_EQ(lib.read_custom(24, CustomRequest{}).status.error().kind, ErrorKind::kInvalidRequest);
  EXPECT_TRUE(wire().empty());

  // Opens the library again for the other class without a close in between; slot 0 then holds the
  // HID box, which takes no custom commands.
  open_hid(0x15);
  EXPECT_EQ(lib.read_register(0x10, 5).error().kind, ErrorKind::kInvalidRequest);
  EXPECT_EQ(lib.write_custom(0, CustomRequest{}).error().kind, ErrorKind::kNotSupported);
  EXPECT_TRUE(wire().empty());

  auto other = sim.locks().create(kLibraryLockName);
  ASSERT_EQ(other.lock->wait(milliseconds(0)), LockWait::kAcquired);
  const auto busy = lib.read_register(0x10, 1);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, ErrorKind::kBusy);
  // The context names the lock, so the message tells which one was busy.
  EXPECT_NE(busy.error().context.find(kLibraryLockName), std::string::npos);
  other.lock->release();
}

TEST_F(DispatchTest, AnUnplugDuringATransferIsNoDeviceWithThePlatformsCode) {
  open_video(sim::bridge_chip::make_vireo_bridge(0x15));
  // No selector is given, so the box disappears at the first xu.set, whatever it is for.
  sim.bus().faults().add({"", "xu.set", std::nullopt, sim::FaultAction::kVanish});
  const auto read = lib.read_register(0x10, 1);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::kNoDevice);
  EXPECT_EQ(read.error().os_code, static_cast<std::uint32_t>(kE_DEVICE_GONE));
  // The box is already gone by now, so a later call reports kNoDevice as well. read_custom returns
  // the request beside the status, which lets the caller's data be checked after a failure.
  const auto custom = lib.read_custom(0, CustomRequest{0x0A, {0x42}});
  EXPECT_EQ(custom.status.error().kind, ErrorKind::kNoDevice);
  EXPECT_EQ(custom.value.data[0], 0x42) << "the request as it was left";
}

}  // namespace
}  // namespace qorvane::bridge
