#pragma once

namespace qorvane::app {

// Where the simulator's guide (the device types, the scenario file's fields) is for the user
// to read: the installed copy, or on a system without one, its name in the documentation.
#ifdef QORVANE_SIMULATOR_GUIDE
inline constexpr const char* kSimulatorGuide = QORVANE_SIMULATOR_GUIDE;
#else
inline constexpr const char* kSimulatorGuide = "simulator.md in Qorvane's documentation";
#endif

}  // namespace qorvane::app
