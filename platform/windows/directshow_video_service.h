#pragma once

#include <vector>

#include "platform/video.h"

namespace qorvane::windows_platform {

// Video capture devices through the DirectShow system device enumerator: a category's
// monikers in enumeration order, each with "FriendlyName" and "DevicePath" from its property
// bag, and the USB identity, interface number and instance read from that path. A bound filter
// answers its topology through IKsTopologyInfo (node count and node types), its control interface
// is the filter's IKsControl, a node instance comes from CreateNodeInstance, and a property request
// is IKsControl::KsProperty with a KSP_NODE (topology requests) or a plain KSPROPERTY; its HRESULT
// is the status, unchanged.
//
// Every call makes sure its thread is in a COM apartment (ensure_com_apartment), so the core
// calls from any thread it likes. The filter objects are used from the threads the core
// chooses, as kernel-streaming proxies allow.
class DirectShowVideoService final : public VideoService {
 public:
  Result<std::vector<FilterEntry>> list_category(const Guid& category) override;
  // Binds the moniker of the category that has the entry's path and name; kNoDevice when the
  // entry is gone, the binding's own error when it cannot be bound.
  Result<std::shared_ptr<CaptureFilter>> bind(const Guid& category,
                                              const FilterEntry& entry) override;
};

}  // namespace qorvane::windows_platform
