#pragma once

#include <string_view>

// What assistive technology (a screen reader) is told about each control of the main dialog:
// its name, a description of what it does, and for the few items that are not what their
// control kind suggests, the role to show instead. Both views hand these to their toolkit.
namespace qorvane::ui {

enum class AccessibleRole {
  kOwn,         // the role of the control's kind (check box, button, slider, label)
  kStaticText,  // text that explains something: the two legend lines are check boxes only
                // in their look
  kGraphic,     // a picture
};

struct AccessibleText {
  std::string_view name;         // empty: the control's own text is its name
  std::string_view description;  // empty: none
  AccessibleRole role = AccessibleRole::kOwn;
};

// For every item of the dialog template; items not listed get an empty record.
AccessibleText accessibleTextOf(int id);

}  // namespace qorvane::ui
