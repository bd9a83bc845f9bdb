// The dialog window built from its template: every item's control and geometry, the title
// strip and its drag zone, and the view interface the dialog's logic drives it through.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/qt_environment.h"
#include "ui/logic/control_geometry.h"
#include "ui/logic/demo_state.h"
#include "ui/logic/dialog_ids.h"
#include "ui/qt/bitmap_picture.h"
#include "ui/qt/custom_draw_slider.h"
#include "ui/qt/image_button.h"
#include "ui/qt/main_dialog.h"
#include "ui/qt/polygon_button.h"

namespace qorvane::ui {
namespace {

using test::describe;
using test::grabbed;

// Stands in for the dialog's logic. Callbacks of one kind append to one list, so a test can
// compare both the order and the number of reports; the order between different kinds, such as a
// command and a scroll, is not recorded.
class RecordingEvents : public DialogEvents {
 public:
  void onCommand(int id) override { commands.push_back(id); }
  void onScroll(int id, SliderChange code) override { scrolls.emplace_back(id, code); }
  void onTimer(int id) override { timers.push_back(id); }
  void onCancel() override { ++cancels; }

  std::vector<int> commands;
  std::vector<std::pair<int, SliderChange>> scrolls;
  std::vector<int> timers;
  int cancels = 0;
};

// GoogleTest builds a new fixture for each test, so the recorded lists start empty and no control
// state carries over. `view` is the same object as `dialog`, seen through the interface the logic
// uses; tests drive it through `view` and look at the Qt side through `dialog`. The constructor
// does not show the window, so a test that needs it on screen calls show() itself.
class DialogTest : public ::testing::Test {
 protected:
  // The body runs after all members are built, so `events` already exists when its address is
  // handed over, although it is declared after `dialog`.
  DialogTest() { dialog.setEventHandler(&events); }
  QImage client() { return grabbed(*dialog.client()); }

  MainDialog dialog;
  RecordingEvents events;
  DialogView& view = dialog;
};

TEST_F(DialogTest, EveryTemplateItemIsAControlAtItsConvertedPlace) {
  const BaseUnits units = dialog.baseUnits();
  // The expected rectangles below are computed from these units, so the test stops here if they
  // are not positive.
  ASSERT_GT(units.x, 0);
  ASSERT_GT(units.y, 0);
  const DialogTemplate& dialog_template = mainDialogTemplate();
  for (const TemplateItem& item : dialog_template.items) {
    SCOPED_TRACE(item.id);
    QWidget* widget = dialog.control(item.id);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), dialog.client());
    // The expectation is converted with the dialog's own units instead of fixed pixel numbers, so
    // it holds whatever size the dialog font turns out to have.
    const PixelRect r = toPixels(item, units);
    // For a bitmap static only the position is compared with the template; its size is left out.
    if (item.kind == ItemKind::kBitmapStatic) {
      EXPECT_EQ(widget->pos(), QPoint(r.x, r.y));
    } else {
      EXPECT_EQ(widget->geometry(), QRect(r.x, r.y, r.width, r.height));
    }
    // The dialog is not shown here, so isVisible() would be false for every child. isHidden()
    // gives the child's own state, which is what the template flag sets.
    EXPECT_EQ(!widget->isHidden(), item.has(kVisible));
    EXPECT_EQ(widget->isEnabled(), !item.has(kDisabled));
    // Compared as two truth values, so an item without kTabStop fails if it has the strong focus
    // policy, just as a tab stop fails without it.
    EXPECT_EQ(widget->focusPolicy() == Qt::StrongFocus, item.has(kTabStop));
    // The identifier, not the template kind, decides which widget class is expected. qobject_cast
    // gives null for a widget of another class. Among the standard controls only check boxes and
    // radio buttons have their class checked.
    switch (attachedClass(item.id)) {
      case ControlClass::kBitmapPicture:
        EXPECT_NE(qobject_cast<BitmapPicture*>(widget), nullptr);
        break;
      case ControlClass::kPolygonButton:
        EXPECT_NE(qobject_cast<PolygonButton*>(widget), nullptr);
        EXPECT_FALSE(widget->mask().isEmpty()) << "shape made at attachment";
        break;
      case ControlClass::kCustomDrawSlider:
        EXPECT_NE(qobject_cast<CustomDrawSlider*>(widget), nullptr);
        break;
      case ControlClass::kImageButton:
        EXPECT_NE(qobject_cast<ImageButton*>(widget), nullptr);
        break;
      case ControlClass::kStandard:
        if (item.kind == ItemKind::kCheckBox) {
          EXPECT_NE(qobject_cast<QCheckBox*>(widget), nullptr);
        }
        if (item.kind == ItemKind::kRadioButton) {
          EXPECT_NE(qobject_cast<QRadioButton*>(widget), nullptr);
        }
        break;
    }
  }
  const PixelRect size = dialogSizeToPixels(dialog_template, units);
  EXPECT_EQ(dialog.client()->size(), QSize(size.width, size.height));
  // The window is two pixels larger each way than the client area, one for the border on each
  // side.
  EXPECT_EQ(dialog.size(), QSize(size.width + 2, size.height + 2)) << "one-pixel border";
}

