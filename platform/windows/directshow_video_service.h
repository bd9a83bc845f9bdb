#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/video.h"

namespace qorvane::windows_platform {

// Video capture devices through the DirectShow system device enumerator: a category's
// monikers in enumeration order, each with "FriendlyName" and "DevicePath" from its property
// bag. A bound filter answers its topology through IKsTopologyInfo (node count and node
// types), its control interface is the filter's IKsControl, a node instance comes from
// CreateNodeInstance, and a property request is IKsControl::KsProperty with a KSP_NODE
// (topology requests) or a plain KSPROPERTY; its HRESULT is the status, unchanged.
//
// COM must be initialised on the calling thread (ComApartment). The filter objects are used
// from the threads the core chooses, as kernel-streaming proxies allow.
class DirectShowVideoService final : public VideoService {
 public:
  Result<std::vector<FilterEntry>> list_category(const Guid& category) override;
  // Binds the moniker listed at `index` by the last list_category of the category; the
  // category is enumerated again and the entry found by its path and name, so a device that
  // came or went in between does not shift the binding onto another one. kNoDevice when the
  // entry is gone, the binding's own error when it cannot be bound.
  Result<std::shared_ptr<CaptureFilter>> bind(const Guid& category, std::size_t index) override;

 private:
  std::mutex mutex_;
  std::map<Guid, std::vector<FilterEntry>> listed_;
};

}  // namespace qorvane::windows_platform
