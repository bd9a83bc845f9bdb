#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/guid.h"
#include "platform/linux/hid_report_descriptor.h"
#include "sim/device_models.h"
#include "tests/linux/udev_testbed.h"

namespace qorvane::testing_e2e {

// Device nodes of a testbed answered by the simulated boxes' own models, so a box behaves
// the same behind the real Linux backends as on the simulator's bus.

// A node that can be made to vanish part-way through a session: once `ioctls` ioctls were
// answered, every further one fails with ENODEV, as after an unplug, or with the error the
// kernel gives for another failure (EPIPE for a stall, ETIMEDOUT, ...).
class VanishingNode : public testing_linux::FakeNode {
 public:
  void vanish_after(int ioctls) { fail_after(ioctls, ENODEV); }
  void fail_after(int ioctls, int error) {
    std::lock_guard lock(mutex_);
    vanish_after_ = ioctls;
    vanish_errno_ = error;
  }

 protected:
  bool vanished(int& error) const {
    if (vanish_after_ && ioctl_count_ > *vanish_after_) {
      error = vanish_errno_;
      return true;
    }
    return false;
  }

 private:
  std::optional<int> vanish_after_;
  int vanish_errno_ = ENODEV;
};

// A hidraw node: the report descriptor the kernel would hand out, and the reports of the
// HIDIOC[SG]FEATURE / HIDIOCSOUTPUT / HIDIOCGINPUT ioctls passed to the model as usbhid
// passes them to a box: a report set goes to the box at the length it was given (usbhid
// does not hold it to the descriptor; the box takes it or stalls), a get is answered with
// at most the box's report (the descriptor's length for that id), and the ioctl returns the
// bytes answered, the id byte counted also without ids.
class ModelHidraw final : public VanishingNode {
 public:
  ModelHidraw(std::vector<std::uint8_t> descriptor, std::shared_ptr<sim::HidModel> model)
      : descriptor_(std::move(descriptor)),
        layout_(parse_hid_report_descriptor(descriptor_)),
        model_(std::move(model)) {}
  ~ModelHidraw() override { std::lock_guard lock(mutex_); }

 protected:
  long answer(unsigned long request, UMockdevIoctlData* arg, int& error) override;

 private:
  const std::vector<std::uint8_t> descriptor_;
  const std::optional<HidReportLayout> layout_;
  const std::shared_ptr<sim::HidModel> model_;
};

// One extension unit of a UVC function: the unit id the driver addresses, the topology node
// the model knows it by, its GUID, and the length of each control (nullopt: no such control).
struct ExtensionUnit {
  std::uint8_t unit_id = 0;
  std::uint32_t node = 0;
  Guid set;
  std::function<std::optional<std::uint16_t>(std::uint8_t selector)> length;
  // Told of every SET the model took (for units whose control lengths follow the data).
  std::function<void(std::uint8_t selector, std::span<const std::uint8_t> data)> on_set;
};

// A V4L2 capture node of a UVC function whose UVCIOC_CTRL_QUERY requests become property
// requests on the model's node, as uvcvideo turns them into control transfers.
class ModelUvcNode final : public VanishingNode {
 public:
  ModelUvcNode(std::string card, std::vector<ExtensionUnit> units,
               std::shared_ptr<sim::PropertyModel> model)
      : card_(std::move(card)), units_(std::move(units)), model_(std::move(model)) {}
  ~ModelUvcNode() override { std::lock_guard lock(mutex_); }

 protected:
  long answer(unsigned long request, UMockdevIoctlData* arg, int& error) override;

 private:
  const std::string card_;
  const std::vector<ExtensionUnit> units_;
  const std::shared_ptr<sim::PropertyModel> model_;
  // Each control's length as the driver took it at the control's first query, by unit and
  // selector.
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::uint16_t> fixed_lengths_;
};

}  // namespace qorvane::testing_e2e
