#include "sim/boxes/box_state.h"

#include <random>

namespace qorvane::sim {

// Two processes build their box objects from the same scenario, so the identity has to come
// from outside the program: the system's random source. 0 is kept for "nobody".
std::uint64_t SimBox::new_opener_id() {
  std::random_device source;
  std::uint64_t id = 0;
  while (id == 0) {
    id = (std::uint64_t{source()} << 32U) | source();
  }
  return id;
}

}  // namespace qorvane::sim