TEST_F(DialogTest, BaseUnitsComeFromTheDialogFont) {
  const QFontMetrics metrics(dialog.dialogFont());
  // The width of all 52 letters together goes into the conversion along with the font height, so
  // this expectation follows the font the dialog really uses.
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  EXPECT_EQ(dialog.baseUnits(), baseUnitsFromFont(letters, metrics.height()));
  EXPECT_EQ(dialog.dialogFont().pixelSize(), pointsToPixels(10, dialog.logicalDpiY()));
}

TEST_F(DialogTest, WhiteTitleStripOverLightGreyAt96And144Dpi) {
  struct Case {
    int dpi;
    int strip;
  };
  // The strip grows in proportion to the resolution: 32 * 144 / 96 = 48. Only the height is passed
  // in; the display itself stays as it is.
  for (const Case c : {Case{96, 32}, Case{144, 48}}) {
    SCOPED_TRACE(c.dpi);
    view.setTitleBarHeight(titleBarHeightForDpi(c.dpi));
    EXPECT_EQ(dialog.titleBarHeight(), c.strip);
    const QImage image = client();
    // x = 3 and the far right column are clear of controls from top to bottom.
    for (const int x : {3, image.width() - 1}) {
      EXPECT_EQ(image.pixel(x, 0), qRgb(255, 255, 255));
      EXPECT_EQ(image.pixel(x, c.strip - 1), qRgb(255, 255, 255));
      // The strip covers rows 0 to strip - 1, so row `strip` is the first grey one: at 96 dpi row
      // 31 is white and row 32 grey. Checking both sides of the edge catches a strip that is one
      // row too high or too low.
      EXPECT_EQ(image.pixel(x, c.strip), qRgb(240, 240, 240)) << describe(image.pixel(x, c.strip));
      EXPECT_EQ(image.pixel(x, image.height() - 1), qRgb(240, 240, 240));
    }
  }
  // This grab includes the border, so the client area starts at (1, 1), where the white strip
  // shows.
  const QImage whole = grabbed(dialog);
  EXPECT_EQ(whole.pixel(0, 0), MainDialog::borderColour().rgb());
  EXPECT_EQ(whole.pixel(whole.width() - 1, whole.height() - 1), MainDialog::borderColour().rgb());
  EXPECT_EQ(whole.pixel(1, 1), qRgb(255, 255, 255));
}

