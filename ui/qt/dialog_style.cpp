/*
 * Supplies the dialog's fixed palette and a proxy style that replaces the focus frame. Colours
 * come from dialogPalette, while drawing passes through DialogStyle to a private copy of the
 * application's style, apart from the focus rectangle, which drawFocusDots paints.
 */
#include "ui/qt/dialog_style.h"

#include <QApplication>
#include <QStyleFactory>
#include <QStyleOption>

#include "ui/logic/dialog_colours.h"
#include "ui/qt/art_format.h"
#include "ui/qt/focus_cue.h"

namespace qorvane::ui {
namespace {

// The application's style by name, a copy the proxy owns; the default when it has none.
QStyle* applicationStyleCopy() {
  // QProxyStyle takes ownership of the style it is given, so handing it the application's own
  // object would tie that object's life to this proxy. create returns null for a name no style
  // factory knows, hence the fallback.
  QStyle* style = QStyleFactory::create(QApplication::style()->name());
  return style != nullptr ? style : QStyleFactory::create(QStringLiteral("Fusion"));
}

}  // namespace

QPalette dialogPalette() {
  struct RoleColour {
    QPalette::ColorRole role;
    QColor enabled;
    QColor disabled;
  };
  const QColor text = toQColor(colours::kText);
  const QColor grey_text = toQColor(colours::kDisabledText);
  const QColor background = toQColor(colours::kBackground);
  // The face colours the bitmaps are stored in, so that they show them as they are.
  const auto face = [](art::Key key) {
    // The key's number is the index into the table, so the enum and the table must keep the same
    // order.
    return QColor::fromRgb(art::kPreparedFaceColours[static_cast<int>(key)]);
  };
  // The light desktop palette the dialog was drawn for, with the dialog's background and text.
  const RoleColour roles[] = {
      {QPalette::WindowText, text, grey_text},
      {QPalette::Button, face(art::Key::kFace), face(art::Key::kFace)},
      {QPalette::Light, {255, 255, 255}, {255, 255, 255}},
      {QPalette::Midlight, face(art::Key::kLight), face(art::Key::kLight)},
      {QPalette::Dark, face(art::Key::kShadow), {190, 190, 190}},
      {QPalette::Mid, {184, 184, 184}, {184, 184, 184}},
      {QPalette::Text, text, grey_text},
      {QPalette::BrightText, {255, 255, 255}, {255, 255, 255}},
      {QPalette::ButtonText, text, grey_text},
      {QPalette::Base, toQColor(colours::kBoxFace), {239, 239, 239}},
      {QPalette::Window, background, background},
      {QPalette::Shadow, {118, 118, 118}, {177, 177, 177}},
      {QPalette::Highlight, {48, 140, 198}, {145, 145, 145}},
      {QPalette::HighlightedText, {255, 255, 255}, {255, 255, 255}},
      {QPalette::Link, {0, 0, 255}, {0, 0, 255}},
      {QPalette::LinkVisited, {255, 0, 255}, {255, 0, 255}},
      {QPalette::AlternateBase, {247, 247, 247}, {247, 247, 247}},
      {QPalette::NoRole, {0, 0, 0}, {0, 0, 0}},
      {QPalette::ToolTipBase, {255, 255, 220}, {255, 255, 220}},
      {QPalette::ToolTipText, text, text},
      {QPalette::PlaceholderText, {0, 0, 0, 128}, {0, 0, 0, 128}},
  };
  // Compares the count only: a role listed twice in place of another would pass, and its later
  // entry would win.
  static_assert(std::size(roles) == QPalette::NColorRoles, "every colour role");
  QPalette palette;
  // Active and inactive share one colour, so the dialog looks the same when its window loses
  // activation. The disabled group differs in the grey texts and in Dark, Base, Shadow and
  // Highlight.
  for (const RoleColour& r : roles) {
    palette.setColor(QPalette::Active, r.role, r.enabled);
    palette.setColor(QPalette::Inactive, r.role, r.enabled);
    palette.setColor(QPalette::Disabled, r.role, r.disabled);
  }
  return palette;
}

DialogStyle::DialogStyle() : QProxyStyle(applicationStyleCopy()) {}

void DialogStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
  if (element != PE_FrameFocusRect) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  // Without this state nothing is drawn at all, not even the base style's frame.
  if ((option->state & State_KeyboardFocusChange) != 0) {
    painter->save();
    drawFocusDots(*painter, option->rect);
    painter->restore();
  }
}

}  // namespace qorvane::ui
