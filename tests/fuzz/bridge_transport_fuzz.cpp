// Feeds arbitrary device answers (success or failure of each transfer, and the bytes of
// every reply) through every transport of the bridge library, with arbitrary requests.
#include <algorithm>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>

#include "bridge/hid_transport.h"
#include "bridge/kite_transport.h"
#include "bridge/osprey_transport.h"
#include "bridge/transport.h"
#include "bridge/vendor_property_transport.h"
#include "bridge/vireo_transport.h"

namespace {

using namespace qorvane;
using namespace qorvane::bridge;

// Plays a HID device whose replies and verdicts come from the same provider that picks the
// operations, so one input fixes both the calls and their answers. Once the input runs out, reply
// bytes are zero and ConsumeBool gives false, so each further transfer is refused.
class FuzzHid final : public HidDevice {
 public:
  explicit FuzzHid(FuzzedDataProvider& fdp) : fdp_(fdp) {}
  const std::string& path() const override { return path_; }
  Result<HidAttributes> attributes() override { return make_error(ErrorKind::kNotSupported); }
  Result<HidDescription> description() override { return make_error(ErrorKind::kNotSupported); }
  Result<void> set_feature(std::span<const std::uint8_t> /*report*/) override {
    return outcome(fdp_.ConsumeBool());
  }
  Result<void> get_feature(std::span<std::uint8_t> report) override { return answer(report); }
  Result<void> set_output(std::span<const std::uint8_t> /*report*/) override {
    return outcome(false);
  }
  Result<void> get_input(std::span<std::uint8_t> report) override { return answer(report); }

 private:
  static Result<void> outcome(bool taken) {
    if (!taken) {
      return make_error(ErrorKind::kDeviceRefused);
    }
    return ok();
  }
  // Fills the whole report before drawing the verdict, so a refused transfer has changed the
  // caller's buffer too. An 8-byte report takes nine draws: eight for the bytes, one for the
  // verdict.
  Result<void> answer(std::span<std::uint8_t> report) {
    for (auto& b : report) {
      b = fdp_.ConsumeIntegral<std::uint8_t>();
    }
    return outcome(fdp_.ConsumeBool());
  }
  FuzzedDataProvider& fdp_;
  std::string path_ = "fuzz";
};

// Looks only at kPropertyGet in the request and keeps no property values, so a value set earlier
// has no effect on a later get.
class FuzzControl final : public PropertyControl {
 public:
  explicit FuzzControl(FuzzedDataProvider& fdp) : fdp_(fdp) {}
  Result<std::uint32_t> property(const PropertyRequest& request,
                                 std::span<std::uint8_t> data) override {
    std::uint32_t returned = 0;
    if ((request.flags & kPropertyGet) != 0) {
      for (auto& b : data) {
        b = fdp_.ConsumeIntegral<std::uint8_t>();
      }
      // An arbitrary 32-bit count, unrelated to data.size(): a 4-byte buffer may come back with
      // 1000 returned. A caller that uses it as a length has to bound it first.
      returned = fdp_.ConsumeIntegral<std::uint32_t>();
    }
    static constexpr HResult kAnswers[] = {kS_OK, kS_FALSE, kE_FAIL, kE_NOTFOUND};
    const HResult hr = fdp_.PickValueInArray(kAnswers);
    // Only kS_OK passes, so kS_FALSE is turned into an error as well. The data is already filled
    // here, so a failed get leaves arbitrary bytes in the caller's buffer.
    if (hr != kS_OK) {
      return error_from_status(hr);
    }
    return returned;
  }

 private:
  FuzzedDataProvider& fdp_;
};

// Keeps waits from costing real time: now() stands still, sleeps return at once, and wait_for
// evaluates ready() a single time without releasing the lock. A condition that is not yet true
// therefore counts as a timeout immediately.
class NullClock final : public Clock {
 public:
  TimePoint now() override { return {}; }
  void sleep_for(Duration /*d*/) override {}
  bool wait_for(std::unique_lock<std::mutex>& /*lock*/, std::condition_variable& /*cv*/,
                Duration /*d*/, const std::function<bool()>& ready) override {
    return ready();
  }
};

// The length is any value from 0 to 255. The direct calls below get it as drawn, while the
// Transport path tests it with register_length_fits first.
RegisterRequest reg_request(FuzzedDataProvider& fdp) {
  RegisterRequest r;
  r.address = fdp.ConsumeIntegral<std::uint16_t>();
  r.length = fdp.ConsumeIntegral<std::uint8_t>();
  r.value = fdp.ConsumeIntegral<std::uint32_t>();
  return r;
}

I2cRequest i2c_request(FuzzedDataProvider& fdp) {
  I2cRequest r;
  r.flags = fdp.ConsumeIntegral<std::uint16_t>();
  r.slave = fdp.ConsumeIntegral<std::uint16_t>();
  r.sub_length = fdp.ConsumeIntegral<std::uint8_t>();  // may exceed the arrays: must be refused
  r.data_length = fdp.ConsumeIntegral<std::uint8_t>();
  for (auto& b : r.sub_address) {
    b = fdp.ConsumeIntegral<std::uint8_t>();
  }
  return r;
}

CustomRequest custom_request(FuzzedDataProvider& fdp) {
  CustomRequest r;
  r.command = fdp.ConsumeIntegral<std::uint8_t>();
  for (auto& b : r.data) {
    b = fdp.ConsumeIntegral<std::uint8_t>();
  }
  return r;
}

}  // namespace

