/*
 * Turns a dialog's layout data into text for the resource compiler. dialogScript writes the
 * includes and the dialog's own header lines, then adds one controlStatement per item in the order
 * of the data. Each statement takes its class and style words from styleOf, which reads the item's
 * kind and flags. Text goes through wideLiteral, which decodes UTF-8 to code points and writes
 * pure ASCII. Nothing is kept between calls, and the result is returned as a string.
 */
#include "ui/win32/rc_script.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace qorvane::ui::rc {
namespace {

// UTF-8 to code points; a malformed byte stands for itself.
std::vector<std::uint32_t> codePoints(std::string_view utf8) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    int extra = 0;
    std::uint32_t cp = lead;
    if (lead >= 0xF0U && lead < 0xF8U) {
      extra = 3;
      cp = lead & 0x07U;
    } else if (lead >= 0xE0U) {
      extra = 2;
      cp = lead & 0x0FU;
    } else if (lead >= 0xC0U) {
      extra = 1;
      cp = lead & 0x1FU;
    }
    // A sequence cut off by the end of the text yields its lead byte alone, so the loop below
    // cannot read past the end. The bytes after that lead are then decoded on their own.
    if (extra > 0 && i + static_cast<std::size_t>(extra) >= utf8.size()) {
      extra = 0;
      cp = lead;
    }
    // Each further byte adds six low bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
    // 0x20AC.
    for (int k = 1; k <= extra; ++k) {
      cp = (cp << 6U) | (static_cast<std::uint8_t>(utf8[i + static_cast<std::size_t>(k)]) & 0x3FU);
    }
    out.push_back(cp);
    i += 1U + static_cast<std::size_t>(extra);
  }
  return out;
}

bool isHexDigit(std::uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Takes one UTF-16 unit, at most 0xFFFF, so the escape is six characters and fits the buffer with
// its terminator.
void appendHex(std::string& out, std::uint32_t unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%04X", static_cast<unsigned>(unit));
  out += buf;
}

// Returns the style words joined by bars and hands the class back through cls. Both are views of
// string literals, so they stay valid after the call.
std::string styleOf(const TemplateItem& item, std::string_view& cls) {
  std::vector<std::string_view> parts;
  switch (item.kind) {
    case ItemKind::kStatic:
      cls = "\"Static\"";
      parts.push_back(item.has(kRightAligned) ? "SS_RIGHT" : "SS_LEFT");
      if (item.has(kCentreVertical)) {
        parts.push_back("SS_CENTERIMAGE");
      }
      break;
    case ItemKind::kBitmapStatic:
      cls = "\"Static\"";
      parts.push_back("SS_BITMAP");
      break;
    case ItemKind::kPushButton:
      cls = "\"Button\"";
      parts.push_back("BS_PUSHBUTTON");
      break;
    case ItemKind::kOwnerDrawButton:
      cls = "\"Button\"";
      parts.push_back("BS_OWNERDRAW");
      break;
    case ItemKind::kCheckBox:
      cls = "\"Button\"";
      parts.push_back("BS_AUTOCHECKBOX");
      break;
    case ItemKind::kRadioButton:
      cls = "\"Button\"";
      parts.push_back("BS_AUTORADIOBUTTON");
      break;
    case ItemKind::kTrackbar:
      // Unquoted because it is a macro that the included commctrl.h defines, not a class name.
      cls = "TRACKBAR_CLASS";
      parts.push_back("TBS_HORZ");
      if (item.has(kNoTicks)) {
        parts.push_back("TBS_NOTICKS");
      }
      if (item.has(kBothWays)) {
        parts.push_back("TBS_BOTH");
      }
      break;
  }
  if (item.has(kBitmapButton)) {
    parts.push_back("BS_BITMAP");
  }
  if (item.has(kFlat)) {
    parts.push_back("BS_FLAT");
  }
  // A CONTROL statement starts from WS_CHILD | WS_VISIBLE.
  parts.push_back(item.has(kVisible) ? "WS_VISIBLE" : "NOT WS_VISIBLE");
  if (item.has(kDisabled)) {
    parts.push_back("WS_DISABLED");
  }
  if (item.has(kTabStop)) {
    parts.push_back("WS_TABSTOP");
  }
  if (item.has(kGroup)) {
    parts.push_back("WS_GROUP");
  }
  std::string style;
  for (const std::string_view p : parts) {
    // A visible push button with a tab stop gives BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP.
    if (!style.empty()) {
      style += " | ";
    }
    style += p;
  }
  return style;
}

}  // namespace

std::string wideLiteral(std::string_view utf8) {
  std::string out = "L\"";
  bool after_hex = false;
  for (const std::uint32_t cp : codePoints(utf8)) {
    // A hex escape swallows the hex digits after it: escape those too.
    const bool plain =
        cp >= 0x20 && cp < 0x7F && cp != '"' && cp != '\\' && !(after_hex && isHexDigit(cp));
    // Cleared for each character and set again only by a hex escape. With é1g the 1 is escaped as
    // well, while g is no hex digit and stays plain.
    after_hex = false;
    if (plain) {
      out += static_cast<char>(cp);
    } else if (cp == '"') {
      // Resource scripts write a quote inside a string as two quotes.
      out += "\"\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp >= 0x10000U) {
      // Code points above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, which gives D83D
      // and DE00.
      const std::uint32_t v = cp - 0x10000U;
      appendHex(out, 0xD800U + (v >> 10U));
      appendHex(out, 0xDC00U + (v & 0x3FFU));
      after_hex = true;
    } else {
      appendHex(out, cp);
      after_hex = true;
    }
  }
  out += '"';
  return out;
}

std::string controlStatement(const TemplateItem& item) {
  std::string_view cls;
  const std::string style = styleOf(item, cls);
  // A bitmap static names its bitmap resource where others have their text.
  const std::string text =
      item.kind == ItemKind::kBitmapStatic ? std::to_string(item.bitmap) : wideLiteral(item.text);
  char geometry[64];
  // Four 32-bit numbers of up to 11 characters, the separators and the terminator take at most 51
  // bytes.
  std::snprintf(geometry, sizeof geometry, "%d, %d, %d, %d", item.x, item.y, item.width,
                item.height);
  return "    CONTROL " + text + ", " + std::to_string(item.id) + ", " + std::string(cls) + ", " +
         style + ", " + geometry + "\n";
}

std::string dialogScript(const DialogTemplate& dialog) {
  std::string out =
      "// Made at build time from the dialog's layout data; not edited by hand.\n"
      "#include <windows.h>\n"
      "#include <commctrl.h>\n\n";
  out += std::to_string(dialog.id) + " DIALOGEX 0, 0, " + std::to_string(dialog.width) + ", " +
         std::to_string(dialog.height) + "\n";
  // DS_SETFONT belongs with the FONT line written below.
  std::string style = "DS_SETFONT | WS_POPUP";
  if (dialog.thin_border) {
    style += " | WS_BORDER";
  }
  if (dialog.system_menu) {
    style += " | WS_SYSMENU";
  }
  if (dialog.standard_caption) {
    style += " | WS_CAPTION";
  }
  out += "STYLE " + style + "\n";
  out += "FONT " + std::to_string(dialog.font_points) + ", " + wideLiteral(dialog.font_face) +
         ", 400, 0, 0x1\n";
  out += "BEGIN\n";
  // The order of the statements sets the tab order and which controls fall into a WS_GROUP run, so
  // it must follow the data.
  for (const TemplateItem& item : dialog.items) {
    out += controlStatement(item);
  }
  out += "END\n";
  return out;
}

}  // namespace qorvane::ui::rc
