// The native dialog as the logic sees it (DialogView) and as the user sees it: clicks and keys
// become the logic's events, the custom controls paint what they are told, the chrome paints
// and moves the window.
#include <windows.h>
// After <windows.h>, whose declarations it uses.
#include <commctrl.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "ui/logic/control_geometry.h"
#include "ui/logic/dialog_ids.h"
#include "ui/win32/main_dialog.h"
#include "ui/win32/win32_util.h"

namespace qorvane::ui::win32 {
namespace {

using testing::Canvas;
using testing::pumpUntil;

// Each kind of event has its own record, so a test can check the order within one kind, but not
// between a command and a scroll.
struct Recorder final : DialogEvents {
  void onCommand(int id) override { commands.push_back(id); }
  void onScroll(int id, SliderChange code) override { scrolls.emplace_back(id, code); }
  void onTimer(int id) override { timers.push_back(id); }
  void onCancel() override { ++cancels; }
  std::vector<int> commands;
  std::vector<std::pair<int, SliderChange>> scrolls;
  std::vector<int> timers;
  int cancels = 0;
};

class View : public ::testing::Test {
 protected:
  // The recorder is attached after creation, so whatever the dialog raises while it is being
  // created is not recorded.
  void SetUp() override {
    ASSERT_TRUE(dialog_.create());
    dialog_.setEventHandler(&events_);
  }
  // Members are destroyed in reverse order, events_ before dialog_. Detaching the handler here
  // keeps the dialog from calling a recorder that no longer exists while it is torn down.
  void TearDown() override { dialog_.setEventHandler(nullptr); }

  HWND item(int id) const { return dialog_.control(id); }
  // The message is sent, not posted, and the window belongs to this thread, so the click has been
  // handled when this returns and no pumping is needed.
  void click(int id) { SendMessageW(item(id), BM_CLICK, 0, 0); }
  // What a picture's background erasing paints into `canvas`.
  void eraseInto(int id, Canvas& canvas) {
    SendMessageW(item(id), WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.dc()), 0);
  }
  // What a control paints when asked to paint into `canvas`.
  void paintInto(int id, Canvas& canvas) {
    // WM_PRINTCLIENT makes the control draw into the given device context instead of the screen,
    // so the window need not be visible.
    SendMessageW(item(id), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()),
                 PRF_CLIENT | PRF_ERASEBKGND);
  }

  MainDialog dialog_;
  Recorder events_;
};

TEST_F(View, ClicksReachTheLogicAfterAutoCheckBoxesToggled) {
  // The box starts checked so that the single click below has to leave it unchecked.
  dialog_.setChecked(item::kHdcpCheck, true);
  EXPECT_TRUE(events_.commands.empty()) << "setting a check state reports no command";
  click(item::kHdcpCheck);
  EXPECT_FALSE(dialog_.isChecked(item::kHdcpCheck));
  click(item::kSaveAndExit);  // owner-drawn polygon button
  click(item::kAuxIcon);      // owner-drawn image button, hidden but clickable
  EXPECT_EQ(events_.commands,
            (std::vector<int>{item::kHdcpCheck, item::kSaveAndExit, item::kAuxIcon}));
  EXPECT_EQ(events_.cancels, 0);
}

TEST_F(View, ClosingThroughTheSystemCancelsOnceButDestroyWindowDoesNot) {
  SendMessageW(dialog_.window(), WM_CLOSE, 0, 0);  // becomes a posted IDCANCEL command
  // The send returns while the command is still in the queue, so the window goes, and the cancel
  // is counted, only once messages are pumped.
  ASSERT_TRUE(pumpUntil([&] { return dialog_.window() == nullptr; }));
  EXPECT_EQ(events_.cancels, 1);

  MainDialog other;
  ASSERT_TRUE(other.create());
  Recorder recorder;
  other.setEventHandler(&recorder);
  // This takes effect before it returns, so the checks below follow without pumping.
  other.destroyWindow();
  EXPECT_EQ(other.window(), nullptr);
  EXPECT_EQ(recorder.cancels, 0);
}

