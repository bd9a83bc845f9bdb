/*
 * Builds ready-to-plug virtual USB devices around a single simulated chip. Each video factory
 * creates the chip, hands it to one or more units, registers those units with a filter and only
 * then wraps the filter in a capture function and device. That order matters because the node list
 * is copied out of the filter at wrapping time. The HID factory skips the filter and puts its
 * front end directly behind a HID interface. Chip, filter and units are held by shared pointers,
 * so the handles in the returned struct reach the same objects the device uses.
 */
#include "sim/bridge_chip/simulated_bridge.h"

namespace qorvane::sim::bridge_chip {
namespace {

VirtualUsbDevice usb_device(const UsbIdentity& id, const char* name) {
  VirtualUsbDevice d;
  d.vendor_id = id.vendor_id;
  d.product_id = id.product_id;
  d.port = id.port;
  d.name = name;
  return d;
}

VideoBridge video_bridge(std::shared_ptr<BridgeChip> chip, const UsbIdentity& id,
                         std::shared_ptr<ChipFilter> filter, const Guid& category,
                         const char* name) {
  VideoBridge b;
  b.chip = std::move(chip);
  b.filter = std::move(filter);
  // Both pointer parameters are moved from by now, so the code below must go through b.filter.
  b.device = usb_device(id, name);
  VirtualVideoFunction fn = video_function(b.filter);
  fn.category = category;
  b.device.video.push_back(std::move(fn));
  return b;
}

}  // namespace

VirtualVideoFunction video_function(std::shared_ptr<ChipFilter> filter) {
  VirtualVideoFunction fn;
  fn.friendly_name = "Simulated bridge capture";
  fn.node_types = filter->node_types();
  // Units without a topology node, such as VendorPropertyUnit, give the filter nothing to list; a
  // single default Guid then keeps the node list from being empty.
  if (fn.node_types.empty()) {
    fn.node_types.push_back(Guid{});
  }
  // The move comes last because node_types() above still needs the pointer.
  fn.model = std::move(filter);
  return fn;
}

// Only the model of each function is replaced; category and node types stay. If the caller passes
// a copy, the original keeps its own models but shares the chip and filter with the result.
VideoBridge through_uvcvideo(VideoBridge bridge) {
  for (auto& fn : bridge.device.video) {
    fn.model = std::make_shared<UvcDriverView>(bridge.filter);
  }
  return bridge;
}

HidBridge make_hid_bridge(std::uint8_t chip_id, UsbIdentity id) {
  HidBridge b;
  b.chip = std::make_shared<BridgeChip>(chip_id);
  b.front_end = std::make_shared<HidFrontEnd>(b.chip);
  b.device = usb_device(id, "Simulated HID bridge");
  VirtualHidInterface iface;
  iface.attributes = {id.vendor_id, id.product_id, 0x0100};
  iface.description = HidFrontEnd::description();
  // The interface and the returned handle share one front end, so set_extended_i2c() on the handle
  // also affects the device.
  iface.model = b.front_end;
  b.device.hid.push_back(std::move(iface));
  return b;
}

VideoBridge make_vireo_bridge(std::uint8_t chip_id, UsbIdentity id, std::uint32_t node) {
  auto chip = std::make_shared<BridgeChip>(chip_id);
  auto filter = std::make_shared<ChipFilter>();
  auto vireo = std::make_shared<VireoUnit>(chip, node);
  filter->add(vireo);
  auto b = video_bridge(chip, id, filter, video_category::kVideoInput, "Simulated Vireo");
  b.vireo = vireo;
  return b;
}

VideoBridge make_kite_bridge(std::uint8_t chip_id, UsbIdentity id, std::uint32_t node) {
  auto chip = std::make_shared<BridgeChip>(chip_id);
  auto filter = std::make_shared<ChipFilter>();
  auto kite = std::make_shared<KiteUnit>(chip, node);
  // The memory node sits at the fixed node 3, so with the default node of 2 the units occupy 2 and
  // 3; passing 3 would put both on one node.
  auto memory = std::make_shared<KiteMemoryNode>(chip);
  filter->add(kite);
  filter->add(memory);
  auto b = video_bridge(chip, id, filter, video_category::kVideoInput, "Simulated 2595");
  b.kite = kite;
  b.memory = memory;
  return b;
}

VideoBridge make_osprey_bridge(UsbIdentity id, std::uint32_t node) {
  auto chip = std::make_shared<BridgeChip>(0x00);
  auto filter = std::make_shared<ChipFilter>();
  auto osprey = std::make_shared<OspreyUnit>(chip, node);
  filter->add(osprey);
  auto b = video_bridge(chip, id, filter, video_category::kVideoInput, "Simulated Osprey");
  b.osprey = osprey;
  return b;
}

VideoBridge make_vendor_video_bridge(std::uint8_t chip_id, UsbIdentity id) {
  auto chip = std::make_shared<BridgeChip>(chip_id);
  auto filter = std::make_shared<ChipFilter>();
  auto vendor = std::make_shared<VendorPropertyUnit>(chip, VendorPropertyUnit::Kind::kVendorVideo);
  filter->add(vendor);
  auto b = video_bridge(chip, id, filter, video_category::kVideoInput, "Simulated vendor video");
  b.vendor = vendor;
  return b;
}

VideoBridge make_bda_bridge(std::uint8_t chip_id, UsbIdentity id, bool as_video_input) {
  auto chip = std::make_shared<BridgeChip>(chip_id);
  auto filter = std::make_shared<ChipFilter>();
  auto vendor = std::make_shared<VendorPropertyUnit>(chip, VendorPropertyUnit::Kind::kBda);
  filter->add(vendor);
  auto b = video_bridge(chip, id, filter,
                        as_video_input ? video_category::kVideoInput : video_category::kBdaReceiver,
                        "Simulated BDA receiver");
  b.vendor = vendor;
  return b;
}

}  // namespace qorvane::sim::bridge_chip
