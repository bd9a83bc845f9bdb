#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qorvane::cli {

// "on"/"off" and the words people and scripts also use for them: 1/0, true/false, yes/no, in
// any case. nullopt for anything else.
std::optional<bool> parse_switch(std::string_view word);

// A volume argument: a step ("12"), or a change of the current step ("+1", "-3").
struct VolumeChange {
  int amount = 0;
  bool relative = false;

  // The step to write: the amount itself, or the current step moved by it and kept within
  // 0..max_step.
  int target(int current, int max_step) const;
};
// nullopt for anything that is not an optionally signed decimal number of at most 3 digits.
std::optional<VolumeChange> parse_volume_change(std::string_view word);

// The candidate nearest to a mistyped word (a prefix of it, or at most two edits away), for
// "did you mean"; nullopt when none is close.
std::optional<std::string_view> nearest_word(std::string_view word,
                                             std::span<const std::string_view> candidates);

}  // namespace qorvane::cli
