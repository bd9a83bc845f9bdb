#pragma once

#include <string>
#include <vector>

#include "app/settings_file.h"

namespace qorvane::app {

// A line of the settings file that is read but changes nothing, and why.
struct SettingsWarning {
  std::string key;      // the line's key as read, bytes outside printable ASCII as \xNN
  std::string message;  // one sentence for people, naming the key
};

// What in the table will be ignored: keys that are never read (spaces around "=" belong to
// the key), identities that give vendor or product 0, identities beyond DevIDNum or beyond
// the 20 slots, a DevIDNum that is not a number or above 20. Looks only at the table, so
// the reading itself is unchanged.
std::vector<SettingsWarning> settings_warnings(const Settings& settings);

}  // namespace qorvane::app
