#pragma once

#include <QWidget>

// How the dialog's controls appear to assistive technology (AT-SPI on Linux): their names,
// descriptions and, for the legend lines and pictures, the role they really play.
namespace qorvane::ui {

// Gives `widget`, the control of dialog item `id`, its accessible name, description and role
// (`radio_button`: a radio button Qt would take for a check box). Called before the window is
// first shown.
void describeForAssistiveTechnology(QWidget& widget, int id, bool radio_button = false);

// The dialog's window is a dialog to assistive technology; called first thing in its
// constructor. Its name is set with the caption.
void describeDialogWindow(QWidget& window);

}  // namespace qorvane::ui
