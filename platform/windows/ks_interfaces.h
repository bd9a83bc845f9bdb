#pragma once

// The kernel-streaming interfaces of a capture filter. The compiler's headers declare
// IKsControl and the property records but not the filter's topology interface, declared
// here from its documented definition.

#include <dshow.h>
// dshow.h first: ks.h relies on its types, and declares some of them again otherwise.
#include <ks.h>
// devicetopology.h declares IKsControl on top of ks.h.
#include <devicetopology.h>

namespace qorvane::windows_platform {

// {720D4AC0-7533-11D0-A5D6-28DB04C10000}
inline constexpr IID kIidKsTopologyInfo = {
    0x720D4AC0, 0x7533, 0x11D0, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
// {28F54685-06FD-11D2-B27A-00A0C9223196}
inline constexpr IID kIidKsControl = {
    0x28F54685, 0x06FD, 0x11D2, {0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// COM interfaces are released, never deleted: they have no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The topology of a kernel-streaming filter: its categories, node connections and nodes.
// The methods stand in the interface's order.
struct IKsTopologyInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_NumCategories(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Category(DWORD index, GUID* category) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NumConnections(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ConnectionInfo(DWORD index,
                                                       KSTOPOLOGY_CONNECTION* connection) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NodeName(DWORD node, WCHAR* name, DWORD buffer_chars,
                                                 DWORD* name_chars) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NumNodes(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NodeType(DWORD node, GUID* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD node, REFIID iid, void** object) = 0;
};

#pragma GCC diagnostic pop

}  // namespace qorvane::windows_platform
