#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/device_events.h"
#include "platform/hid.h"
#include "platform/usb.h"
#include "platform/video.h"
#include "platform/wire_log.h"
#include "sim/faults.h"
#include "sim/virtual_device.h"

namespace qorvane::sim {

// A simulated USB bus: devices are plugged in and pulled out, arrival and removal
// notifications follow, and the platform's USB presence, HID and video capture services
// see exactly the devices plugged in now. Every transfer passes the fault plan and is
// recorded in the wire log. Thread-safe; notifications run on the plugging thread.
class VirtualBus final : public UsbPresence,
                         public HidService,
                         public VideoService,
                         public DeviceNotifier {
 public:
  using DeviceId = std::uint32_t;

  VirtualBus(Clock& clock, WireLog& wire);
  ~VirtualBus() override;

  DeviceId plug(VirtualUsbDevice device);
  // Pulls a device out; false when it is not plugged in.
  bool unplug(DeviceId id);
  bool plugged(DeviceId id) const;
  std::vector<DeviceId> devices() const;

  FaultPlan& faults() { return faults_; }
  WireLog& wire() { return wire_; }
  // Every capture listing fails with `error` from now on, as when the system cannot
  // enumerate its devices; nullopt lists again.
  void fail_listings(std::optional<Error> error);

  // UsbPresence
  bool present(std::uint16_t vendor_id, std::uint16_t product_id) override;
  // In plug order; the bus position is the device's port, its nodes the paths of its HID
  // interfaces and "sim:video#<identity>#<port>" for each video function.
  std::vector<UsbDeviceInfo> devices(std::uint16_t vendor_id, std::uint16_t product_id) override;
  // HidService
  Result<std::vector<std::string>> enumerate() override;
  Result<std::unique_ptr<HidDevice>> open(const std::string& path, HidAccess access) override;
  std::optional<HidAttributes> identity(const std::string& path) override;
  // VideoService
  Result<std::vector<FilterEntry>> list_category(const Guid& category) override;
  Result<std::shared_ptr<CaptureFilter>> bind(const Guid& category,
                                              const FilterEntry& entry) override;
  // DeviceNotifier
  std::unique_ptr<Subscription> subscribe(Handler handler) override;

  // Runs one transfer of a plugged device through the fault plan; `work` does the transfer.
  // A device that is (or becomes) unplugged gives kNoDevice, a failure fault
  // kDeviceRefused; a hang only delays the transfer, the caller's wait decides. Used by the
  // device handles the bus hands out.
  struct Plugged;
  Result<void> transfer(const std::shared_ptr<Plugged>& device, const TransferInfo& info,
                        const std::function<Result<void>()>& work);

 private:
  class SimHid;
  class SimFilter;
  class SimControl;
  class SimSubscription;

  std::vector<std::shared_ptr<Plugged>> snapshot() const;
  void notify(const DeviceEvent& event);
  void unsubscribe(std::uint64_t token);

  Clock& clock_;
  WireLog& wire_;
  FaultPlan faults_;
  mutable std::mutex mutex_;
  DeviceId next_id_ = 1;
  std::map<DeviceId, std::shared_ptr<Plugged>> devices_;
  std::optional<Error> listing_error_;

  struct HandlerSlot;
  std::mutex handlers_mutex_;
  std::uint64_t next_token_ = 1;
  std::map<std::uint64_t, std::shared_ptr<HandlerSlot>> handlers_;
};

}  // namespace qorvane::sim
