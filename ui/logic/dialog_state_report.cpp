/*
 * Copies what the view shows into a struct, renders the struct as key=value lines and replaces a
 * file when those lines change. The struct sits between reading and rendering so that a caller can
 * fill in the rectangles, panel and box value, which the view reading leaves unset. Changes are
 * detected by comparing whole rendered texts, not fields.
 */
#include "ui/logic/dialog_state_report.h"

#include "platform/user_file.h"
#include "ui/logic/channel_controls.h"
#include "ui/logic/dialog_ids.h"

namespace qorvane::ui {
namespace {

std::string rectText(const std::optional<ReportRect>& r) {
  // The key's line still appears, with nothing after its equals sign.
  if (!r) {
    return {};
  }
  return std::to_string(r->x) + " " + std::to_string(r->y) + " " + std::to_string(r->width) + " " +
         std::to_string(r->height);
}

}  // namespace

DialogStateReport stateReportOf(const DialogView& view) {
  DialogStateReport report;
  report.caption = view.controlText(item::kCaption);
  report.hdcp_enabled = view.isControlEnabled(item::kHdcpCheck);
  report.hdcp_checked = view.isChecked(item::kHdcpCheck);
  report.headphone_icon_enabled = view.isControlEnabled(item::kHeadphoneIcon);
  for (const AudioChannel c : device::kAudioChannels) {
    // The channel's enum value is its array index, here and in the rendering, so both must keep
    // AudioChannel order.
    const auto i = static_cast<std::size_t>(c);
    report.volumes.at(i) = view.sliderPosition(controlsOf(c).slider);
    report.mute_checked.at(i) = view.isChecked(controlsOf(c).mute_box);
  }
  return report;
}

std::string stateReportText(const DialogStateReport& report) {
  std::string text;
  const auto line = [&text](const char* key, const std::string& value) {
    text += std::string(key) + "=" + value + "\n";
  };
  const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  line("caption", report.caption);
  line("hdcp_enabled", flag(report.hdcp_enabled));
  line("hdcp_checked", flag(report.hdcp_checked));
  line("headphone_icon_enabled", flag(report.headphone_icon_enabled));
  for (const AudioChannel c : device::kAudioChannels) {
    const auto i = static_cast<std::size_t>(c);
    const std::string key(device::channel_model(c).key);
    // The joined key is a temporary that lives until the end of the statement, so its c_str()
    // stays valid during the call.
    line(("volume_" + key).c_str(), std::to_string(report.volumes.at(i)));
    line(("muted_" + key).c_str(), flag(report.mute_checked.at(i)));
  }
  line("hdcp_rect", rectText(report.hdcp_rect));
  line("save_rect", rectText(report.save_rect));
  if (report.panel) {
    line("panel_plug_rect", rectText(report.panel->plug_rect));
    line("panel_headset_rect", rectText(report.panel->headset_rect));
  }
  if (report.box_hdcp) {
    line("box_hdcp", std::to_string(*report.box_hdcp));
  }
  return text;
}

void StateReportFile::update(const DialogStateReport& report) {
  // written_ starts empty and the text has at least its caption line, so the first call attempts a
  // write.
  std::string text = stateReportText(report);
  // Only the dialog writes it, and it lives no longer than the session: no flush to the disk.
  if (text != written_ && replace_user_file(path_, text, Durability::kAtomicOnly)) {
    written_ = std::move(text);
  }
}

}  // namespace qorvane::ui
