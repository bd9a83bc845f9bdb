/*
 * Checks how raw USB hub answers and device interface paths are turned into vendor and product
 * ids, port counts, interface numbers and instances. The layout tests first compare the hand-kept
 * offsets with the platform's structures, then feed bytes copied from those structures to the
 * functions that read them. The path tests run tables of good and malformed paths. Only the
 * presence test goes through the system's real devices, and it expects a machine on which the ids
 * it asks for are not plugged in.
 */
#include <windows.h>
// After windows.h.
#include <usbioctl.h>

#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/windows/device_interface_path.h"
#include "platform/windows/usb_hub_layout.h"
#include "platform/windows/usb_hub_presence.h"

namespace qorvane::windows_platform {
namespace {

// The offsets and sizes the hub queries use, checked against the platform's own packed
// structure declarations.
TEST(UsbHubLayoutTest, MatchesThePlatformStructures) {
  EXPECT_EQ(usb_hub::kIoctlGetNodeInformation, IOCTL_USB_GET_NODE_INFORMATION);
  EXPECT_EQ(usb_hub::kIoctlGetNodeConnectionInformation, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION);
  // The buffer may be larger than the structure but must not be smaller, or an answer would not
  // fit.
  EXPECT_GE(usb_hub::kNodeInformationSize, sizeof(USB_NODE_INFORMATION));
  // The hub descriptor is the first member of the hub information, so the two offsets simply add
  // up: 4 bytes of node type and 2 descriptor bytes put the port count at byte 6.
  EXPECT_EQ(usb_hub::kPortCountOffset, offsetof(USB_NODE_INFORMATION, u.HubInformation) +
                                           offsetof(USB_HUB_DESCRIPTOR, bNumberOfPorts));
  using Conn = USB_NODE_CONNECTION_INFORMATION;
  EXPECT_EQ(usb_hub::kVendorIdOffset,
            offsetof(Conn, DeviceDescriptor) + offsetof(USB_DEVICE_DESCRIPTOR, idVendor));
  EXPECT_EQ(usb_hub::kProductIdOffset,
            offsetof(Conn, DeviceDescriptor) + offsetof(USB_DEVICE_DESCRIPTOR, idProduct));
  EXPECT_EQ(usb_hub::kConnectionStatusOffset, offsetof(Conn, ConnectionStatus));
  // The structures are packed: 4 bytes of index, 18 of device descriptor, 3 single bytes, 2 of
  // address, 4 of pipe count and 4 of status make 35. With ordinary alignment the sum would differ
  // and the offsets above would not hold.
  EXPECT_EQ(sizeof(Conn), 35U);
  EXPECT_EQ(sizeof(USB_PIPE_INFO), 11U);
  // Room for the fixed part and 30 pipe entries: 35 + 30 * 11 = 365 bytes.
  EXPECT_EQ(usb_hub::kConnectionInformationSize, sizeof(Conn) + 30 * sizeof(USB_PIPE_INFO));
}

// A connection answer as the hub driver writes it.
std::array<std::uint8_t, usb_hub::kConnectionInformationSize> answer(ULONG port, USHORT vendor,
                                                                     USHORT product,
                                                                     USB_CONNECTION_STATUS status) {
  USB_NODE_CONNECTION_INFORMATION info{};
  info.ConnectionIndex = port;
  info.DeviceDescriptor.idVendor = vendor;
  info.DeviceDescriptor.idProduct = product;
  info.ConnectionStatus = status;
  // Bytes past the fixed part stay zero, as for a device with no open pipes.
  std::array<std::uint8_t, usb_hub::kConnectionInformationSize> bytes{};
  std::memcpy(bytes.data(), &info, sizeof info);
  return bytes;
}

TEST(UsbHubLayoutTest, ConnectionAnswersMatchOnlyAConnectedDeviceOfThatIdentity) {
  EXPECT_TRUE(usb_hub::shows_device(answer(3, 0x2E7A, 0x0C01, DeviceConnected), 0x2E7A, 0x0C01));
  EXPECT_FALSE(usb_hub::shows_device(answer(3, 0x2E7A, 0x0C02, DeviceConnected), 0x2E7A, 0x0C01));
  // Vendor and product swapped: each id has to match in its own field.
  EXPECT_FALSE(usb_hub::shows_device(answer(3, 0x0C01, 0x2E7A, DeviceConnected), 0x2E7A, 0x0C01));
  // The ids are right in each of these answers, so the status alone must rule the port out.
  for (const auto status : {NoDeviceConnected, DeviceFailedEnumeration, DeviceGeneralFailure,
                            DeviceCausedOvercurrent, DeviceNotEnoughPower}) {
    EXPECT_FALSE(usb_hub::shows_device(answer(3, 0x2E7A, 0x0C01, status), 0x2E7A, 0x0C01));
  }
  // An empty port answers zeros, which must not match a zero identity either.
  EXPECT_FALSE(usb_hub::shows_device(answer(1, 0, 0, NoDeviceConnected), 0, 0));
  const auto full = answer(3, 0x2E7A, 0x0C01, DeviceConnected);
  // The status fills bytes 31 to 34, so 34 bytes cut off its last one; a short answer counts as no
  // match.
  EXPECT_FALSE(usb_hub::shows_device(std::span(full).first(34), 0x2E7A, 0x0C01));
}

TEST(UsbHubLayoutTest, QueriesCarryThePortAndAnswersThePortCount) {
  std::array<std::uint8_t, usb_hub::kConnectionInformationSize> buffer;
  // A non-zero fill shows that the query clears what an earlier answer left in the buffer.
  buffer.fill(0xAB);
  // A port number above 255 shows that more than the lowest byte of the index is written.
  usb_hub::prepare_connection_query(buffer, 0x0107);
  USB_NODE_CONNECTION_INFORMATION info{};
  std::memcpy(&info, buffer.data(), sizeof info);
  EXPECT_EQ(info.ConnectionIndex, 0x0107U);
  for (std::size_t i = 4; i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], 0) << i;
  }

