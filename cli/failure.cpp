#include "cli/failure.h"

#include <cstdio>

#include "app/access_advice.h"
#include "cli/device_json.h"
#include "cli/exit_codes.h"

namespace qorvane::cli {
namespace {

using device::DeviceType;

std::string type_text(const FailureContext& context) {
  return context.type ? "device type " + std::to_string(device::device_type_number(*context.type))
                      : "this box";
}

std::string access_advice(const std::string& what, const Error& error,
                          const FailureContext& context) {
  if (context.if_permitted) {
    // Every logged-in user's session runs the restore at a plug; the box's nodes are given to
    // the user at the seat, whose session restores it. One line: this is the journal's record.
    return what + " was not restored: this user may not open it (" + error.describe() +
           "); it is restored in the session of the user at the seat.";
  }
#ifdef _WIN32
  return what + " could not be opened (" + error.describe() + "). " +
         app::access_fix(context.config);
#else
  return what + " is plugged in, but this user may not open it (" + error.describe() + "). " +
         app::access_fix(context.config);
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
  // Where the boxes come from, and how to add one, with the --config file when given.
  const std::string command =
      "qorvane-cli" +
      (context.config.empty() ? std::string() : " --config " + app::shell_word(context.config));
  const std::string add = "add your box with '" + command +
                          " config add VID:PID' (lsusb shows its VID:PID); '" + command +
                          " config' shows the settings in use.";
  if (!context.settings_file) {
    return {"not_configured",
            "No box is configured: no settings file was found (looked for " + context.looked_for +
                "). To " + add,
            kExitNoBox};
  }
  const std::string file = *context.settings_file;
  if (identities.size() == 0) {
    return {
        "not_configured",
        "No box is configured: DevIDNum in " + file + " is 0 or not a number. To use a box, " + add,
        kExitNoBox};
  }
  if (on_bus.empty()) {
    std::string ids;
    for (std::size_t i = 0; i < identities.size(); ++i) {
      ids += (i == 0 ? "" : ", ") + usb_id_text(identities[i].vendor_id) + ":" +
             usb_id_text(identities[i].product_id);
    }
    return {"not_connected",
            "No configured box is connected: looked for " + ids + ", the identities in " + file +
                ". Check the cable; if your box has another identity, " + add,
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
