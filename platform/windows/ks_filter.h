#pragma once

#include <memory>

#include "platform/video.h"
#include "platform/windows/com_ptr.h"
#include "platform/windows/ks_interfaces.h"

namespace qorvane::windows_platform {

// The seam's faces of a kernel-streaming capture filter. Each call makes sure its thread is in
// a COM apartment first (ensure_com_apartment).
//
// A control sends each property request through IKsControl::KsProperty: a request addressed
// to a topology node goes as a KSP_NODE (property set, id, flags, node id, reserved 0: 32
// bytes), any other as the bare KSPROPERTY (24 bytes); the data buffer goes as given (none
// when empty). A request whose data carries its own header goes as that one buffer, its
// whole length both the property and the data. The call's HRESULT is the status, unchanged,
// so S_OK stays apart from the other success codes.
std::shared_ptr<PropertyControl> make_ks_control(ComPtr<IKsControl> control);

// A filter object (any interface of it): its topology is IKsTopologyInfo (node count and
// node types; a node whose type cannot be read has the null type), its control the object's
// IKsControl, a node instance IKsTopologyInfo::CreateNodeInstance with IKsControl.
std::shared_ptr<CaptureFilter> make_capture_filter(ComPtr<IUnknown> filter);

}  // namespace qorvane::windows_platform
