/*
 * Compares a loaded settings table with what the identity list makes of it and words each mismatch
 * for the user. The first pass goes through the keys present and finds lines without effect; the
 * second goes through the slots in use, which also catches a slot that has no line. Both are
 * needed, since a missing key never turns up in the first. Text taken from the file passes through
 * the escaping helper before it enters a message.
 */
#include "app/settings_warnings.h"

#include <cstdio>
#include <optional>

#include "app/c_number_text.h"
#include "app/device_identities.h"

namespace qorvane::app {
namespace {

constexpr std::string_view kIdentityPrefix = "DevDrvID";

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Plain char may be signed: byte 0xE9 would then be negative and be formatted with leading F
    // digits. The cast makes it \xE9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(c);
    } else {
      // Room for the backslash, the x, two hex digits and the terminating zero.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// The slot a DevDrvID key names, spelt as the reader asks for it ("DevDrvID0" to
// "DevDrvID19", no sign or leading zero); nullopt for any other key.
std::optional<int> identity_slot(std::string_view key) {
  if (!key.starts_with(kIdentityPrefix)) {
    return std::nullopt;
  }
  const std::string_view digits = key.substr(kIdentityPrefix.size());
  // Six digits at most keep the number at or below 999999, so the sum below cannot overflow an
  // int. "DevDrvID07" is turned down because lookups match the key exactly and ask for
  // "DevDrvID7".
  if (digits.empty() || digits.size() > 6 || (digits.size() > 1 && digits.front() == '0')) {
    return std::nullopt;
  }
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string in_quotes(std::string_view key) { return "\"" + printable(key) + "\""; }

}  // namespace

std::vector<SettingsWarning> settings_warnings(const Settings& settings) {
  DeviceIdentityList identities;
  identities.load_device_identities(settings);
  const int used = static_cast<int>(identities.size());
  const std::string count_text = settings.get_setting("DevIDNum");

  std::vector<SettingsWarning> out;
  // Only the key is escaped here; callers escape whatever file text they put into the message.
  const auto warn = [&out](std::string_view key, std::string message) {
    out.push_back(SettingsWarning{printable(key), std::move(message)});
  };
  // The map sorts keys as text, so the warning for DevDrvID10 comes before the one for DevDrvID2.
  for (const auto& [key, value] : settings.table()) {
    if (key == "DevIDNum") {
      const auto n = parse_decimal(value);
      if (!n) {
        warn(key, "DevIDNum=" + printable(value) + " is not a number: no box is configured.");
      } else if (n->value > DeviceIdentityList::kSlots) {
        warn(key, "DevIDNum=" + std::to_string(n->value) + ": only the first " +
                      std::to_string(DeviceIdentityList::kSlots) + " identities are used.");
      }
      continue;
    }
    if (key == "Enable_HDCP_KEY") {
      continue;
    }
    const auto slot = identity_slot(key);
    // The slot limit is tested before the count, so that a key past both gets the reason that
    // raising DevIDNum would not cure. With DevIDNum=2, DevDrvID25 is told about the limit and
    // DevDrvID2 about the count.
    if (!slot) {
      warn(key, in_quotes(key) +
                    " is not a key Qorvane reads (spaces around \"=\" belong to the key); the "
                    "line is ignored.");
    } else if (*slot >= DeviceIdentityList::kSlots) {
      warn(key, in_quotes(key) + " is ignored: at most " +
                    std::to_string(DeviceIdentityList::kSlots) + " identities are used.");
    } else if (*slot >= used) {
      warn(key, in_quotes(key) + " is ignored: it is beyond DevIDNum=" +
                    (count_text.empty() ? std::string("1 (the default)") : printable(count_text)) +
                    ".");
    }
  }
  // Every slot in use: one with vendor or product 0 never matches a box.
  for (int i = 0; i < used; ++i) {
    const DeviceIdentity& id = identities[static_cast<std::size_t>(i)];
    if (id.vendor_id != 0 && id.product_id != 0) {
      continue;
    }
    const std::string key = std::string(kIdentityPrefix) + std::to_string(i);
    const std::string value = settings.get_setting(key);
    char ids[32];
    std::snprintf(ids, sizeof ids, "%04X:%04X", id.vendor_id, id.product_id);
    // A form people write identities in (as lsusb prints them, ...) is given back in the
    // file's own form; anything else gets the form with the places to fill in.
    const std::optional<DeviceIdentity> meant = parse_identity_words(value);
    // An empty value means that no line gives this key a value, because the reader does not store
    // empty ones; hence "is missing". The advice depends on whether the value could be understood:
    // a recognised identity is repeated in the file's form, otherwise a template is shown.
    warn(key, (value.empty() ? key + " is missing" : key + "=" + printable(value)) +
                  " gives the identity " + ids + ", which matches no box; " +
                  (meant ? "write it as " + key + "=" + identity_setting_text(*meant) + "."
                         : "write it as " + key +
                               "=USB\\VID_vvvv&PID_pppp with the box's vendor and product "
                               "identifiers (lsusb shows them as vvvv:pppp)."));
  }
  return out;
}

}  // namespace qorvane::app
