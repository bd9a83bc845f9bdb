#include "cli/config_add.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/access_advice.h"
#include "app/settings_edit.h"
#include "cli/device_json.h"
#include "cli/exit_codes.h"
#include "platform/user_file.h"

namespace qorvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Long enough for another run's short edit; a lock held longer belongs to a stuck program.
constexpr std::chrono::seconds kLockWait{5};

std::string lower_identity(const app::DeviceIdentity& id) {
  return usb_id_text(id.vendor_id) + ":" + usb_id_text(id.product_id);
}

Json identities_json(const std::string& text) {
  app::Settings settings;
  settings.read_settings_text(text);
  app::DeviceIdentityList list;
  list.load_device_identities(settings);
  Json ids = Json::array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    ids.push_back(identity_json(list[i].vendor_id, list[i].product_id));
  }
  return ids;
}

Failure file_failure(const std::string& what, const Error& error) {
  return {"settings_file",
          what + " (" + error.describe() +
              "). Check that the folder is yours and writable, or name another file with "
              "--config FILE.",
          kExitOther};
}

// Makes the file's folder when it is missing, private to the user.
Result<void> make_folder(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || fs::is_directory(folder, ec)) {
    return ok();
  }
  fs::create_directories(folder, ec);
  if (!ec) {
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (ec) {
    return make_error(ErrorKind::kFailed,
                      "create the folder " + path_text(folder) + ": " + ec.message());
  }
  return ok();
}

}  // namespace

Outcome cmd_config_add(const app::SettingsSearch& search, const app::SettingsLocation& location,
                       const app::Settings& in_use, const app::DeviceIdentity& id,
                       LockService& locks) {
  Outcome o;
  const std::optional<fs::path> own = app::user_settings_file(search);
  o.json["file"] = own ? Json(path_text(*own)) : Json(nullptr);
  o.json["created"] = false;
  o.json["started_from"] = nullptr;
  o.json["added"] = nullptr;
  o.json["identities"] = Json::array();
  if (!own) {
    o.failure = Failure{"settings_file",
                        "There is no folder of your own settings to add the box to. Name the "
                        "settings file to change with --config FILE.",
                        kExitOther};
    return o;
  }
  const std::string file = path_text(*own);

  auto lock = locks.create("Qorvane settings file").lock;
  if (!lock || !lock_acquired(lock->wait(kLockWait))) {
    o.failure = Failure{
        "settings_file",
        "Another program is changing the settings file " + file + ". Try again in a moment.",
        kExitOther};
    return o;
  }

  // The user's file as it is, or what a new one starts from.
  std::string text;
  std::optional<fs::path> started_from;
  if (auto read = read_user_file(*own, app::Settings::kMaxFileBytes); read) {
    text = std::move(*read);
  } else if (is_missing_file(read.error())) {
    if (location.file && location.file->lexically_normal() != own->lexically_normal()) {
      started_from = location.file;
      text = app::settings_text_from(in_use);
    }
  } else {
    o.failure = file_failure("Cannot read the settings file " + file, read.error());
    return o;
  }

  const app::IdentityAddition added = app::add_identity(text, id);
  o.json["identities"] = identities_json(added.text);
  const std::string who = lower_identity(id);
  switch (added.outcome) {
    case app::IdentityAddition::Outcome::kAlreadyConfigured:
      o.failure = Failure{
          "already_configured",
          who + " is already configured" +
              (started_from ? " in " + path_text(*started_from)
                            : " (DevDrvID" + std::to_string(added.slot) + " in " + file + ")") +
              "; nothing was changed.",
          kExitUsage};
      return o;
    case app::IdentityAddition::Outcome::kFull:
      o.failure = Failure{"identities_full",
                          "The settings file " + file + " names " +
                              std::to_string(app::DeviceIdentityList::kSlots) +
                              " identities, as many as are read; nothing was changed. Remove "
                              "one you no longer use (DevDrvID lines and DevIDNum) first.",
                          kExitOther};
      return o;
    case app::IdentityAddition::Outcome::kAdded:
      break;
  }

  const bool created = text.empty() || started_from.has_value();
  if (const auto made = make_folder(own->parent_path()); !made) {
    o.failure = file_failure("Cannot make the folder for " + file, made.error());
    return o;
  }
  if (const auto written = replace_user_file(*own, added.text); !written) {
    o.failure = file_failure("Cannot write the settings file " + file, written.error());
    return o;
  }
  o.json["created"] = created;
  o.json["started_from"] = started_from ? Json(path_text(*started_from)) : Json(nullptr);
  o.json["added"] = identity_json(id.vendor_id, id.product_id);

  o.text.push_back("Added " + who + " to " + file + " as DevDrvID" + std::to_string(added.slot) +
                   "=" + app::identity_setting_text(id) +
                   " (DevIDNum=" + std::to_string(added.count) + ").");
  if (started_from) {
    o.text.push_back("The file is new: it starts with the boxes of " + path_text(*started_from) +
                     ", the settings file in use until now, so they keep working.");
  } else if (created) {
    o.text.push_back("The file is new.");
  }
  o.text.push_back("Identities (" + std::to_string(o.json["identities"].size()) + "): " + [&] {
    std::string list;
    for (const auto& j : o.json["identities"]) {
      list += (list.empty() ? "" : ", ") + j["vid"].get<std::string>() + ":" +
              j["pid"].get<std::string>();
    }
    return list;
  }());
  // A file found before the user's (setting.cfg in the working folder) still wins there.
  const app::SettingsLocation now = app::find_settings_file(search);
  if (now.file && now.file->lexically_normal() != own->lexically_normal()) {
    o.text.push_back("Note: from this folder " + path_text(*now.file) +
                     " is read instead; add the box there too, or run from another folder.");
  }
  o.text.push_back("If this user may not open the box: " +
                   app::access_fix(search.given ? path_text(*search.given) : std::string()));
  return o;
}

}  // namespace qorvane::cli
