#include "platform/windows/directshow_video_service.h"

#include "platform/windows/com_apartment.h"
#include "platform/windows/com_ptr.h"
#include "platform/windows/device_interface_path.h"
#include "platform/windows/ks_filter.h"
#include "platform/windows/ks_interfaces.h"
#include "platform/windows/win_util.h"

namespace qorvane::windows_platform {
namespace {

// {62BE5D10-60EB-11D0-BD3B-00A0C911CE86}, the system device enumerator.
constexpr CLSID kClsidSystemDeviceEnum = {
    0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {29840822-5B84-11D0-BD3B-00A0C911CE86}
constexpr IID kIidCreateDevEnum = {
    0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {55272A00-42CB-11CE-8135-00AA004BB851}
constexpr IID kIidPropertyBag = {
    0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
// {56A86895-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID kIidBaseFilter = {
    0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// CLSCTX_ALL: in-process, in-process handler, local server, remote server.
constexpr DWORD kClsctxAll = 0x17;

// A string property of a moniker's property bag.
std::optional<std::string> read_text(IPropertyBag& bag, const wchar_t* name) {
  VARIANT value;
  VariantInit(&value);
  std::optional<std::string> text;
  if (SUCCEEDED(bag.Read(name, &value, nullptr)) && value.vt == VT_BSTR &&
      value.bstrVal != nullptr) {
    text = narrow(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
  }
  VariantClear(&value);
  return text;
}

FilterEntry describe(IMoniker& moniker) {
  FilterEntry entry;
  ComPtr<IPropertyBag> bag;
  if (SUCCEEDED(moniker.BindToStorage(nullptr, nullptr, kIidPropertyBag, bag.put_void())) && bag) {
    entry.friendly_name = read_text(*bag.get(), L"FriendlyName");
    entry.device_path = read_text(*bag.get(), L"DevicePath");
  }
  // The interface path carries the USB identity; it is read here, once.
  if (entry.device_path) {
    if (const auto usb = usb_interface_of_path(*entry.device_path)) {
      entry.usb = UsbInterfaceId{usb->identity.vendor_id, usb->identity.product_id,
                                 usb->interface_number, usb->instance};
    }
  }
  return entry;
}

bool same_entry(const FilterEntry& a, const FilterEntry& b) {
  return a.friendly_name == b.friendly_name && a.device_path == b.device_path;
}

// The category's monikers in order; none when the category is empty, the enumerator's
// failure otherwise.
Result<std::vector<ComPtr<IMoniker>>> monikers_of(const Guid& category) {
  std::vector<ComPtr<IMoniker>> out;
  ComPtr<ICreateDevEnum> devices;
  HRESULT hr = CoCreateInstance(kClsidSystemDeviceEnum, nullptr, kClsctxAll, kIidCreateDevEnum,
                                devices.put_void());
  if (FAILED(hr)) {
    return error_from_hresult(hr, "CoCreateInstance(SystemDeviceEnum)");
  }
  const GUID cat = to_win(category);
  ComPtr<IEnumMoniker> monikers;
  hr = devices->CreateClassEnumerator(cat, monikers.put(), 0);
  if (FAILED(hr)) {
    return error_from_hresult(hr, "ICreateDevEnum::CreateClassEnumerator");
  }
  if (hr != S_OK || !monikers) {
    return out;  // S_FALSE: the category has no devices
  }
  for (;;) {
    ComPtr<IMoniker> moniker;
    if (monikers->Next(1, moniker.put(), nullptr) != S_OK || !moniker) {
      break;
    }
    out.push_back(std::move(moniker));
  }
  return out;
}

}  // namespace

Result<std::vector<FilterEntry>> DirectShowVideoService::list_category(const Guid& category) {
  ensure_com_apartment();
  const auto monikers = monikers_of(category);
  if (!monikers) {
    return monikers.error();
  }
  std::vector<FilterEntry> entries;
  for (const auto& m : *monikers) {
    entries.push_back(describe(*m.get()));
  }
  return entries;
}

Result<std::shared_ptr<CaptureFilter>> DirectShowVideoService::bind(const Guid& category,
                                                                    const FilterEntry& entry) {
  ensure_com_apartment();
  auto found = monikers_of(category);
  if (!found) {
    return found.error();
  }
  // The category is enumerated again and the entry found by its path and name, so a device
  // that came or went since the listing does not shift the binding onto another one.
  IMoniker* chosen = nullptr;
  for (const auto& m : *found) {
    if (same_entry(describe(*m.get()), entry)) {
      chosen = m.get();
      break;
    }
  }
  if (chosen == nullptr) {
    return make_error(ErrorKind::kNoDevice, "bind: the listed device is gone");
  }
  ComPtr<IBaseFilter> filter;
  const HRESULT hr = chosen->BindToObject(nullptr, nullptr, kIidBaseFilter, filter.put_void());
  if (FAILED(hr)) {
    return error_from_hresult(hr, "IMoniker::BindToObject");
  }
  auto bound = make_capture_filter(ComPtr<IUnknown>(filter.query<IUnknown>(IID_IUnknown)));
  if (!bound) {
    return error_from_hresult(E_NOINTERFACE, "IMoniker::BindToObject");
  }
  return bound;
}

}  // namespace qorvane::windows_platform
