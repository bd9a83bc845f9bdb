/*
 * Wires the simulated parts into one Platform, the bus filling four of its slots.
 */
#include "sim/sim_platform.h"

namespace qorvane::sim {

SimPlatform::SimPlatform(Clock& clock) : clock_(clock), bus_(clock, wire_), locks_(clock) {}

Platform SimPlatform::platform() {
  return Platform{bus_, bus_, bus_, locks_, state_, bus_, clock_};
}

}  // namespace qorvane::sim