TEST_F(View, EnterAndEscapeNeverEndTheDialog) {
  ShowWindow(dialog_.window(), SW_SHOW);
  HWND focus = item(item::kHdcpCheck);
  SetFocus(focus);
  // The keys are posted because a sent message would go straight to the check box's window
  // procedure and bypass the message loop, the place where dialog keys are usually interpreted.
  for (const WPARAM key : {WPARAM{VK_ESCAPE}, WPARAM{VK_RETURN}}) {
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    // In a key-up message bits 30 and 31 are set (the key was down and is being released), and the
    // low word is the repeat count, 1.
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
  }
  // Seen after the keys: the window is still there for it, then the system close ends it.
  bool alive_after_keys = false;
  // Capturing locals by reference works because the loop below runs this task before the test
  // function returns.
  dialog_.postToUiThread([&] {
    alive_after_keys = dialog_.window() != nullptr;
    PostMessageW(dialog_.window(), WM_CLOSE, 0, 0);
  });
  // Returns once the dialog has ended. Had one of the keys ended it earlier, alive_after_keys
  // would still be false.
  MainDialog::runMessageLoop(dialog_.window());
  EXPECT_TRUE(alive_after_keys);
  EXPECT_EQ(events_.cancels, 1) << "only the close cancels";
  EXPECT_TRUE(events_.commands.empty()) << "Enter pressed no button";
}

TEST_F(View, SliderKeysMoveItAndReportTheTrackbarCodes) {
  const int id = item::kMicSlider;
  dialog_.setSliderRange(id, 0, 14);
  dialog_.setSliderPageSize(id, 1);
  dialog_.setSliderPosition(id, 6);
  EXPECT_EQ(dialog_.sliderPosition(id), 6);
  // The steps depend on their order, as each starts where the previous one stopped: 6, 7, 6, 7,
  // 14, 0. Up and down in the codes refer to the value, so Page Down (VK_NEXT) gives kPageUp and,
  // with a page size of 1, moves from 6 to 7.
  const struct {
    WPARAM key;
    SliderChange code;
    int position;
  } steps[] = {
      {VK_RIGHT, SliderChange::kStepUp, 7},   {VK_LEFT, SliderChange::kStepDown, 6},
      {VK_NEXT, SliderChange::kPageUp, 7},    {VK_END, SliderChange::kToMaximum, 14},
      {VK_HOME, SliderChange::kToMinimum, 0},
  };
  for (const auto& s : steps) {
    // Cleared for each step, so that the comparison below sees this key's two reports alone: the
    // movement from the key-down and kEnded from the key-up.
    events_.scrolls.clear();
    SendMessageW(item(id), WM_KEYDOWN, s.key, 1);
    SendMessageW(item(id), WM_KEYUP, s.key, 0xC0000001);
    EXPECT_EQ(dialog_.sliderPosition(id), s.position);
    const std::vector<std::pair<int, SliderChange>> want = {{id, s.code},
                                                            {id, SliderChange::kEnded}};
    EXPECT_EQ(events_.scrolls, want);
  }
  EXPECT_EQ(dialog_.sliderPosition(item::kHdcpCheck), 0) << "not a slider";
}

TEST_F(View, TasksPostedFromOtherThreadsRunInOrderOnTheWindowsThread) {
  const DWORD ui_thread = GetCurrentThreadId();
  // This vector has no lock: the tasks are expected to run on this thread only, which wrong_thread
  // checks.
  std::vector<int> ran;
  std::atomic<bool> wrong_thread{false};
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      dialog_.postToUiThread([&, i] {
        wrong_thread = wrong_thread || GetCurrentThreadId() != ui_thread;
        ran.push_back(i);
      });
    }
  });
  // Joining before any message is pumped also requires that posting does not wait for the task to
  // run; if it did, both threads would wait for each other here.
  poster.join();
  ASSERT_TRUE(pumpUntil([&] { return ran.size() == 50; }));
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  }
  EXPECT_FALSE(wrong_thread);
}

