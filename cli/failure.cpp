#include "cli/failure.h"

#include <cstdio>

#include "cli/exit_codes.h"
#include "cli/udev_rules.h"

namespace qorvane::cli {
namespace {

using device::DeviceType;

std::string type_text(const FailureContext& context) {
  return context.type ? "device type " + std::to_string(device::device_type_number(*context.type))
                      : "this box";
}

#ifndef _WIN32
// A word the shell passes on unchanged.
std::string shell_word(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_-./:=@%+,") == std::string::npos;
  if (plain) {
    return word;
  }
  std::string quoted = "'";
  for (const char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}
#endif

std::string access_advice(const std::string& what, const Error& error,
                          const FailureContext& context) {
  if (context.if_permitted) {
    // Every logged-in user's session runs the restore at a plug; the box's nodes are given to
    // the user at the seat, whose session restores it. One line: this is the journal's record.
    return what + " was not restored: this user may not open it (" + error.describe() +
           "); it is restored in the session of the user at the seat.";
  }
#ifdef _WIN32
  (void)context;
  // Windows gives every user the box; what stops an open is its driver or another program.
  return what + " could not be opened (" + error.describe() +
         "). Close other programs that use it, unplug it and plug it in again; if that does not "
         "help, reinstall the box's driver in Device Manager.";
#else
  const std::string config =
      context.config.empty() ? std::string() : " --config " + shell_word(context.config);
  return what + " is plugged in, but this user may not open it (" + error.describe() +
         "). Install the udev rules and plug the box in again:\n  qorvane-cli" + config +
         " udev-rules | sudo tee /etc/udev/rules.d/" + kUdevRulesFileName +
         "\n  sudo udevadm control --reload && sudo udevadm trigger";
#endif
}

}  // namespace

std::string identity_text(const app::DeviceIdentity& id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(id.vendor_id),
                static_cast<unsigned>(id.product_id));
  return text;
}

std::string supported_commands(DeviceType type) {
  const device::DeviceTypeTraits& t = device::traits_of(type);
  std::string list = "status, restore";
  if (t.hdcp) {
    list += ", hdcp, default";
  }
  if (t.audio) {
    list += ", volume, mute";
  }
  if (t.hid_commands) {
    list += ", save";
  }
  return list;
}

Failure command_failure(const Error& error, const std::string& attempt,
                        const FailureContext& context) {
  switch (error.kind) {
    case ErrorKind::kNoDevice:
      return {"unplugged",
              "The box went away while trying to " + attempt + " (" + error.describe() +
                  "). Plug it in again and repeat the command.",
              kExitNotTaken};
    case ErrorKind::kTimedOut:
      return {"timed_out",
              "The box did not answer in time while trying to " + attempt + " (" +
                  error.describe() +
                  "). If this happens again, unplug the box and plug it in again.",
              kExitNotTaken};
    case ErrorKind::kBusy:
      return {"busy",
              "Another program kept the box busy, so nothing was sent to " + attempt + " (" +
                  error.describe() + "). Try again in a moment.",
              kExitNotTaken};
    case ErrorKind::kDeviceRefused:
      return {"refused",
              "The box refused to " + attempt + " (" + error.describe() +
                  "). If this happens again, unplug the box and plug it in again.",
              kExitNotTaken};
    case ErrorKind::kNotSupported:
      return {"not_supported",
              context.type ? "The box (" + type_text(context) + ") cannot " + attempt +
                                 ". It takes: " + supported_commands(*context.type) + "."
                           : "The box cannot " + attempt + " (" + error.describe() + ").",
              kExitNotTaken};
    case ErrorKind::kAccessDenied:
      return {"access_denied", access_advice("The box", error, context),
              context.if_permitted ? kExitDone : kExitOther};
    case ErrorKind::kInvalidRequest:
      return {"invalid_request",
              "The request to " + attempt + " does not suit " + type_text(context) + " (" +
                  error.describe() + ").",
              kExitNotTaken};
    case ErrorKind::kFailed:
      break;
  }
  return {"failed", "Could not " + attempt + " (" + error.describe() + ").", kExitNotTaken};
}

Failure no_box_failure(const app::DeviceIdentityList& identities,
                       const std::vector<app::DeviceIdentity>& on_bus,
                       const std::optional<Error>& why_not, const FailureContext& context) {
  const std::string file = context.config.empty() ? "the settings file" : context.config;
  if (identities.size() == 0) {
    return {"not_configured",
            "No box is configured (DevIDNum in " + file + " is 0 or not a number).", kExitNoBox};
  }
  if (on_bus.empty()) {
    return {"not_connected",
            "No configured box is connected. Check the cable, or run 'qorvane-cli list' to see "
            "which boxes are configured.",
            kExitNoBox};
  }
  const std::string box = "The box " + identity_text(on_bus.front());
  const Error why = why_not.value_or(make_error(ErrorKind::kNoDevice, "nothing answered"));
  switch (why.kind) {
    case ErrorKind::kAccessDenied:
      return {"access_denied", access_advice(box, why, context),
              context.if_permitted ? kExitDone : kExitOther};
    case ErrorKind::kBusy:
      return {"busy",
              box +
                  " is plugged in, but another program kept it busy while it was being "
                  "recognised (" +
                  why.describe() + "). Try again in a moment.",
              kExitNotTaken};
    default:
      return {"not_recognised",
              box + " is plugged in but not recognised: " + why.describe() +
                  ". Unplug it and plug it in again; if that does not help, run the command "
                  "again with --trace and report what it prints.",
              kExitOther};
  }
}

}  // namespace qorvane::cli
