#include "ui/qt/dialog_accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>

#include "ui/logic/accessible_text.h"

namespace qorvane::ui {
namespace {

// The property that carries a role other than the control kind's own.
constexpr char kRoleProperty[] = "qorvaneAccessibleRole";

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A control shown in another role than Qt would give it; a check button keeps its check state.
class RoleAccessible : public QAccessibleWidget {
 public:
  RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (role() == QAccessible::StaticText) {
      s.focusable = false;  // a legend line: text to read, never a place for the focus
    }
    const auto* button = qobject_cast<const QAbstractButton*>(widget());
    if (role() == QAccessible::RadioButton && button != nullptr) {
      s.checkable = true;
      s.checked = button->isChecked();
    }
    return s;
  }
};

QAccessibleInterface* roleFactory(const QString& /*class_name*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) {
    return nullptr;
  }
  const QVariant role = widget->property(kRoleProperty);
  if (!role.isValid()) {
    return nullptr;
  }
  return new RoleAccessible(widget, static_cast<QAccessible::Role>(role.toInt()));
}

void setRole(QWidget& widget, QAccessible::Role role) {
  static const bool installed = [] {
    QAccessible::installFactory(&roleFactory);
    return true;
  }();
  (void)installed;
  widget.setProperty(kRoleProperty, static_cast<int>(role));
  // Qt keeps the first interface made for an object, and makes one as soon as a control is
  // given its text; that one goes, so that the next one comes from the factory. The window is
  // not shown yet: no screen reader holds it.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget);
  if (made != nullptr && made->role() != role) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}

}  // namespace

void describeDialogWindow(QWidget& window) { setRole(window, QAccessible::Dialog); }

void describeForAssistiveTechnology(QWidget& widget, int id, bool radio_button) {
  const AccessibleText text = accessibleTextOf(id);
  switch (text.role) {
    case AccessibleRole::kOwn:
      // Radio buttons that group themselves are check buttons to Qt; they are radio buttons.
      if (radio_button) {
        setRole(widget, QAccessible::RadioButton);
      }
      break;
    case AccessibleRole::kStaticText:
      setRole(widget, QAccessible::StaticText);
      break;
    case AccessibleRole::kGraphic:
      setRole(widget, QAccessible::Graphic);
      break;
  }
  if (!text.name.empty()) {
    widget.setAccessibleName(toQString(text.name));
  }
  if (!text.description.empty()) {
    widget.setAccessibleDescription(toQString(text.description));
  }
}

}  // namespace qorvane::ui