// Each pass draws a node and an operation, then runs it against fakes that draw their answers from
// the rest of the input. Results are discarded because a refusal is as acceptable as a success;
// only a crash or a sanitizer report is a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  FuzzHid hid(fdp);
  FuzzControl control(fdp);
  NullClock clock;
  // The deleters do nothing because hid and control live on the stack. Both are declared before
  // the shared pointers, so they outlive them and the transports built in the loop.
  const auto hid_ptr = std::shared_ptr<HidDevice>(&hid, [](HidDevice*) {});
  const auto shared_control = std::shared_ptr<PropertyControl>(&control, [](PropertyControl*) {});
  // Ends because every pass takes at least the node byte. A pass that uses up the input still
  // completes, with zeros, false and range minimums for the missing draws.
  while (fdp.remaining_bytes() > 0) {
    const std::uint32_t node = fdp.ConsumeIntegral<std::uint8_t>();
    const XuUnit vireo = vireo_unit(control, node);
    const XuUnit kite = kite_unit(control, node);
    const XuUnit mem = kite_memory_unit(control);
    // Values 0 to 18 call one protocol's functions directly; 19 to 22 reach the default, so four
    // of the 23 go through the Transport interface.
    switch (fdp.ConsumeIntegralInRange(0, 22)) {
      case 0: {
        const auto r = reg_request(fdp);
        (void)hid_read_register(hid, r.address, r.length);
        break;
      }
      case 1:
        (void)hid_write_register(hid, reg_request(fdp));
        break;
      case 2: {
        auto r = i2c_request(fdp);
        (void)hid_read_i2c(hid, r);
        break;
      }
      case 3:
        (void)hid_write_i2c(hid, i2c_request(fdp));
        break;
      case 4: {
        const auto r = reg_request(fdp);
        (void)vireo_read_register(vireo, r.address, r.length);
        break;
      }
      case 5:
        (void)vireo_write_register(vireo, reg_request(fdp));
        break;
      case 6: {
        auto r = i2c_request(fdp);
        (void)vireo_read_i2c(vireo, r);
        break;
      }
      case 7:
        (void)vireo_write_i2c(vireo, i2c_request(fdp));
        break;
      case 8: {
        const auto r = reg_request(fdp);
        (void)kite_read_register(kite, r.address);
        (void)kite_write_register(kite, r);
        break;
      }
      case 9: {
        // The write reuses r after the read, so anything the read stored in it goes into the
        // write.
        auto r = i2c_request(fdp);
        (void)kite_read_i2c(kite, r);
        (void)kite_write_i2c(kite, r);
        break;
      }
      case 10: {
        auto r = custom_request(fdp);
        (void)kite_read_custom(control, node, clock, r);
        break;
      }
      case 11:
        (void)kite_write_custom(control, node, clock, custom_request(fdp));
        break;
      case 12: {
        std::array<std::uint8_t, 40> buf{};
        // From 0 to 40 bytes, so empty spans occur too. The write sends what the read left in buf,
        // or zeros where nothing was stored.
        const auto n = fdp.ConsumeIntegralInRange<std::size_t>(0, buf.size());
        (void)kite_read_memory(mem, fdp.ConsumeIntegral<std::uint16_t>(), std::span(buf).first(n));
        (void)kite_write_memory(mem, clock, fdp.ConsumeIntegral<std::uint16_t>(),
                                std::span(buf).first(n));
        break;
      }
      case 13: {
        auto r = custom_request(fdp);
        (void)osprey_read_custom(osprey_unit(control, node), r);
        (void)osprey_write_custom(osprey_unit(control, node), r);
        break;
      }
      case 14: {
        auto r = custom_request(fdp);
        (void)vireo_read_custom(vireo, r);
        (void)vireo_write_custom(vireo, r);
        break;
      }
      case 15: {
        const auto r = reg_request(fdp);
        (void)vendor_read_register(control, r.address, r.length);
        (void)vendor_write_register(control, r);
        break;
      }
      case 16: {
        auto r = i2c_request(fdp);
        (void)vendor_read_i2c(control, r);
        (void)vendor_write_i2c(control, r);
        break;
      }
      case 17: {
        const auto r = reg_request(fdp);
        (void)bda_read_register(control, r.address, r.length);
        (void)bda_write_register(control, r);
        break;
      }
      case 18: {
        auto r = i2c_request(fdp);
        (void)bda_read_i2c(control, r);
        (void)bda_write_i2c(control, r);
        break;
      }
      default: {
        // Every transport form, with the whole I2C route.
        std::shared_ptr<Transport> t;
        switch (fdp.ConsumeIntegralInRange(0, 5)) {
          case 0:
            t = make_hid_transport(hid_ptr);
            break;
          case 1:
            t = make_vireo_transport(shared_control, node);
            break;
          case 2:
            t = make_kite_transport(shared_control, node);
            break;
          case 3:
            t = make_osprey_transport(shared_control, node);
            break;
          default:
            t = make_property_set_transport(shared_control, fdp.ConsumeBool());
            break;
        }
        auto reg = reg_request(fdp);
        auto i2c = i2c_request(fdp);
        auto custom = custom_request(fdp);
        if (register_length_fits(reg.length) && t->has_registers()) {
          (void)t->read_register(reg.address, reg.length);
          (void)t->write_register(reg);
        }
        (void)route_i2c(*t, i2c, fdp.ConsumeBool() ? Direction::kRead : Direction::kWrite);
        // The fit is asked per direction, and again after the read, because the same request
        // object is used for both calls.
        if (t->fits_custom(custom, false)) {
          (void)t->read_custom(custom, clock);
        }
        if (t->fits_custom(custom, true)) {
          (void)t->write_custom(custom, clock);
        }
        break;
      }
    }
  }
  return 0;
}
