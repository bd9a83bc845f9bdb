/*
 * Builds settings text in memory and returns it, without writing any file. One path takes existing
 * text, loads it through Settings and DeviceIdentityList to learn which slots are in use, then
 * edits a copy of the raw bytes so that comments and odd lines survive. The other path starts from
 * a loaded table and writes compact text from nothing.
 */
#include "app/settings_edit.h"

#include <optional>

namespace qorvane::app {
namespace {

constexpr std::string_view kCountKey = "DevIDNum";

// Where the line that sets DevIDNum in the table sits in the text: the last line with that
// key and a value (without its CR LF or LF), as the reader keeps the last.
struct LineSpan {
  std::size_t start = 0;
  std::size_t size = 0;
};

// Like Settings::store_line, this drops a carriage return only before a line feed and passes over
// "DevIDNum=" with no value. For "DevIDNum=2\nDevIDNum=\n" it returns start 0 and size 10.
std::optional<LineSpan> count_line(std::string_view text) {
  std::optional<LineSpan> found;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    const std::size_t eq = line.find('=');
    if (line.size() <= Settings::kMaxLineBytes && eq != std::string_view::npos &&
        eq + 1 < line.size() && line.substr(0, eq) == kCountKey) {
      found = LineSpan{start, line.size()};
    }
    start = end + 1;
  }
  return found;
}

}  // namespace

IdentityAddition add_identity(std::string_view text, const DeviceIdentity& id) {
  Settings settings;
  settings.read_settings_text(text);
  DeviceIdentityList list;
  list.load_device_identities(settings);

  IdentityAddition a;
  a.text = std::string(text);
  a.count = list.size();
  std::optional<std::size_t> free_slot;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The scan goes on after a free slot is found, so an identity already held in a later slot is
    // reported instead of being added twice.
    if (list[i] == id) {
      a.outcome = IdentityAddition::Outcome::kAlreadyConfigured;
      a.slot = i;
      return a;
    }
    if (!free_slot && (list[i].vendor_id == 0 || list[i].product_id == 0)) {
      free_slot = i;
    }
  }
  if (!free_slot && list.size() >= static_cast<std::size_t>(DeviceIdentityList::kSlots)) {
    a.outcome = IdentityAddition::Outcome::kFull;
    return a;
  }
  // With two full slots the identity gets slot 2 and the count becomes 3; with slot 0 free it gets
  // slot 0 and the count stays 2.
  a.slot = free_slot.value_or(list.size());
  a.count = std::max(list.size(), a.slot + 1);

  const std::string eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  const std::string count_text = std::string(kCountKey) + "=" + std::to_string(a.count);
  const std::optional<LineSpan> counted = count_line(text);
  std::string out(text);
  std::string appended;
  if (!counted) {
    appended += count_text + eol;
  } else if (a.count != list.size()) {
    // The offsets were measured in the unedited text, so this replacement has to come before
    // anything else changes the copy.
    out.replace(counted->start, counted->size, count_text);
  }
  // Appending is enough even when the slot already has a line, because the reader keeps the last
  // of repeated keys.
  appended += "DevDrvID" + std::to_string(a.slot) + "=" + identity_setting_text(id) + eol;
  // Without this, an unterminated last line would run together with the first appended one.
  if (!out.empty() && out.back() != '\n') {
    out += eol;
  }
  a.text = out + appended;
  return a;
}

std::string settings_text_from(const Settings& in_use) {
  DeviceIdentityList list;
  list.load_device_identities(in_use);
  std::string ids;
  std::size_t n = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Dropped identities leave no gap: if slot 0 has vendor 0 and slot 1 is usable, slot 1 is
    // written as DevDrvID0 with a count of 1.
    if (list[i].vendor_id != 0 && list[i].product_id != 0) {
      ids += "DevDrvID" + std::to_string(n++) + "=" + identity_setting_text(list[i]) + "\n";
    }
  }
  std::string text = n == 0 ? std::string() : "DevIDNum=" + std::to_string(n) + "\n" + ids;
  if (const std::string hdcp = in_use.get_setting("Enable_HDCP_KEY"); !hdcp.empty()) {
    text += "Enable_HDCP_KEY=" + hdcp + "\n";
  }
  return text;
}

}  // namespace qorvane::app