TEST_F(DialogTest, CaptionOnWhiteLabelIn16PointTextsBlackOrGreyWhenDisabled) {
  auto* caption = dialog.controlAs<QLabel>(item::kCaption);
  auto* label = dialog.controlAs<QLabel>(item::kHdcpLabel);
  ASSERT_NE(caption, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(caption->palette().color(QPalette::Window), QColor(255, 255, 255));
  EXPECT_EQ(label->palette().color(QPalette::Window), QColor(240, 240, 240));
  EXPECT_EQ(label->font().pixelSize(), pointsToPixels(16, dialog.logicalDpiY()));
  EXPECT_EQ(label->font(), dialog.labelFont());
  for (const int id : {item::kCaption, item::kHdcpLabel, item::kHdcpCheck, item::kSaveAndExit}) {
    EXPECT_EQ(dialog.control(id)->palette().color(QPalette::WindowText), QColor(0, 0, 0)) << id;
  }
  // The legends are disabled for good: grey, as the desktop shows disabled text.
  EXPECT_EQ(dialog.control(item::kLegendEnable)->palette().color(QPalette::WindowText),
            QColor(109, 109, 109));
  // The caption's background stays white and its text changes, however often it is set.
  const qint64 palette_key = caption->palette().cacheKey();
  // The passes with i = 0, 2 and 4 set the short text, so the last of the five leaves "Qorvane",
  // which is expected below.
  for (int i = 0; i < 5; ++i) {
    view.setCaption(i % 2 == 0 ? "Qorvane" : "Qorvane (No device connected)");
    dialog.repaintNow();
  }
  EXPECT_EQ(caption->palette().cacheKey(), palette_key);
  EXPECT_EQ(view.controlText(item::kCaption), "Qorvane");
  const QRect r = caption->geometry();
  // Reads the painted result as well as the palette, just inside the caption's top right corner.
  EXPECT_EQ(client().pixel(r.right() - 1, r.top() + 1), qRgb(255, 255, 255));
}

TEST_F(DialogTest, PressInTheTitleStripStartsAMove) {
  QSignalSpy moves(&dialog, &MainDialog::moveStarted);
  // y = 40 lies below the 32-pixel drag zone and y = 10 inside it, so only the second click may
  // start a move.
  QTest::mouseClick(dialog.client(), Qt::LeftButton, {}, QPoint(100, 40));
  EXPECT_EQ(moves.count(), 0);
  QTest::mouseClick(dialog.client(), Qt::LeftButton, {}, QPoint(100, 10));
  ASSERT_EQ(moves.count(), 1);
  // The signal carries the point of the press in client coordinates.
  EXPECT_EQ(moves.at(0).at(0).toPoint(), QPoint(100, 10));
  // Over the caption text, which takes no clicks of its own.
  QWidget* caption = dialog.control(item::kCaption);
  QTest::mouseClick(caption, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(moves.count(), 2);
  QTest::mouseClick(dialog.client(), Qt::RightButton, {}, QPoint(100, 10));
  EXPECT_EQ(moves.count(), 2) << "only the left button moves";
}

TEST_F(DialogTest, DragZoneTakesANewStripHeightAtTheNextSizeChange) {
  // In the order the program starts: built, dressed for a 144-dpi display, placed, shown.
  view.setTitleBarHeight(titleBarHeightForDpi(144));
  // Moving the window is not a size change either, so the drag zone checked below must still have
  // its old height.
  dialog.move(40, 40);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.titleBarHeight(), 48);
  EXPECT_EQ(dialog.dragZone(), QRect(0, 0, dialog.client()->width(), 32))
      << "the first show is no size change";
  QSignalSpy early(&dialog, &MainDialog::moveStarted);
  // With the strip painted 48 pixels high and the drag zone still 32, a press at y = 40 falls on
  // white but starts no move.
  QTest::mouseClick(dialog.client(), Qt::LeftButton, {}, QPoint(100, 40));
  EXPECT_EQ(early.count(), 0);
  // Minimizing and restoring brings about the size change at which the drag zone takes over the 48
  // pixels. The same press at y = 40 then starts a move.
  dialog.setWindowState(Qt::WindowMinimized);
  dialog.setWindowState(Qt::WindowNoState);
  EXPECT_EQ(dialog.dragZone(), QRect(0, 0, dialog.client()->width(), 48));
  QSignalSpy moves(&dialog, &MainDialog::moveStarted);
  QTest::mouseClick(dialog.client(), Qt::LeftButton, {}, QPoint(100, 40));
  EXPECT_EQ(moves.count(), 1);
}

TEST_F(DialogTest, ClicksAreReportedAfterCheckBoxesToggle) {
  auto* hdcp = dialog.controlAs<QCheckBox>(item::kHdcpCheck);
  ASSERT_NE(hdcp, nullptr);
  QTest::mouseClick(hdcp, Qt::LeftButton, {}, QPoint(6, 6));
  EXPECT_TRUE(view.isChecked(item::kHdcpCheck));
  // Hidden controls work the same way.
  QTest::mouseClick(dialog.control(item::kAuxMute), Qt::LeftButton, {}, QPoint(6, 6));
  EXPECT_TRUE(view.isChecked(item::kAuxMute));
  QTest::mouseClick(dialog.control(item::kSaveAndExit), Qt::LeftButton, {}, QPoint(50, 5));
  QTest::mouseClick(dialog.control(item::kAuxIcon), Qt::LeftButton, {}, QPoint(5, 5));
  // The whole list is compared, so a click reported twice, left out or out of order fails, not
  // only a wrong identifier.
  EXPECT_EQ(events.commands,
            (std::vector{item::kHdcpCheck, item::kAuxMute, item::kSaveAndExit, item::kAuxIcon}));
  view.setChecked(item::kHdcpCheck, false);
  EXPECT_FALSE(view.isChecked(item::kHdcpCheck));
  EXPECT_EQ(events.commands.size(), 4U) << "setting a check state reports nothing";
  // Disabled controls take no clicks.
  QTest::mouseClick(dialog.control(item::kLegendEnable), Qt::LeftButton, {}, QPoint(6, 6));
  EXPECT_EQ(events.commands.size(), 4U);
}

TEST_F(DialogTest, RadioButtonsGroupOnClicksButNotWhenSet) {
  // Qt's radio buttons by default exclude each other among siblings, and then the second call
  // would clear the first button. Here both must stay checked: setting a state touches only the
  // button named, and the grouping happens on a click.
  view.setChecked(item::kRadioDefault, true);
  view.setChecked(item::kRadioLumora, true);
  EXPECT_TRUE(view.isChecked(item::kRadioDefault));
  EXPECT_TRUE(view.isChecked(item::kRadioLumora));
  QTest::mouseClick(dialog.control(item::kRadioDefault), Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_TRUE(view.isChecked(item::kRadioDefault));
  EXPECT_FALSE(view.isChecked(item::kRadioLumora));
  QTest::mouseClick(dialog.control(item::kRadioDefault), Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_TRUE(view.isChecked(item::kRadioDefault)) << "a checked radio button stays checked";
  // The second click changes no state, yet it is reported like the first.
  EXPECT_EQ(events.commands, (std::vector{item::kRadioDefault, item::kRadioDefault}));
}

TEST_F(DialogTest, SliderActionsReachTheHandlerWithTheirCodes) {
  // With the range 0 to 14 and a start at 6, End goes to 14 and Left then steps back to 13.
  view.setSliderRange(item::kMicSlider, 0, 14);
  view.setSliderPageSize(item::kMicSlider, 1);
  view.setSliderPosition(item::kMicSlider, 6);
  QWidget* slider = dialog.control(item::kMicSlider);
  QTest::keyClick(slider, Qt::Key_End);
  EXPECT_EQ(view.sliderPosition(item::kMicSlider), 14);
  QTest::keyClick(slider, Qt::Key_Left);
  EXPECT_EQ(view.sliderPosition(item::kMicSlider), 13);
  using P = std::pair<int, SliderChange>;
  // Each key click yields two reports, first the action and then kEnded, so two keys make four
  // entries.
  EXPECT_EQ(events.scrolls, (std::vector{P{item::kMicSlider, SliderChange::kToMaximum},
                                         P{item::kMicSlider, SliderChange::kEnded},
                                         P{item::kMicSlider, SliderChange::kStepDown},
                                         P{item::kMicSlider, SliderChange::kEnded}}));
  view.setSliderPosition(item::kMicSlider, 2);
  EXPECT_EQ(events.scrolls.size(), 4U) << "positions set by the program report nothing";
}

TEST_F(DialogTest, ViewSettersReachTheirControls) {
  view.setSliderPrimaryColor(item::kHeadphoneSlider, {255, 192, 46});
  EXPECT_EQ(view.sliderPrimaryColor(item::kHeadphoneSlider), (Colour{255, 192, 46}));
  view.setSliderTickMarks(item::kAuxSlider, true);
  EXPECT_TRUE(dialog.controlAs<CustomDrawSlider>(item::kAuxSlider)->tickMarks());
  view.setImageButtonBitmaps(item::kMicIcon, {137, 137, 157});
  EXPECT_EQ(view.imageButtonBitmaps(item::kMicIcon), (ImageButtonBitmaps{137, 137, 157}));
  EXPECT_TRUE(view.setPictureBitmap(item::kGearPicture, bmp::kGear));
  // An unknown bitmap number is reported through the return value, and so is a control that cannot
  // show a picture.
  EXPECT_FALSE(view.setPictureBitmap(item::kGearPicture, 4242));
  EXPECT_FALSE(view.setPictureBitmap(item::kCaption, bmp::kGear)) << "not a picture";
  view.setPolygonButtonLook(item::kCloseButton, 0, {255, 255, 255});
  EXPECT_EQ(dialog.controlAs<PolygonButton>(item::kCloseButton)->bevel(), 0);
  view.enableControl(item::kSetAsDefault, false);
  EXPECT_FALSE(view.isControlEnabled(item::kSetAsDefault));
  view.showControl(item::kHeadphoneSlider, true);
  // True although the dialog was never shown: the view reports the control's own state, not
  // whether it can be seen on screen.
  EXPECT_TRUE(view.isControlShown(item::kHeadphoneSlider));
  view.setTaskbarText("Qorvane");
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Qorvane"));
  EXPECT_TRUE(view.setSmallIcon(kProgramIcon));
  EXPECT_FALSE(view.setSmallIcon(4242));
  // No control has the identifier 1015. Setters must then do nothing, and getters must return
  // false or an empty text.
  EXPECT_FALSE(view.hasControl(1015));
  view.enableControl(1015, true);  // unknown identifiers are ignored
  EXPECT_FALSE(view.isChecked(1015));
  EXPECT_EQ(view.controlText(1015), "");
  // The text comes back as it was set, with the doubled ampersand that Qt draws as a single one.
  EXPECT_EQ(view.controlText(item::kSaveAndExit), "Save && Exit");
  // Agrees with the font resolution that the test environment sets before the application is
  // created.
  EXPECT_EQ(view.displayDpiX(), 96);
}

TEST_F(DialogTest, ClosingBySystemIsACancelAndDestroyingIsNot) {
  dialog.show();
  dialog.close();
  EXPECT_EQ(events.cancels, 1);
  // Shown again so that the visibility check at the end depends on destroyWindow(). The cancel
  // count must stay at the one from close().
  dialog.show();
  view.destroyWindow();
  EXPECT_EQ(events.cancels, 1);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DialogTest, TimersFireUntilStopped) {
  view.startDialogTimer(1, 5);
  // Waiting for two reports shows that the timer repeats; 5000 ms is only the limit for a slow
  // machine.
  ASSERT_TRUE(QTest::qWaitFor([this] { return events.timers.size() >= 2; }, 5000));
  view.stopDialogTimer(1);
  // How often the timer fired before the stop is not predictable, so the count is taken after it
  // and must not grow while events are processed for another 30 ms.
  const std::size_t fired = events.timers.size();
  QTest::qWait(30);
  EXPECT_EQ(events.timers.size(), fired);
  EXPECT_EQ(events.timers.front(), 1);
}

TEST_F(DialogTest, TasksPostedFromAnotherThreadRunOnTheUiThreadInOrder) {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) {
      // `i` is captured by value because the task runs after the loop has ended. The vectors are
      // captured by reference and must outlive the tasks.
      view.postToUiThread([&order, &threads, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  });
  // Joining first means that all three tasks are queued before any is run, and that the order
  // checked is the order of posting.
  poster.join();
  view.runPostedTasks();  // without the event loop
  EXPECT_EQ(order, (std::vector{0, 1, 2}));
  // The other way to run a task: nothing calls runPostedTasks() here, the event loop picks it up
  // during the wait.
  view.postToUiThread([&order] { order.push_back(3); });
  ASSERT_TRUE(QTest::qWaitFor([&order] { return order.size() == 4; }, 5000));
  // Each of the first three tasks noted the thread it ran on, which must be this one and not the
  // poster's.
  for (const auto id : threads) {
    EXPECT_EQ(id, std::this_thread::get_id());
  }
}

TEST_F(DialogTest, StartupLookShowsTheVisibleControls) {
  applyStartupLook(view);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(view.controlText(item::kCaption), "Qorvane (No device connected)");
  EXPECT_TRUE(view.isChecked(item::kLegendEnable));
  EXPECT_FALSE(view.isControlEnabled(item::kHdcpCheck));
  const QImage image = client();
  // The gear picture is painted from its bitmap; the close button is white on the strip.
  auto* gear = dialog.controlAs<BitmapPicture>(item::kGearPicture);
  // An assertion, so that the test ends here if the picture has no bitmap.
  ASSERT_TRUE(gear->hasBitmap());
  const QRect close = dialog.control(item::kCloseButton)->geometry();
  EXPECT_EQ(image.pixel(close.right() - 1, close.top() + 1), qRgb(255, 255, 255));
  const QRect save = dialog.control(item::kSaveAndExit)->geometry();
  // The sample lies near the top right corner, on the button's face; the next one lies at the
  // bottom left, where the button is cut away and the parent's background shows through.
  EXPECT_EQ(image.pixel(save.right() - 2, save.top() + 2), qRgb(220, 220, 220));
  EXPECT_EQ(image.pixel(save.left() + 1, save.bottom() - 1), qRgb(240, 240, 240))
      << "the cut corner shows the dialog";
  const QRect legend = dialog.control(item::kLegendDisable)->geometry();
  EXPECT_EQ(image.pixel(legend.right() - 1, legend.center().y()), qRgb(240, 240, 240))
      << "check boxes sit on the dialog's grey, not on the button face";
}

}  // namespace
}  // namespace qorvane::ui
