#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/bridge_chip/bridge_chip.h"
#include "sim/bridge_chip/front_ends.h"
#include "sim/bridge_chip/uvc_driver_view.h"
#include "sim/virtual_device.h"

namespace qorvane::sim::bridge_chip {

// Ready-made USB devices carrying one simulated bridge chip behind one front end. Each
// helper returns the chip, its front-end objects (to switch selectors off, stage answers)
// and the VirtualUsbDevice to plug into a VirtualBus.
struct UsbIdentity {
  std::uint16_t vendor_id = 0x2E7A;
  std::uint16_t product_id = 0x0C01;
  std::string port;  // empty: a port of its own per plug
};

// Default node numbers of the units on their capture filter.
inline constexpr std::uint32_t kDefaultVireoNode = 2;
inline constexpr std::uint32_t kDefaultKiteNode = 2;  // the memory node is always 3
inline constexpr std::uint32_t kDefaultOspreyNode = 4;

struct HidBridge {
  std::shared_ptr<BridgeChip> chip;
  std::shared_ptr<HidFrontEnd> front_end;
  VirtualUsbDevice device;
};

struct VideoBridge {
  std::shared_ptr<BridgeChip> chip;
  std::shared_ptr<ChipFilter> filter;
  std::shared_ptr<VireoUnit> vireo;            // set for Vireo devices
  std::shared_ptr<KiteUnit> kite;              // set for 2595 devices
  std::shared_ptr<KiteMemoryNode> memory;      // set for 2595 devices
  std::shared_ptr<OspreyUnit> osprey;          // set for Osprey devices
  std::shared_ptr<VendorPropertyUnit> vendor;  // set for vendor video and BDA devices
  VirtualUsbDevice device;
};

HidBridge make_hid_bridge(std::uint8_t chip_id, UsbIdentity id = {});
VideoBridge make_vireo_bridge(std::uint8_t chip_id, UsbIdentity id = {},
                              std::uint32_t node = kDefaultVireoNode);
VideoBridge make_kite_bridge(std::uint8_t chip_id, UsbIdentity id = {},
                             std::uint32_t node = kDefaultKiteNode);
VideoBridge make_osprey_bridge(UsbIdentity id = {}, std::uint32_t node = kDefaultOspreyNode);
// Capture filter answering the vendor video property set (as a video input) or the BDA set
// (as a BDA receiver component, or a video input when `as_video_input`).
VideoBridge make_vendor_video_bridge(std::uint8_t chip_id, UsbIdentity id = {});
VideoBridge make_bda_bridge(std::uint8_t chip_id, UsbIdentity id = {}, bool as_video_input = false);

// The same bridge as a program on Linux reaches it: its capture function answers through a
// UvcDriverView of its filter (controls held to the length of their first query).
VideoBridge through_uvcvideo(VideoBridge bridge);

// A capture function for any combination of units (for filters with several units).
VirtualVideoFunction video_function(std::shared_ptr<ChipFilter> filter);

}  // namespace qorvane::sim::bridge_chip
