/*
 * Selects a HidDescription's button or value capability list by report type; the returned
 * references point into the description and must not outlive it.
 */
#include "platform/hid.h"

namespace qorvane {

const std::vector<HidItemCaps>& HidDescription::button_caps(HidReportType type) const {
  switch (type) {
    case HidReportType::kInput:
      return input_button_caps;
    case HidReportType::kOutput:
      return output_button_caps;
    // Leaves the switch for the final return, so a value outside the enum also gets the feature
    // list.
    case HidReportType::kFeature:
      break;
  }
  return feature_button_caps;
}

const std::vector<HidItemCaps>& HidDescription::value_caps(HidReportType type) const {
  switch (type) {
    case HidReportType::kInput:
      return input_value_caps;
    case HidReportType::kOutput:
      return output_value_caps;
    case HidReportType::kFeature:
      break;
  }
  return feature_value_caps;
}

}  // namespace qorvane
