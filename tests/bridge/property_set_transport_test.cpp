// The vendor video and BDA property sets: each request's buffer begins with its own header
// and goes whole as the property, as a driver that checks the property's length needs.
#include <functional>

#include <gtest/gtest.h>

#include "bridge/vendor_property_transport.h"
#include "bridge_test_support.h"

namespace qorvane::bridge {
namespace {

using namespace testing;
using sim::bridge_chip::BridgeChip;

// Sends every request with the bare header as its property and the buffer as its data
// apart, as a caller that kept the two apart would.
class BareHeaderControl final : public PropertyControl {
 public:
  explicit BareHeaderControl(PropertyControl& inner) : inner_(inner) {}
  Result<std::uint32_t> property(const PropertyRequest& request,
                                 std::span<std::uint8_t> data) override {
    PropertyRequest bare = request;
    bare.header_in_data = false;
    return inner_.property(bare, data);
  }

 private:
  PropertyControl& inner_;
};

// One transfer of a transport entry; the value is what it read, or what the chip holds
// after a write.
struct PropertySetCase {
  const char* name;
  bool bda;
  std::function<Result<std::uint32_t>(PropertyControl&, const BridgeChip&)> run;
  std::uint32_t expected;
};

void PrintTo(const PropertySetCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uint16_t kI2cSlave = 0x90;
constexpr std::uint8_t kI2cRegister = 0x12;

I2cRequest i2c_request(std::uint8_t data_length, std::uint8_t value = 0) {
  I2cRequest r;
  r.slave = kI2cSlave;
  r.sub_address[0] = kI2cRegister;
  r.sub_length = 1;
  r.data[0] = value;
  r.data_length = data_length;
  return r;
}

Result<std::uint32_t> i2c_read(Result<void> (*entry)(PropertyControl&, I2cRequest&),
                               PropertyControl& c) {
  I2cRequest r = i2c_request(1);
  if (auto read = entry(c, r); !read) {
    return read.error();
  }
  return r.data[0];
}

// What `now` reads from the chip once `written` went through.
template <typename Now>
Result<std::uint32_t> after_write(const Result<void>& written, Now now) {
  if (!written) {
    return written.error();
  }
  return now();
}

const PropertySetCase kCases[] = {
    {"VendorRegisterRead", false,
     [](PropertyControl& c, const BridgeChip&) { return vendor_read_register(c, 0x40, 1); }, 0x5A},
    {"VendorRegisterWrite", false,
     [](PropertyControl& c, const BridgeChip& chip) {
       return after_write(vendor_write_register(c, {0x41, 1, 0xAB}),
                          [&] { return chip.register_value(0x41); });
     },
     0xAB},
    {"VendorI2cRead", false,
     [](PropertyControl& c, const BridgeChip&) { return i2c_read(vendor_read_i2c, c); }, 0x66},
    {"VendorI2cWrite", false,
     [](PropertyControl& c, const BridgeChip& chip) {
       return after_write(vendor_write_i2c(c, i2c_request(1, 0x67)),
                          [&] { return chip.i2c_register(kI2cSlave, kI2cRegister); });
     },
     0x67},
    {"BdaRegisterRead", true,
     [](PropertyControl& c, const BridgeChip&) { return bda_read_register(c, 0x40, 1); }, 0x5A},
    {"BdaRegisterWrite", true,
     [](PropertyControl& c, const BridgeChip& chip) {
       return after_write(bda_write_register(c, {0x41, 1, 0xAB}),
                          [&] { return chip.register_value(0x41); });
     },
     0xAB},
    {"BdaI2cRead", true,
     [](PropertyControl& c, const BridgeChip&) { return i2c_read(bda_read_i2c, c); }, 0x66},
    {"BdaI2cWrite", true,
     [](PropertyControl& c, const BridgeChip& chip) {
       return after_write(bda_write_i2c(c, i2c_request(1, 0x67)),
                          [&] { return chip.i2c_register(kI2cSlave, kI2cRegister); });
     },
     0x67},
};

class PropertySetTransportTest : public BridgeTest,
                                 public ::testing::WithParamInterface<PropertySetCase> {
 protected:
  void SetUp() override {
    box = GetParam().bda ? sim::bridge_chip::make_bda_bridge(0x15, {}, true)
                         : sim::bridge_chip::make_vendor_video_bridge(0x15);
    box.chip->set_register(0x40, 0x5A);
    box.chip->set_i2c_register(kI2cSlave, kI2cRegister, 0x66);
    plug(box.device);
    const auto entries = sim.platform().video.list_category(video_category::kVideoInput);
    ASSERT_TRUE(entries && !entries->empty());
    auto filter = sim.platform().video.bind(video_category::kVideoInput, entries->front());
    ASSERT_TRUE(filter) << filter.error().describe();
    control = (*filter)->control();
    ASSERT_NE(control, nullptr);
  }

  sim::bridge_chip::VideoBridge box;
  std::shared_ptr<PropertyControl> control;
};

TEST_P(PropertySetTransportTest, EachRequestIsOneBufferThatBeginsWithItsHeader) {
  const auto result = GetParam().run(*control, *box.chip);
  ASSERT_TRUE(result) << result.error().describe();
  EXPECT_EQ(*result, GetParam().expected);
  const auto records = wire();
  ASSERT_FALSE(records.empty());
  for (const auto& r : records) {
    EXPECT_EQ(r.op, "ks.property");
    EXPECT_TRUE(r.ok);
    ASSERT_GE(r.data.size(), vendor_prop::kShortLength);
    EXPECT_EQ(Guid::from_bytes(r.data.data()), r.set);
    EXPECT_EQ(r.data[16] | r.data[17] << 8U, static_cast<int>(r.sel.value_or(0)));
  }
}

// With the bare header as the property the box refuses every request, and nothing is read
// or written.
TEST_P(PropertySetTransportTest, ABareHeaderPropertyIsRefused) {
  BareHeaderControl bare(*control);
  const auto result = GetParam().run(bare, *box.chip);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::kInvalidRequest) << result.error().describe();
  EXPECT_EQ(result.error().os_code, static_cast<std::uint32_t>(kE_INVALIDARG));
  EXPECT_EQ(box.chip->register_value(0x41), 0x00);
  EXPECT_EQ(box.chip->i2c_register(kI2cSlave, kI2cRegister), 0x66);
}

INSTANTIATE_TEST_SUITE_P(Entries, PropertySetTransportTest, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A buffer that should carry its header but is shorter than one is refused before anything
// reaches the box.
TEST_F(BridgeTest, AHeaderCarryingRequestShorterThanItsHeaderIsNotSent) {
  auto box = sim::bridge_chip::make_vendor_video_bridge(0x15);
  plug(box.device);
  const auto entries = sim.platform().video.list_category(video_category::kVideoInput);
  ASSERT_TRUE(entries && !entries->empty());
  auto filter = sim.platform().video.bind(video_category::kVideoInput, entries->front());
  ASSERT_TRUE(filter);
  PropertyRequest request{kVendorVideoSet, vendor_prop::kRegValue, vendor_prop::kGet, 0};
  request.header_in_data = true;
  std::vector<std::uint8_t> data(kPropertyHeaderLength - 1);
  const auto result = (*filter)->control()->property(request, data);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::kInvalidRequest);
  EXPECT_TRUE(wire().empty());
}

}  // namespace
}  // namespace qorvane::bridge