TEST_F(View, TextsRoundTripAsUtf8AndUnknownControlsAnswerEmpty) {
  // The caption buttons draw their symbols; their window texts are their names.
  EXPECT_EQ(dialog_.controlText(item::kCloseButton), "Close");
  EXPECT_EQ(dialog_.controlText(item::kMinimizeButton), "Minimise");
  // The text is 4 UTF-16 units (1 + 1 + 2) but 8 UTF-8 bytes (3 + 1 + 4), so a length counted in
  // one form would be wrong for the other.
  dialog_.setControlText(item::kSaveAndExit, "\u2715 \U0001F5D5");  // one unit, a surrogate pair
  EXPECT_EQ(dialog_.controlText(item::kSaveAndExit), "\u2715 \U0001F5D5");
  dialog_.setCaption("Qorvane (No device connected)");
  EXPECT_EQ(dialog_.controlText(item::kCaption), "Qorvane (No device connected)");
  // No control has the identifier 1015; the queries must answer with an empty text or false
  // instead of failing.
  EXPECT_FALSE(dialog_.hasControl(1015));
  EXPECT_EQ(dialog_.controlText(1015), "");
  EXPECT_FALSE(dialog_.isChecked(1015));
  // These are the states the dialog is created with, as nothing in this test shows, hides, enables
  // or disables a control.
  EXPECT_FALSE(dialog_.isControlShown(item::kHeadphoneSlider));
  EXPECT_TRUE(dialog_.isControlShown(item::kHdcpCheck));
  EXPECT_FALSE(dialog_.isControlEnabled(item::kLegendDisable));
}

