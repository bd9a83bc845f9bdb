#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/video.h"

namespace qorvane::linux_platform {

// Video capture devices from video4linux. The video input category lists the capture nodes
// that libudev knows (metadata-only nodes are left out when the node says so), each with a
// friendly name (the node's card name, else the USB product string), the node (also its
// device path) and, for a node of a USB device, the device's identity, the number of the
// video function's interface and the device's bus position (the kernel's name of the USB
// device, "1-4.2"). The BDA receiver category lists nothing on Linux.
// A bound filter's topology is the units of the device's VideoControl interface, read from
// the USB device's raw descriptors (see uvc_descriptors.h for the node numbering).
class V4l2VideoService final : public VideoService {
 public:
  Result<std::vector<FilterEntry>> list_category(const Guid& category) override;
  // Binds the entry of the last video input listing with the same node; kNoDevice when there
  // is none or its node went away since (the open's errno otherwise).
  Result<std::shared_ptr<CaptureFilter>> bind(const Guid& category,
                                              const FilterEntry& entry) override;

 private:
  struct Listed {
    std::string devnode;
    std::string usb_syspath;  // empty for a node that is not on USB
    std::uint8_t interface_number = 0;
    std::uint8_t configuration = 0;
  };

  std::mutex mutex_;
  std::vector<Listed> listed_;
};

}  // namespace qorvane::linux_platform
