#pragma once

#include <cstdint>

namespace qorvane {

// Platform status codes as the transfers and library entries pass them around. The values
// match the Windows HRESULTs of the same meaning; the names carry a k prefix so that they
// never collide with the Windows headers' macros.
using HResult = std::int32_t;

inline constexpr HResult kS_OK = 0;
inline constexpr HResult kS_FALSE = 1;
inline constexpr HResult kE_FAIL = static_cast<HResult>(0x80004005U);
inline constexpr HResult kE_NOINTERFACE = static_cast<HResult>(0x80004002U);
inline constexpr HResult kE_UNEXPECTED = static_cast<HResult>(0x8000FFFFU);
inline constexpr HResult kE_INVALIDARG = static_cast<HResult>(0x80070057U);
inline constexpr HResult kE_NOTFOUND = static_cast<HResult>(0x80070490U);
// A device that went away mid-transfer (ERROR_DEVICE_NOT_CONNECTED as an HRESULT).
inline constexpr HResult kE_DEVICE_GONE = static_cast<HResult>(0x8007048FU);

constexpr bool succeeded(HResult hr) { return hr >= 0; }
constexpr bool failed(HResult hr) { return hr < 0; }

}  // namespace qorvane
