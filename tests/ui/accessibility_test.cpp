// What assistive technology is told about the dialog, through Qt's accessibility interfaces
// (the ones its AT-SPI bridge reads): every visible control's role, name, description and
// states, the hidden audio controls' names, and the window named after its caption.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QTest>
#include <string>

#include <gtest/gtest.h>

#include "tests/ui/qt_environment.h"
#include "ui/logic/demo_state.h"
#include "ui/logic/dialog_ids.h"
#include "ui/qt/main_dialog.h"

namespace qorvane::ui {
namespace {

// The tests ask Qt for the accessible interface of each control and compare the answers with
// tables of expected roles, names, descriptions and states. The fixture builds a dialog, gives it
// the startup look and shows it, so each test starts from the state without a box. Controls are
// reached by identifier through the dialog, and one loop per table does the comparing. The visible
// and the hidden controls have a table each, and a separate test follows the window's name through
// a change of caption.
struct Expected {
  int id;
  QAccessible::Role role;
  const char* name;
  const char* description;  // nullptr: not checked
  // Compared with the inverse of the interface's disabled bit.
  bool enabled;
  // Also false for controls that cannot be checked, such as labels and push buttons, as their
  // checked bit stays clear.
  bool checked;
};

// Qt's accessibility cache owns the interface, so callers must not delete it. The result can be
// null, which is why the tests assert on it before use.
QAccessibleInterface* accessible(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// Converts to std::string so that gtest compares it with a char literal by content and prints
// readable text on failure.
std::string text(QAccessibleInterface* iface, QAccessible::Text which) {
  return iface->text(which).toStdString();
}

class AccessibilityTest : public ::testing::Test {
 protected:
  AccessibilityTest() {
    applyStartupLook(dialog);  // no box: HDCP box and "Set as default" disabled
    dialog.show();
  }
  // Built anew for each test, so a caption changed or a control shown in one test does not reach
  // the next.
  MainDialog dialog;
};

TEST_F(AccessibilityTest, EveryVisibleControlHasItsRoleNameAndState) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  using Role = QAccessible::Role;
  // The first row expects a box that is disabled and checked at once, while its label stays
  // enabled: the two states are compared separately, not derived from each other.
  const Expected visible[] = {
      {item::kHdcpCheck, Role::CheckBox, "HDMI Rx HDCP KEY",
       "Checked: Enable : Not Support Macbook Recording. "
       "Unchecked: Disable : Support Macbook Recording.",
       false, true},
      {item::kHdcpLabel, Role::StaticText, "HDMI Rx HDCP KEY", nullptr, true, false},
      {item::kLegendEnable, Role::StaticText, "Enable : Not Support Macbook Recording",
       "What a checked HDCP box means", false, false},
      {item::kLegendDisable, Role::StaticText, "Disable : Support Macbook Recording",
       "What an unchecked HDCP box means", false, false},
      {item::kSetAsDefault, Role::Button, "Set as default",
       "Sets HDCP to the default of the settings file", false, false},
      {item::kSaveAndExit, Role::Button, "Save & Exit",
       "Makes the box keep its settings and closes Qorvane", true, false},
      {item::kMinimizeButton, Role::Button, "Minimise", "Minimises the Qorvane window", true,
       false},
      {item::kCloseButton, Role::Button, "Close",
       "Makes the box keep its settings and closes Qorvane", true, false},
      {item::kCaption, Role::StaticText, "Qorvane (No device connected)", nullptr, true, false},
      {item::kGearPicture, Role::Graphic, "Qorvane", nullptr, true, false},
  };
  for (const Expected& e : visible) {
    // All rows fail at the same source lines, so the identifier is what tells them apart in the
    // output.
    SCOPED_TRACE(e.id);
    QWidget* widget = dialog.control(e.id);
    ASSERT_TRUE(widget->isVisible());
    QAccessibleInterface* iface = accessible(widget);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), e.role);
    EXPECT_EQ(text(iface, QAccessible::Name), e.name);
    // The guard is required: comparing a std::string with a null char pointer is undefined.
    if (e.description != nullptr) {
      EXPECT_EQ(text(iface, QAccessible::Description), e.description);
    }
    const QAccessible::State state = iface->state();
    EXPECT_EQ(!state.disabled, e.enabled);
    EXPECT_EQ(bool(state.checked), e.checked);
    EXPECT_FALSE(state.invisible);
  }
  // The HDCP box's label is its label for assistive technology as well.
  const auto labelled_by =
      accessible(dialog.control(item::kHdcpCheck))->relations(QAccessible::Label);
  // Asserted, not expected, because front() on an empty list is undefined.
  ASSERT_EQ(labelled_by.size(), 1);
  // Compares the objects, not their texts: the box and its label have the same name, so the text
  // could not tell which of them was found.
  EXPECT_EQ(labelled_by.front().first->object(), dialog.control(item::kHdcpLabel));
}

