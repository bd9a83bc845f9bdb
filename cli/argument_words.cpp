#include "cli/argument_words.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace qorvane::cli {
namespace {

std::string lower(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Edits (insert, delete, replace, swap of neighbours) that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) {
    d[i][0] = i;
  }
  for (std::size_t j = 0; j <= b.size(); ++j) {
    d[0][j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<bool> parse_switch(std::string_view word) {
  const std::string w = lower(word);
  if (w == "on" || w == "1" || w == "true" || w == "yes") {
    return true;
  }
  if (w == "off" || w == "0" || w == "false" || w == "no") {
    return false;
  }
  return std::nullopt;
}

int VolumeChange::target(int current, int max_step) const {
  const int step = relative ? current + amount : amount;
  return std::clamp(step, 0, max_step);
}

std::optional<VolumeChange> parse_volume_change(std::string_view word) {
  VolumeChange change;
  int sign = 1;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    change.relative = true;
    sign = word.front() == '-' ? -1 : 1;
    word.remove_prefix(1);
  }
  if (word.empty() || word.size() > 3 || !std::all_of(word.begin(), word.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    return std::nullopt;
  }
  for (const char c : word) {
    change.amount = change.amount * 10 + (c - '0');
  }
  change.amount *= sign;
  return change;
}

std::optional<std::string_view> nearest_word(std::string_view word,
                                             std::span<const std::string_view> candidates) {
  const std::string w = lower(word);
  if (w.empty() || w.size() > 64) {
    return std::nullopt;
  }
  std::optional<std::string_view> best;
  std::size_t best_distance = 3;  // more than two edits is not a typo
  for (const std::string_view candidate : candidates) {
    const std::string c = lower(candidate);
    if (c.size() > w.size() && c.compare(0, w.size(), w) == 0 && w.size() >= 2) {
      return candidate;  // an abbreviation
    }
    const std::size_t distance = edit_distance(w, c);
    if (distance < best_distance && distance < c.size()) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace qorvane::cli
