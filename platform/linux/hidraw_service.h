#pragma once

#include "platform/hid.h"

namespace qorvane::linux_platform {

// HID interfaces through hidraw: libudev lists the hidraw nodes (their /dev paths are the
// interface paths), the parent HID and USB devices give the identity, the hidraw ioctls
// move the reports, and the interface's own report descriptor, run through our parser,
// gives the capability tables.
class HidrawService final : public HidService {
 public:
  Result<std::vector<std::string>> enumerate() override;
  // Only paths of present hidraw nodes are opened. kQuery falls back to a read-only or
  // write-only open when the node does not grant both (the report ioctls need neither).
  Result<std::unique_ptr<HidDevice>> open(const std::string& path, HidAccess access) override;
  std::optional<HidAttributes> identity(const std::string& path) override;
};

}  // namespace qorvane::linux_platform
