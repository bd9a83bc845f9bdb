#pragma once

#include <string>
#include <string_view>

#include "ui/logic/dialog_template.h"

// The dialog template as a resource script for the resource compiler, made from the layout
// data so that the Windows dialog and the other views cannot drift apart. The script names
// the styles by their <windows.h> and <commctrl.h> constants.
namespace qorvane::ui::rc {

// A UTF-8 text as a wide resource-script string literal: printable ASCII stays, quotes and
// backslashes are escaped, everything else becomes \x escapes of its UTF-16 units.
std::string wideLiteral(std::string_view utf8);

// One CONTROL statement.
std::string controlStatement(const TemplateItem& item);

// The whole DIALOGEX resource, with the includes it needs.
std::string dialogScript(const DialogTemplate& dialog);

}  // namespace qorvane::ui::rc
