/*
 * Turns a SettingsSearch into an ordered list of candidate paths and picks the first one present
 * on disk. A path given by the caller short-circuits everything else. The user's own file is
 * worked out by one function that the candidate list also calls, so the place written to is among
 * the places read. Environment variables are reached through the search's callback, which lets a
 * caller substitute its own.
 */
#include "app/settings_location.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace qorvane::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "setting.cfg";

#ifndef _WIN32
// An absolute folder from the environment; nullopt when unset, empty or relative.
std::optional<fs::path> absolute_env(const SettingsSearch& search, const char* name) {
  // An empty std::function throws when called, so a search without a callback is treated as one
  // with no variables set.
  const auto value = search.env ? search.env(name) : std::nullopt;
  if (!value || value->empty() || !fs::path(*value).is_absolute()) {
    return std::nullopt;
  }
  return fs::path(*value);
}
#endif

// Links are followed, so a dangling link counts as missing, while a folder with this name counts
// as present. A missing path may show in the error code or in the returned type, so both are
// tested.
bool counts_as_present(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) {
    return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
  }
  return status.type() != fs::file_type::not_found;
}

}  // namespace

SettingsSearch SettingsSearch::for_this_process(std::optional<fs::path> given) {
  SettingsSearch search;
  search.given = std::move(given);
  std::error_code ec;
  search.working_directory = fs::current_path(ec);  // empty (a relative name) if gone
  search.env = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read at start-up
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  };
#ifdef QORVANE_INSTALLED_SETTINGS
  search.installed_default = QORVANE_INSTALLED_SETTINGS;
#endif
  return search;
}

std::optional<fs::path> user_settings_file(const SettingsSearch& search) {
  if (search.given) {
    return search.given;
  }
#ifndef _WIN32
  // An unusable XDG_CONFIG_HOME, such as a relative one, falls through to HOME instead of ending
  // the search.
  if (const auto home = absolute_env(search, "XDG_CONFIG_HOME")) {
    return *home / "qorvane" / kFileName;
  }
  if (const auto user = absolute_env(search, "HOME")) {
    return *user / ".config" / "qorvane" / kFileName;
  }
#endif
  return std::nullopt;
}

// The result holds at least one path on both routes, which SettingsLocation::path_to_read needs
// when it falls back to looked.front().
std::vector<fs::path> settings_file_candidates(const SettingsSearch& search) {
  if (search.given) {
    return {*search.given};
  }
  std::vector<fs::path> places{search.working_directory / kFileName};
#ifndef _WIN32
  if (const auto own = user_settings_file(search)) {
    places.push_back(*own);
  }
  const auto dirs = search.env ? search.env("XDG_CONFIG_DIRS") : std::nullopt;
  const std::string list = dirs && !dirs->empty() ? *dirs : std::string("/etc/xdg");
  std::size_t start = 0;
  // Empty and relative pieces are skipped: "/a::b" splits into "/a", "" and "b", and only "/a" is
  // kept. The last piece sets start to one past the size, which ends the loop.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const fs::path dir(list.substr(start, end - start));
    if (!dir.empty() && dir.is_absolute()) {
      places.push_back(dir / "qorvane" / kFileName);
    }
    start = end + 1;
  }
  if (!search.installed_default.empty()) {
    places.push_back(search.installed_default);
  }
#endif
  std::vector<fs::path> unique;
  for (auto& place : places) {
    // Normalising works on the spelling alone and resolves no links. The first occurrence stays,
    // so removing repeats does not change the precedence.
    const fs::path normal = place.lexically_normal();
    if (std::find(unique.begin(), unique.end(), normal) == unique.end()) {
      unique.push_back(normal);
    }
  }
  return unique;
}

SettingsLocation find_settings_file(const SettingsSearch& search) {
  SettingsLocation location;
  location.given = search.given.has_value();
  location.looked = settings_file_candidates(search);
  for (const auto& place : location.looked) {
    if (counts_as_present(place)) {
      location.file = place;
      break;
    }
  }
  return location;
}

}  // namespace qorvane::app