  USB_NODE_INFORMATION node{};
  node.NodeType = UsbHub;
  node.u.HubInformation.HubDescriptor.bNumberOfPorts = 7;
  std::array<std::uint8_t, usb_hub::kNodeInformationSize> bytes{};
  std::memcpy(bytes.data(), &node, sizeof node);
  EXPECT_EQ(usb_hub::port_count(bytes), 7);
  // Six bytes end just before the port count, and a hub whose answer is too short reports no
  // ports.
  EXPECT_EQ(usb_hub::port_count(std::span(bytes).first(6)), 0);
}

// Wine has no USB hubs to ask: nothing is present, and the search ends.
TEST(UsbHubPresenceTest, NoConfiguredBoxIsPresent) {
  UsbHubPresence usb;
  EXPECT_FALSE(usb.present(0x2E7A, 0x0C01));
  EXPECT_FALSE(usb.present(0xEB1A, 0x5125));
  EXPECT_FALSE(usb.present(0, 0));
}

TEST(DeviceInterfacePathTest, IdentityComesFromTheDeviceIdentifier) {
  struct Case {
    const char* path;
    std::optional<UsbIdentity> expected;
  };
  // The ids are hexadecimal in either letter case, and more fields may follow them, as with mi_00.
  // Both need four valid digits: PID_0C is too short and 2E7G has a letter that is no hex digit. A
  // root hub's path carries no ids at all.
  const Case cases[] = {
      {R"(\\?\USB#VID_2E7A&PID_0C01#5&1a2b3c&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed})",
       UsbIdentity{0x2E7A, 0x0C01}},
      {R"(\\?\usb#vid_eb1a&pid_5125&mi_00#6&abc&0&0000#{a5dcbf10-6530-11d2-901f-00c04fb951ed})",
       UsbIdentity{0xEB1A, 0x5125}},
      {R"(\\?\USB#ROOT_HUB30#4&1&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8})", std::nullopt},
      {R"(\\?\USB#VID_2E7A&PID_0C#1#{a5dcbf10-6530-11d2-901f-00c04fb951ed})", std::nullopt},
      {R"(\\?\USB#VID_2E7G&PID_0C01#1#{a5dcbf10-6530-11d2-901f-00c04fb951ed})", std::nullopt},
      // Hex that only the class GUID part holds is not an identity.
      {R"(\\?\USB#X#{vid_1234&pid_5678})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = usb_identity_of_path(c.path);
    // Stopping on a mismatch here keeps the comparisons below from reading an expected identity
    // that is not there.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.path;
    if (got) {
      EXPECT_EQ(got->vendor_id, c.expected->vendor_id) << c.path;
      EXPECT_EQ(got->product_id, c.expected->product_id) << c.path;
    }
  }
}

// A capture entry's interface: identity, interface number and instance, read from its path
// once; a path without any of them gives no interface.
TEST(DeviceInterfacePathTest, InterfaceNumberAndInstanceComeFromThePath) {
  // The number and instance are compared only when an identity is expected; in the other rows they
  // are fillers.
  struct Case {
    const char* path;
    std::optional<UsbIdentity> identity;
    std::uint8_t interface_number;
    const char* instance;
  };
  // The interface number is hexadecimal, so MI_1F is 31, and text after the class GUID, such as
  // \global, is ignored. A malformed number like MI_0G rejects the whole path instead of counting
  // as 0. So do an empty instance, as in ##, and an instance with no class GUID after it.
  const Case cases[] = {
      {R"(\\?\usb#vid_eb1a&pid_5125&mi_02#6&abc&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global)",
       UsbIdentity{0xEB1A, 0x5125}, 2, "6&abc&0&0000"},
      {R"(\\?\USB#VID_2E7A&PID_0C01&MI_1F#7&1f&0&1#{65e8773d-8f56-11d0-a3b9-00a0c9223196})",
       UsbIdentity{0x2E7A, 0x0C01}, 0x1F, "7&1f&0&1"},
      // A device of one interface has no interface number in its path.
      {R"(\\?\USB#VID_2E7A&PID_0C01#5&1a2b3c&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed})",
       UsbIdentity{0x2E7A, 0x0C01}, 0, "5&1a2b3c&0&2"},
      {R"(\\?\USB#VID_2E7A&PID_0C01&MI_0G#5&1#{x})", std::nullopt, 0, ""},
      {R"(\\?\USB#VID_2E7A&PID_0C01##{x})", std::nullopt, 0, ""},
      {R"(\\?\USB#VID_2E7A&PID_0C01#5&1)", std::nullopt, 0, ""},
      {R"(\\?\ROOT#MEDIA#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196})", std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    const auto got = usb_interface_of_path(c.path);
    ASSERT_EQ(got.has_value(), c.identity.has_value()) << c.path;
    if (got) {
      EXPECT_EQ(got->identity.vendor_id, c.identity->vendor_id) << c.path;
      EXPECT_EQ(got->identity.product_id, c.identity->product_id) << c.path;
      EXPECT_EQ(got->interface_number, c.interface_number) << c.path;
      EXPECT_EQ(got->instance, c.instance) << c.path;
    }
  }
}

}  // namespace
}  // namespace qorvane::windows_platform
