/*
 * Builds a simulated box for a device type and wraps it in the USB device that exposes it. The box
 * object serves twice, as the model behind the video function or HID interface and as the state
 * handle in the kit, so an edit through the handle shows in later transfers. The caller gets
 * devices to plug; nothing is plugged here.
 */
#include "sim/boxes/boxes.h"

#include <stdexcept>

#include "sim/boxes/audio_unit_box.h"
#include "sim/boxes/bridge_box.h"

namespace qorvane::sim {

BoxKit make_box(int device_type, std::uint16_t vendor_id, std::uint16_t product_id,
                const BoxOptions& options) {
  BoxKit kit;
  VirtualUsbDevice device;
  device.vendor_id = vendor_id;
  device.product_id = product_id;
  device.port = options.port;
  device.serial = options.serial;
  switch (device_type) {
    case 1: {
      auto box = std::make_shared<AudioUnitBox>();
      device.name = "Simulated audio capture box";
      auto fn = box->function();
      fn.model = box;
      device.video.push_back(std::move(fn));
      kit.box = box;
      break;
    }
    case 6: {
      auto box = std::make_shared<HidOnlyBox>(options.hid);
      device.name = "Simulated HID capture box";
      auto iface = box->interface(vendor_id, product_id);
      iface.model = box;
      device.hid.push_back(std::move(iface));
      kit.box = box;
      break;
    }
    case 0:
    case 2:
    case 3:
    case 4:
    case 5: {
      auto box = std::make_shared<BridgeBox>(device_type);
      device.name = "Simulated bridge capture box";
      auto fn = box->function();
      fn.model = box;
      device.video.push_back(std::move(fn));
      kit.box = box;
      // This case returns early because device has been moved into the kit; falling through to the
      // common push_back would add it a second time, moved-from.
      if (device_type == 3 && options.companion) {
        VirtualUsbDevice companion;
        companion.vendor_id = kCompanionVendor;
        companion.product_id = kCompanionProduct;
        companion.name = "Simulated companion device";
        kit.devices.push_back(std::move(device));
        kit.devices.push_back(std::move(companion));
        return kit;
      }
      break;
    }
    default:
      // Type numbers outside 0 to 6 end here, before a box or kit entry exists.
      throw std::invalid_argument("no simulated box of this device type");
  }
  kit.devices.push_back(std::move(device));
  return kit;
}

}  // namespace qorvane::sim
