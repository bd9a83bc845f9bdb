#include "platform/windows/hid_class_service.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

namespace qorvane::windows_platform {
namespace {

// Wine lists a virtual mouse and keyboard as HID interfaces. Where they are missing (a real
// Windows machine, another Wine) the checks that need them are skipped; the checks that hold
// for any interface run on whatever is there.
constexpr std::uint16_t kWineVendor = 0x845E;
constexpr std::uint16_t kWineMouse = 0x0001;
constexpr std::uint16_t kWineKeyboard = 0x0002;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

class HidClassServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto paths = hid_.enumerate();
    ASSERT_TRUE(paths.ok()) << "the HID interface list itself failed";
    paths_ = *paths;
  }

  // The first interface with this identity, opened for queries.
  std::unique_ptr<HidDevice> open_identity(std::uint16_t vendor, std::uint16_t product) {
    for (const auto& p : paths_) {
      auto dev = hid_.open(p, HidAccess::kQuery);
      if (!dev) {
        continue;
      }
      const auto a = (*dev)->attributes();
      if (a && a->vendor_id == vendor && a->product_id == product) {
        return std::move(*dev);
      }
    }
    return nullptr;
  }

  HidClassService hid_;
  std::vector<std::string> paths_;
};

// Every listed interface is a HID interface path, opens both ways, and describes itself
// consistently: the tables hold as many caps as the summary announces, and data indices
// follow the usages.
TEST_F(HidClassServiceTest, ListedInterfacesOpenAndDescribeThemselvesConsistently) {
  EXPECT_EQ(hid_.enumerate().value(), paths_) << "the list is stable between two enumerations";
  for (const auto& path : paths_) {
    SCOPED_TRACE(path);
    EXPECT_EQ(lower(path).rfind("\\\\?\\hid#", 0), 0U);
    EXPECT_NE(lower(path).find("{4d1e55b2-f16f-11cf-88cb-001111000030}"), std::string::npos)
        << "the HID interface class";
    for (const auto access : {HidAccess::kQuery, HidAccess::kReadWrite}) {
      auto opened = hid_.open(path, access);
      if (!opened) {
        continue;  // an interface the system keeps to itself
      }
      const auto& dev = *opened;
      EXPECT_EQ(dev->path(), path);
      ASSERT_TRUE(dev->attributes().ok());
      const auto d = dev->description();
      ASSERT_TRUE(d.ok());
      for (const auto type :
           {HidReportType::kInput, HidReportType::kOutput, HidReportType::kFeature}) {
        const auto& buttons = d->button_caps(type);
        const auto& values = d->value_caps(type);
        const auto& c = d->caps;
        const std::uint16_t nb = type == HidReportType::kInput    ? c.number_input_button_caps
                                 : type == HidReportType::kOutput ? c.number_output_button_caps
                                                                  : c.number_feature_button_caps;
        const std::uint16_t nv = type == HidReportType::kInput    ? c.number_input_value_caps
                                 : type == HidReportType::kOutput ? c.number_output_value_caps
                                                                  : c.number_feature_value_caps;
        EXPECT_EQ(buttons.size(), nb);
        EXPECT_EQ(values.size(), nv);
        for (const auto* table : {&buttons, &values}) {
          for (const auto& cap : *table) {
            EXPECT_LE(cap.usage_min, cap.usage_max);
            EXPECT_EQ(cap.data_index_max - cap.data_index_min, cap.usage_max - cap.usage_min);
          }
        }
      }
    }
  }
}

TEST_F(HidClassServiceTest, VirtualMouseIsDescribedByThePlatformParser) {
  auto mouse = open_identity(kWineVendor, kWineMouse);
  if (!mouse) {
    GTEST_SKIP() << "no virtual mouse here";
  }
  const auto d = mouse->description();
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->caps.usage_page, 0x01);  // generic desktop
  EXPECT_EQ(d->caps.usage, 0x02);       // mouse
  EXPECT_GE(d->caps.input_report_byte_length, 2);
  EXPECT_EQ(d->caps.output_report_byte_length, 0);
  EXPECT_EQ(d->caps.feature_report_byte_length, 0);
  ASSERT_FALSE(d->input_button_caps.empty());
  const auto& buttons = d->input_button_caps[0];
  EXPECT_EQ(buttons.usage_page, 0x09);  // buttons
  EXPECT_TRUE(buttons.is_range);
  EXPECT_EQ(buttons.usage_min, 1);
  EXPECT_GE(buttons.usage_max, 3);
  EXPECT_EQ(buttons.bit_size, 1);
}

// The class driver refuses a buffer shorter than the report; the service hands it one of
// the report's length and gives back what fits.
TEST_F(HidClassServiceTest, ShortReportBuffersArePaddedToTheReportLength) {
  auto keyboard = open_identity(kWineVendor, kWineKeyboard);
  if (!keyboard) {
    GTEST_SKIP() << "no virtual keyboard here";
  }
  const auto d = keyboard->description();
  ASSERT_TRUE(d.ok());
  ASSERT_GT(d->caps.input_report_byte_length, 2);

  const std::wstring wide(keyboard->path().begin(), keyboard->path().end());
  HANDLE raw = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  std::array<std::uint8_t, 2> direct{};
  const bool driver_takes_short = HidD_GetInputReport(raw, direct.data(), direct.size()) != FALSE;
  CloseHandle(raw);
  EXPECT_FALSE(driver_takes_short) << "the premise: a short buffer is refused";

  // Report 0 (the keyboard has no report ids); byte 1 must come back from the device.
  std::array<std::uint8_t, 2> report{0x00, 0xEE};
  EXPECT_TRUE(keyboard->get_input(report));
  EXPECT_NE(report[1], 0xEE) << "the answer is copied back as far as the buffer reaches";
  std::vector<std::uint8_t> whole(d->caps.input_report_byte_length + 4u, 0);
  EXPECT_TRUE(keyboard->get_input(whole)) << "a longer buffer is passed as it is";
}

TEST_F(HidClassServiceTest, ReportsTheInterfaceDoesNotHaveFail) {
  auto mouse = open_identity(kWineVendor, kWineMouse);
  if (!mouse) {
    GTEST_SKIP() << "no virtual mouse here";
  }
  std::array<std::uint8_t, 8> report{};
  EXPECT_FALSE(mouse->set_feature(report));
  EXPECT_FALSE(mouse->get_feature(report));
  EXPECT_FALSE(mouse->set_output(report));
  EXPECT_FALSE(mouse->set_output(std::span<const std::uint8_t>{}));
}

TEST_F(HidClassServiceTest, PathsThatNameNoInterfaceDoNotOpen) {
  EXPECT_FALSE(hid_.open("", HidAccess::kQuery));
  const auto missing =
      hid_.open("\\\\?\\hid#vid_0000&pid_0000#none#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                HidAccess::kQuery);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::kNoDevice) << missing.error().describe();
  EXPECT_NE(missing.error().os_code, 0);
  EXPECT_FALSE(hid_.open("/dev/hidraw0", HidAccess::kReadWrite));
}

}  // namespace
}  // namespace qorvane::windows_platform
