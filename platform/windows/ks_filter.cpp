/*
 * Gives access to a kernel-streaming filter's nodes and properties through COM. The capture filter
 * asks its object for the topology or control interface anew on each call. Both the filter's own
 * control and a node instance end up in the same property control class, which turns a request
 * into one KsProperty call. Each method joins a COM apartment before it touches an interface, as
 * calls may come from different threads.
 */
#include "platform/windows/ks_filter.h"

#include <string>

#include "platform/windows/com_apartment.h"
#include "platform/windows/win_util.h"

namespace qorvane::windows_platform {
namespace {

// Callers that put the header inside their data rely on kPropertyHeaderLength, so a differing
// Windows structure must stop the build.
static_assert(sizeof(KSPROPERTY) == kPropertyHeaderLength);

class KsPropertyControl final : public PropertyControl {
 public:
  explicit KsPropertyControl(ComPtr<IKsControl> control) : control_(std::move(control)) {}

  Result<std::uint32_t> property(const PropertyRequest& request,
                                 std::span<std::uint8_t> data) override {
    // Builds the error text only on the failure paths. It refers to request, so it must not
    // outlive this call.
    const auto what = [&request] {
      return "IKsControl::KsProperty(id " + std::to_string(request.id) + ", node " +
             std::to_string(request.node_id) + ")";
    };
    ensure_com_apartment();
    ULONG returned = 0;
    HRESULT hr = S_OK;
    if (request.header_in_data) {
      // The buffer is the property (its own header first) and the data at once.
      if (data.size() < sizeof(KSPROPERTY)) {
        return make_error(ErrorKind::kInvalidRequest,
                          what() + ": the buffer is shorter than its property header");
      }
      const auto length = static_cast<ULONG>(data.size());
      // One buffer serves as both property and data, so the answer can overwrite the header the
      // caller placed there.
      hr = control_->KsProperty(reinterpret_cast<PKSPROPERTY>(data.data()), length, data.data(),
                                length, &returned);
    } else {
      // KSP_NODE begins with a KSPROPERTY, so one record serves both forms. Without
      // kPropertyOnNode the length is 24 and the node id is not sent; with it, all 32 bytes go.
      KSP_NODE node{};
      node.Property.Set = to_win(request.set);
      node.Property.Id = request.id;
      node.Property.Flags = request.flags;
      node.NodeId = request.node_id;
      node.Reserved = 0;
      // A request addressed to a topology node carries the node; others are the bare property.
      const ULONG length =
          (request.flags & kPropertyOnNode) != 0 ? sizeof(KSP_NODE) : sizeof(KSPROPERTY);
      hr = control_->KsProperty(&node.Property, length, data.empty() ? nullptr : data.data(),
                                static_cast<ULONG>(data.size()), &returned);
    }
    // Only S_OK is success: S_FALSE and the other success codes keep their code as errors.
    if (hr != S_OK) {
      return error_from_hresult(hr, what());
    }
    // The byte count reported by the call; the data itself is already in the caller's span.
    return static_cast<std::uint32_t>(returned);
  }

 private:
  const ComPtr<IKsControl> control_;
};

class KsCaptureFilter final : public CaptureFilter {
 public:
  explicit KsCaptureFilter(ComPtr<IUnknown> filter) : filter_(std::move(filter)) {}

  // The position in the result is the node number, so entry 2 describes node 2. A filter without
  // nodes gives an empty list, not an error.
  Result<std::vector<Guid>> topology_node_types() override {
    ensure_com_apartment();
    const auto topology = filter_.query<IKsTopologyInfo>(kIidKsTopologyInfo);
    if (!topology) {
      return error_from_hresult(E_NOINTERFACE, "IKsTopologyInfo");
    }
    DWORD count = 0;
    if (const HRESULT hr = topology->get_NumNodes(&count); FAILED(hr)) {
      return error_from_hresult(hr, "IKsTopologyInfo::get_NumNodes");
    }
    std::vector<Guid> types;
    types.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
      GUID type{};
      // A node whose type cannot be read keeps its place with the null type.
      if (FAILED(topology->get_NodeType(i, &type))) {
        // Cleared again because a failed call may have written part of the value.
        type = GUID{};
      }
      types.push_back(from_win(type));
    }
    return types;
  }

  // A missing IKsControl gives a null pointer rather than an error, so the caller must check it.
  std::shared_ptr<PropertyControl> control() override {
    ensure_com_apartment();
    auto control = filter_.query<IKsControl>(kIidKsControl);
    if (!control) {
      return nullptr;
    }
    return std::make_shared<KsPropertyControl>(std::move(control));
  }

  // The returned control speaks to the created node object, not to the filter. node_id is not
  // checked here; the filter's own status decides.
  Result<std::shared_ptr<PropertyControl>> create_node_instance(std::uint32_t node_id) override {
    ensure_com_apartment();
    const auto topology = filter_.query<IKsTopologyInfo>(kIidKsTopologyInfo);
    if (!topology) {
      return error_from_hresult(E_NOINTERFACE, "IKsTopologyInfo");
    }
    ComPtr<IKsControl> control;
    const HRESULT hr = topology->CreateNodeInstance(node_id, kIidKsControl, control.put_void());
    const std::string what = "IKsTopologyInfo::CreateNodeInstance(" + std::to_string(node_id) + ")";
    if (FAILED(hr)) {
      return error_from_hresult(hr, what);
    }
    // Guards against a success code that comes without an object, which would otherwise be called
    // through a null pointer.
    if (!control) {
      return error_from_hresult(E_NOINTERFACE, what);
    }
    return std::shared_ptr<PropertyControl>(
        std::make_shared<KsPropertyControl>(std::move(control)));
  }

 private:
  const ComPtr<IUnknown> filter_;
};

}  // namespace

// Null in, null out: a KsPropertyControl is never built around a null interface, which its methods
// would use unchecked.
std::shared_ptr<PropertyControl> make_ks_control(ComPtr<IKsControl> control) {
  if (!control) {
    return nullptr;
  }
  return std::make_shared<KsPropertyControl>(std::move(control));
}

// As with make_ks_control, null stays null, since KsCaptureFilter queries its object without
// checking it.
std::shared_ptr<CaptureFilter> make_capture_filter(ComPtr<IUnknown> filter) {
  if (!filter) {
    return nullptr;
  }
  return std::make_shared<KsCaptureFilter>(std::move(filter));
}

}  // namespace qorvane::windows_platform
