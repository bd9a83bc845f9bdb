// The simulator panel follows the boxes' state files instead of reading them on a timer.
#include "ui/qt/simulator_panel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/ui/qt_environment.h"

namespace qorvane::ui {
namespace {

// One box whose state the test sets; every read is counted.
class FakeBoxes final : public app::SimControls {
 public:
  explicit FakeBoxes(std::filesystem::path file) : file_(std::move(file)) {}
  std::size_t box_count() const override { return 1; }
  int device_type(std::size_t /*box*/) const override { return 0; }
  bool plugged(std::size_t /*box*/) const override { return true; }
  bool set_plugged(std::size_t /*box*/, bool /*plugged*/) override { return false; }
  sim::BoxState state(std::size_t /*box*/) override {
    ++reads;
    return box;
  }
  void change_state(std::size_t /*box*/, const std::function<void(sim::BoxState&)>& edit) override {
    edit(box);
  }
  std::filesystem::path state_file(std::size_t /*box*/) const override { return file_; }

  sim::BoxState box;
  int reads = 0;

 private:
  std::filesystem::path file_;
};

// Replaces the file as the simulated box does: a temporary renamed over it.
void replace(const std::filesystem::path& file, const char* text) {
  const auto temporary = file.string() + ".tmp";
  std::ofstream(temporary) << text;
  std::filesystem::rename(temporary, file);
}

// Runs the event loop until `done` holds or 5 s have passed.
template <typename Done>
bool processUntil(Done done) {
  const QDeadlineTimer deadline(5000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return done();
}

// Runs the event loop for `ms` of wall time (the panel's own timers need it to pass).
void processFor(int ms) {
  const QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

TEST(SimulatorPanel, ReadsTheBoxAgainWhenItsFileIsReplacedAndOtherwiseNot) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path file = dir.filePath(QStringLiteral("box.json")).toStdString();
  replace(file, "{}");
  FakeBoxes boxes(file);
  boxes.box.hdcp = 1;
  SimulatorPanel panel(boxes);
  EXPECT_EQ(panel.hdcpLabel(0)->text(), QStringLiteral("on"));

  // A change that never reaches the file is not seen: the panel does not poll.
  boxes.box.hdcp = 0;
  const int reads = boxes.reads;
  processFor(3 * SimulatorPanel::kRefreshMs);
  EXPECT_EQ(boxes.reads, reads);
  EXPECT_EQ(panel.hdcpLabel(0)->text(), QStringLiteral("on"));

  // Another program replaces the file: the panel shows the box as it is now, every time.
  for (const char* text : {"{\"a\": 1}", "{\"a\": 2}"}) {
    replace(file, text);
    ASSERT_TRUE(processUntil([&] { return panel.hdcpLabel(0)->text() == QStringLiteral("off"); }))
        << text;
    boxes.box.hdcp = 1;
    replace(file, "{}");
    ASSERT_TRUE(processUntil([&] { return panel.hdcpLabel(0)->text() == QStringLiteral("on"); }));
    boxes.box.hdcp = 0;
  }
}

TEST(SimulatorPanel, ABoxWithoutAFileIsReadOnATimer) {
  FakeBoxes boxes({});
  boxes.box.hdcp = 1;
  SimulatorPanel panel(boxes);
  boxes.box.hdcp = 0;
  EXPECT_TRUE(processUntil([&] { return panel.hdcpLabel(0)->text() == QStringLiteral("off"); }));
}

}  // namespace
}  // namespace qorvane::ui
