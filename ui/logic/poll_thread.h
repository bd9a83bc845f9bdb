#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/persisted_state.h"
#include "device/device_control.h"
#include "platform/clock.h"
#include "ui/logic/control_look.h"
#include "ui/logic/dialog_ids.h"
#include "ui/logic/dialog_view.h"

namespace qorvane::ui {

// What the user is doing with the controls, as the user-interface thread tells the poll
// thread: a cycle leaves the box's values alone while a slider is dragged, and drops what it
// read of them when the user changed a value meanwhile (the read may predate the write).
struct UserActivity {
  std::atomic<bool> dragging{false};
  std::atomic<std::uint32_t> changes{0};
};

// The background thread that follows the box's headset and auxiliary jacks about once a
// second and brings the audio controls into line. Each cycle also reads the values another
// program may change (HDCP, volumes and mutes, where the box's type can read them) and shows
// those that differ from what the controls show; it never writes to the box. A cycle's control
// changes, if any, run on the user-interface thread as one task (posted through the view), and the
// thread waits for it; without a box only the first cycle after a start or a pause has any. Pausing
// stops it at its next pause point (before every device read and that task, and in every wait,
// which a pause cuts short); pauses nest. A cycle that a pause interrupted ends there: what it read
// before the pause may no longer hold (the box may be gone), so it posts nothing, and the
// next cycle reads again. A jack state counts as shown only once its change reached the
// controls.
class PollThread {
 public:
  // Starts a thread running `body`; std::thread by default. May throw, as std::thread does
  // when the system has no thread to give.
  using Spawn = std::function<std::thread(std::function<void()> body)>;

  struct Deps {
    device::DeviceControl& device;
    const std::atomic<bool>& device_present;
    app::MuteStates& mutes;
    DialogView& view;
    Clock& clock;
    Spawn spawn = {};
    // Without it, the values are read on every cycle.
    const UserActivity* activity = nullptr;
  };
  using BoxValues = DeviceSnapshot::BoxValues;

  static constexpr Clock::Duration kPeriod{1000};
  static constexpr Clock::Duration kJackGap{50};
  static constexpr Clock::Duration kRetryWait{100};
  static constexpr int kRetries = 5;

  explicit PollThread(Deps deps);
  ~PollThread();  // stops the thread; must run on the user-interface thread
  PollThread(const PollThread&) = delete;
  PollThread& operator=(const PollThread&) = delete;

  // Starts the thread. When no thread can be had it stays stopped and the dialog runs without
  // following the jacks; the result says whether it started.
  bool start();
  bool running() const;

  // User-interface thread only.
  void pausePollThread();
  void resumePollThread();
  // Stops the thread for good; it touches no control afterwards.
  void stop();
  // Runs the control changes the thread is waiting for.
  void runUiTasks();
  // What the controls show of the HDCP state and volumes (the mutes are in the mute states),
  // set while the thread is paused or before it starts; the cycles compare the box with it.
  void takeShown(const BoxValues& shown);

  // For tests: cycles begun so far, and whether the thread is parked at a pause point.
  int cycles() const;
  bool parked() const;

 private:
  struct Task {
    std::function<void()> fn;
    bool done = false;
    bool failed = false;  // a control failed on the user-interface thread
  };

  // Each step below answers whether the cycle goes on: false once the thread is to stop or a
  // pause interrupted the cycle.
  void proc();
  void cycle();
  // Parks while the thread is paused.
  bool pausePoint();
  bool wait(Clock::Duration d);
  // Runs `fn` on the user-interface thread and waits for it; false also when it failed.
  bool ui(std::function<void()> fn);
  // A jack read takes the state it hands on (a failed read may still hand one on) and
  // otherwise leaves `state` as it was.
  bool readWithRetries(device::Jack jack, device::JackState& state);
  bool readOnce(device::Jack jack, device::JackState& state);
  // A mute read that fails leaves the state as it was.
  bool readMute(device::AudioChannel channel);
  // Reads the box's HDCP state, volumes and mutes where its type can, into `changed` where
  // they differ from what is shown. A failed read ends the reads (the box is busy or gone);
  // the next cycle asks again.
  bool readBoxValues(BoxValues& changed);
  // Applies the look on the user-interface thread and waits for it; nothing when empty.
  bool show(const ControlLook& look);
  // Shows the cycle's snapshot. Its box values reach the controls, and count as shown, only
  // when the user changed nothing since `changes` was seen.
  bool showCycle(const DeviceSnapshot& s, std::uint32_t changes);
  bool runOneTask(std::unique_lock<std::mutex>& lock);

  Deps d_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task*> tasks_;
  int pauses_ = 0;
  bool parked_ = false;
  bool stopping_ = false;
  bool finished_ = true;
  int cycles_ = 0;
  std::thread thread_;
  // Lets a wake-up posted to the user-interface thread find out whether this object still
  // exists; only that thread reads or clears it.
  std::shared_ptr<std::atomic<PollThread*>> self_ =
      std::make_shared<std::atomic<PollThread*>>(this);

  // The thread's own jack states. A known state is the one the controls show; the first
  // state a read gives counts as a change.
  using JackState = device::JackState;
  JackState headset_known_ = JackState::kUnknown;
  JackState headset_current_ = JackState::kUnknown;
  JackState aux_known_ = JackState::kUnknown;
  JackState aux_current_ = JackState::kUnknown;
  JackState fallback_known_ = JackState::kUnknown;
  JackState fallback_after_change_ = JackState::kUnknown;
  JackState fallback_unchanged_ = JackState::kUnknown;
  // What the controls show of the box's values (under mutex_; mutes unused).
  BoxValues shown_;
  // A pause came since the current cycle began (written under mutex_).
  bool interrupted_ = false;
  // The look without a box has been shown since the thread started or was last paused.
  bool absent_shown_ = false;
};

}  // namespace qorvane::ui
