#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/device_identities.h"
#include "app/settings_file.h"

namespace qorvane::app {

// What adding an identity makes of a settings file's text.
struct IdentityAddition {
  enum class Outcome { kAdded, kAlreadyConfigured, kFull };
  Outcome outcome = Outcome::kAdded;
  std::string text;       // the whole new file when added; otherwise the text unchanged
  std::size_t slot = 0;   // the DevDrvID slot given to the identity, or already holding it
  std::size_t count = 0;  // DevIDNum afterwards
};

// Adds `id` to the file whose bytes are `text` (empty for a new file), in the file's own
// form: "DevDrvIDn=USB\VID_XXXX&PID_YYYY" appended, and the DevIDNum line in effect rewritten
// (or appended) when the count changes. The slot is the first in use whose identity matches
// no box (vendor or product 0, as in a new file), else the next one; at most 20 slots.
// Every other line stays byte for byte, and new lines end as the file's lines do (CR LF or
// LF).
IdentityAddition add_identity(std::string_view text, const DeviceIdentity& id);

// A new file's text carrying what `in_use` configures: its identities that can match a box,
// and its Enable_HDCP_KEY when set, so that a user's file that replaces it changes nothing.
std::string settings_text_from(const Settings& in_use);

}  // namespace qorvane::app