TEST_F(AccessibilityTest, TheWindowIsADialogNamedAfterItsCaption) {
  QAccessibleInterface* window = accessible(&dialog);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Dialog);
  // The same interface pointer is asked before and after the caption changes, so the name must be
  // read at each call and not kept from the first.
  EXPECT_EQ(text(window, QAccessible::Name), "Qorvane (No device connected)");
  dialog.setCaption("Qorvane");
  EXPECT_EQ(text(window, QAccessible::Name), "Qorvane");
}

TEST_F(AccessibilityTest, HiddenAudioControlsAreNamedForWhenTheyAreShown) {
  using Role = QAccessible::Role;
  const Expected hidden[] = {
      {item::kHeadphoneSlider, Role::Slider, "Headphone volume", nullptr, true, false},
      {item::kMicSlider, Role::Slider, "Microphone volume", nullptr, true, false},
      {item::kAuxSlider, Role::Slider, "Auxiliary input volume", nullptr, false, false},
      {item::kHeadphoneMute, Role::CheckBox, "Mute headphone", nullptr, true, true},
      {item::kMicMute, Role::CheckBox, "Mute microphone", nullptr, true, true},
      {item::kAuxMute, Role::CheckBox, "Mute auxiliary input", nullptr, false, false},
      {item::kHeadphoneIcon, Role::Button, "Headphone", "Mutes or unmutes the headphone", true,
       false},
      {item::kMicIcon, Role::Button, "Microphone", "Mutes or unmutes the microphone", true, false},
      {item::kAuxIcon, Role::Button, "Auxiliary input", "Mutes or unmutes the auxiliary input",
       false, false},
      {item::kRadioDefault, Role::RadioButton, "Default", "Lighting effect", true, true},
      {item::kRadioLumora, Role::RadioButton, "Lumora", "Lighting effect", true, false},
  };
  for (const Expected& e : hidden) {
    SCOPED_TRACE(e.id);
    QAccessibleInterface* iface = accessible(dialog.control(e.id));
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), e.role);
    EXPECT_EQ(text(iface, QAccessible::Name), e.name);
    if (e.description != nullptr) {
      EXPECT_EQ(text(iface, QAccessible::Description), e.description);
    }
    // The dialog itself is shown by the fixture, so this bit comes from the control being hidden,
    // not from its window.
    EXPECT_TRUE(iface->state().invisible);
    EXPECT_EQ(!iface->state().disabled, e.enabled);
    EXPECT_EQ(bool(iface->state().checked), e.checked);
  }
  // Shown, they are seen.
  dialog.showControl(item::kHeadphoneMute, true);
  // The bit that the loop found set must now be clear: invisibility follows the widget and is not
  // fixed for the control.
  EXPECT_FALSE(accessible(dialog.control(item::kHeadphoneMute))->state().invisible);
}

}  // namespace
}  // namespace qorvane::ui
