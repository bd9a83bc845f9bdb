#pragma once

#include <string_view>

// The dialog's fonts, which both views (and the Windows dialog resource) use: one face, in the
// dialog's size for every text but the HDCP label, which is larger.
namespace qorvane::ui::fonts {

inline constexpr std::string_view kFace = "Segoe UI";
inline constexpr int kDialogPoints = 10;
inline constexpr int kLabelPoints = 16;  // the HDCP label above the check boxes

}  // namespace qorvane::ui::fonts