TEST_F(View, PicturesKeepTheirBitmapWhenANewOneCannotBeLoaded) {
  EXPECT_TRUE(dialog_.setPictureBitmap(item::kGearPicture, bmp::kGear));
  EXPECT_FALSE(dialog_.setPictureBitmap(item::kGearPicture, 9999));
  const BitmapPicture* gear = dialog_.picture(item::kGearPicture);
  ASSERT_NE(gear, nullptr);
  // Still the width of the first bitmap, which shows that the failed load did not replace it.
  EXPECT_EQ(gear->bitmapSize().cx, 26);
  EXPECT_FALSE(dialog_.setPictureBitmap(item::kHdcpCheck, bmp::kGear)) << "not a picture";

  // Painted stretched over the whole picture; without a bitmap, in the face colour.
  RECT r{};
  GetClientRect(item(item::kGearPicture), &r);
  Canvas with(r.right, r.bottom);
  // A colour the picture is not expected to contain, so that a pixel left unpainted can be told
  // from a painted one.
  with.fill(colorRef(1, 2, 3));
  eraseInto(item::kGearPicture, with);
  EXPECT_EQ(with.rgb(0, 0), 0xFFFFFFU) << "the gear's white corner";
  EXPECT_NE(with.rgb(r.right / 2, r.bottom / 2), 0x010203U);
  Canvas without(r.right, r.bottom);
  eraseInto(item::kLoudSpeakerPictures[0], without);
  // The expected value is taken from the system colour, so the check does not depend on the
  // desktop's colour scheme.
  const Colour face = fromColorRef(GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(without.rgb(1, 1),
            (std::uint32_t{face.red} << 16U) | (std::uint32_t{face.green} << 8U) | face.blue);
}

TEST_F(View, IconsComeFromTheResources) {
  EXPECT_TRUE(dialog_.setSmallIcon(kProgramIcon));
  EXPECT_NE(SendMessageW(dialog_.window(), WM_GETICON, ICON_SMALL, 0), 0);
  // An identifier without an icon resource is reported as false.
  EXPECT_FALSE(dialog_.setSmallIcon(999));
}

// ---------------------------------------------------------------------------------------
// Painting

std::uint32_t rgbOf(COLORREF c) {
  // A COLORREF keeps red in its lowest byte, the reverse of what Canvas::rgb gives: 0x030201
  // becomes 0x010203.
  const Colour v = fromColorRef(c);
  return (std::uint32_t{v.red} << 16U) | (std::uint32_t{v.green} << 8U) | v.blue;
}

TEST_F(View, SliderPaintsItsThumbChannelFramesAndTicks) {
  const int id = item::kAuxSlider;
  HWND slider = item(id);
  dialog_.setSliderRange(id, 0, 6);
  // Position 3 of 0 to 6 puts the thumb in the middle, away from the left end of the channel,
  // where the frame and the first tick are read.
  dialog_.setSliderPosition(id, 3);
  dialog_.setSliderPrimaryColor(id, {255, 192, 46});
  RECT client{};
  GetClientRect(slider, &client);
  RECT thumb{};
  RECT channel{};
  // The rectangles come from the control itself, so the sampled pixels follow its layout instead
  // of fixed coordinates.
  SendMessageW(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  SendMessageW(slider, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  const std::vector<Box> ticks =
      tickRects({channel.left, channel.top, channel.right, channel.bottom}, 6);
  // A range of 6 has a tick at both ends, which makes 7.
  ASSERT_EQ(ticks.size(), 7U);
  const Box& first = ticks.front();

  for (const bool with_ticks : {false, true}) {
    SCOPED_TRACE(with_ticks);
    dialog_.setSliderTickMarks(id, with_ticks);
    // A new canvas for each round, so that ticks cannot be left over from an earlier one.
    Canvas canvas(client.right, client.bottom);
    paintInto(id, canvas);
    // The thumb is a circle in the primary colour, outlined darker.
    const Box circle = thumbEllipse({thumb.left, thumb.top, thumb.right, thumb.bottom});
    const int cx = (circle.left + circle.right) / 2;
    const int cy = (circle.top + circle.bottom) / 2;
    // The primary colour set above: 255, 192, 46 is FF, C0, 2E.
    EXPECT_EQ(canvas.rgb(cx, cy), 0xFFC02EU);
    EXPECT_EQ(canvas.rgb(cx, circle.top), rgbOf(dialog_.slider(id)->outlineColor()));
    // The outer channel frame, then the dark inner frame.
    EXPECT_EQ(canvas.rgb(channel.left, (channel.top + channel.bottom) / 2), 0x000206U);
    EXPECT_EQ(canvas.rgb(channel.left + 1, (channel.top + channel.bottom) / 2), 0x444547U);
    // A tick's outline shows above the channel, where nothing else is drawn.
    const bool dark = canvas.rgb(first.left, first.top) == 0x444547U;
    EXPECT_EQ(dark, with_ticks);
  }
}

TEST_F(View, ImageButtonsDrawTheBitmapOfTheirState) {
  // Grey speaker while enabled, red speaker while disabled (the disabled identifier).
  const int id = item::kAuxIcon;
  dialog_.setImageButtonBitmaps(id, {bmp::kAuxOn, bmp::kAuxOn, bmp::kAuxOff});
  RECT r{};
  GetClientRect(item(id), &r);
  const auto redPixels = [&] {
    Canvas canvas(r.right, r.bottom);
    paintInto(id, canvas);
    int red = 0;
    for (int y = 0; y < r.bottom; ++y) {
      for (int x = 0; x < r.right; ++x) {
        const std::uint32_t p = canvas.rgb(x, y);
        // Counts strong red with little green. A grey pixel has equal channels and cannot match:
        // at 200, 200, 200 the green is too high.
        red += ((p >> 16U) & 0xFFU) > 160 && ((p >> 8U) & 0xFFU) < 100 ? 1 : 0;
      }
    }
    return red;
  };
  EXPECT_EQ(redPixels(), 0);
  // Only the enabled state changes between the two counts, so the red pixels must come from the
  // bitmap chosen for it.
  dialog_.enableControl(id, false);
  EXPECT_GT(redPixels(), 10);
  EXPECT_EQ(dialog_.imageButtonBitmaps(id),
            (ImageButtonBitmaps{bmp::kAuxOn, bmp::kAuxOn, bmp::kAuxOff}));
}

TEST_F(View, PolygonButtonsKeepTheShapeTheyWereGivenWhenAttached) {
  // The caption buttons are painted as plain rectangles (bevel 0) but keep the cut corner.
  dialog_.setPolygonButtonLook(item::kCloseButton, 0, {255, 255, 255});
  for (const int id : {item::kSaveAndExit, item::kCloseButton}) {
    SCOPED_TRACE(id);
    RECT r{};
    GetClientRect(item(id), &r);
    // GetWindowRgn copies into a region that must already exist, so an empty one is made first;
    // the copy belongs to the test, which deletes it.
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(item(id), shape), ERROR);
    EXPECT_FALSE(PtInRegion(shape, 1, r.bottom - 2)) << "the cut corner takes no clicks";
    // Only the bottom left corner is cut; the bottom right and top left ones still belong to the
    // button.
    EXPECT_TRUE(PtInRegion(shape, r.right - 2, r.bottom - 2));
    EXPECT_TRUE(PtInRegion(shape, 1, 1));
    DeleteObject(shape);
  }
  // Painted: the face inside, the cut corner left as it was (Save & Exit keeps bevel 12).
  RECT r{};
  GetClientRect(item(item::kSaveAndExit), &r);
  Canvas canvas(r.right, r.bottom);
  canvas.fill(colorRef(1, 2, 3));
  paintInto(item::kSaveAndExit, canvas);
  EXPECT_EQ(canvas.rgb(r.right - 3, 2), 0xDCDCDCU);
  // The fill colour is still there, so painting did not touch the cut corner.
  EXPECT_EQ(canvas.rgb(1, r.bottom - 2), 0x010203U);
  Canvas close(r.right, r.bottom);
  GetClientRect(item(item::kCloseButton), &r);
  close.fill(colorRef(1, 2, 3));
  paintInto(item::kCloseButton, close);
  EXPECT_EQ(close.rgb(1, r.bottom - 2), 0xFFFFFFU) << "bevel 0 paints the whole rectangle";
}

TEST_F(View, TitleStripIsWhiteAndAsHighAsTheTitleBarAndDragsTheWindow) {
  const int width = [&] {
    RECT r{};
    GetClientRect(dialog_.window(), &r);
    return r.right;
  }();
  const auto pixelAt = [&](int y) {
    // What the window shows, read back from its client area.
    ShowWindow(dialog_.window(), SW_SHOWNOACTIVATE);
    // RDW_UPDATENOW has the erasing and painting done before this returns, so the pixel read next
    // shows the current state.
    RedrawWindow(dialog_.window(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = GetDC(dialog_.window());
    const COLORREF c = GetPixel(dc, width - 60, y);
    ReleaseDC(dialog_.window(), dc);
    return rgbOf(c);
  };
  EXPECT_EQ(dialog_.titleBarHeight(), 32);
  // With a height of 32, row 28 lies in the strip and row 36 below it. After the change to 48, row
  // 44 has to be white as well.
  EXPECT_EQ(pixelAt(28), 0xFFFFFFU);
  EXPECT_EQ(pixelAt(36), 0xF0F0F0U);
  dialog_.setTitleBarHeight(48);
  EXPECT_EQ(pixelAt(44), 0xFFFFFFU);
  // The drag zone takes the new height at the next size change only.
  EXPECT_EQ(dialog_.dragZone().bottom, 32);
  // Minimising and restoring causes size changes yet ends at the original size, so the zone's
  // right edge can still be compared with the width measured at the start.
  ShowWindow(dialog_.window(), SW_MINIMIZE);
  ShowWindow(dialog_.window(), SW_RESTORE);
  EXPECT_EQ(dialog_.dragZone().bottom, 48);
  EXPECT_EQ(dialog_.dragZone().right, width);
}

}  // namespace
}  // namespace qorvane::ui::win32
