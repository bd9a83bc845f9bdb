/*
 * Builds one group of check boxes and labels per simulated box and keeps it in step with the
 * simulator. A click writes through sim_ and then calls refresh(), which reads the boxes back, so
 * the widgets show what a box holds and not what was clicked. Changes from outside arrive as file
 * or folder notifications, which filesChanged() gathers into one refresh() through settle_. If a
 * box has no state file, a repeating timer polls as well. The index into rows_ is the box number
 * that sim_ expects.
 */
#include "ui/qt/simulator_panel.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdint>

namespace qorvane::ui {
namespace {

// Any nonzero mute counts: level(40, 1) gives "volume 40, muted".
QString level(std::uint8_t volume, std::uint8_t mute) {
  return QStringLiteral("volume %1%2")
      .arg(volume)
      .arg(mute != 0 ? QStringLiteral(", muted") : QString());
}

// Shows `on` without reporting a click: refresh() keeps the boxes in step with the box.
void showChecked(QCheckBox* box, bool on) {
  if (box->isChecked() != on) {
    box->setChecked(on);
  }
}

}  // namespace

SimulatorPanel::SimulatorPanel(app::SimControls& sim, QWidget* parent)
    : QWidget(parent),
      sim_(sim),
      timer_(new QTimer(this)),
      watcher_(new QFileSystemWatcher(this)),
      settle_(new QTimer(this)) {
  setWindowTitle(QStringLiteral("Qorvane simulator"));
  // Only the dialog ends the program; this window closes with it.
  setAttribute(Qt::WA_QuitOnClose, false);
  auto* layout = new QVBoxLayout(this);
  // The rows must exist before the first refresh(), which loops over rows_ and not over
  // box_count().
  for (std::size_t box = 0; box < sim_.box_count(); ++box) {
    addBox(box, layout);
  }
  layout->addStretch();
  refresh();
  settle_->setSingleShot(true);
  settle_->setInterval(kSettleMs);
  connect(settle_, &QTimer::timeout, this, &SimulatorPanel::refresh);
  // One box without a file is enough to start polling, and each poll then reads the watched boxes
  // too.
  if (!watchFiles()) {
    connect(timer_, &QTimer::timeout, this, &SimulatorPanel::refresh);
    timer_->start(kRefreshMs);
  }
}

bool SimulatorPanel::watchFiles() {
  bool all = true;
  QStringList paths;
  for (std::size_t box = 0; box < sim_.box_count(); ++box) {
    const std::filesystem::path file = sim_.state_file(box);
    // The loop goes on after a box without a file, so the others are still watched. With a file
    // for box 0 and none for box 1, `paths` holds the file and folder of box 0 and the result is
    // false.
    if (file.empty()) {
      all = false;
      continue;
    }
    // The folder too: a file is replaced by renaming another over it, which ends the watch
    // on the file itself.
    const QString path = QString::fromStdString(file.string());
    paths << path << QFileInfo(path).absolutePath();
  }
  // Boxes whose files share a folder would otherwise list it twice.
  paths.removeDuplicates();
  if (!paths.isEmpty()) {
    (void)watcher_->addPaths(paths);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &SimulatorPanel::filesChanged);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &SimulatorPanel::filesChanged);
  }
  return all;
}

void SimulatorPanel::filesChanged() {
  // A replaced file is no longer watched; the new one is.
  for (std::size_t box = 0; box < sim_.box_count(); ++box) {
    const std::filesystem::path file = sim_.state_file(box);
    const QString path = QString::fromStdString(file.string());
    // While a file is being replaced its path may not exist for a moment. It is then left
    // unwatched, and the folder's watch brings control back here once the new file appears.
    if (!file.empty() && !watcher_->files().contains(path) && QFileInfo::exists(path)) {
      (void)watcher_->addPath(path);
    }
  }
  // A running timer is not restarted, so a steady stream of changes cannot put the refresh off:
  // changes at 0, 5 and 15 ms lead to one refresh at about 20 ms.
  if (!settle_->isActive()) {
    settle_->start();
  }
}

// The widgets belong to their Qt parents, so BoxRow holds plain pointers that it must not delete.
// Titles count from 1, while `box` counts from 0.
void SimulatorPanel::addBox(std::size_t box, QVBoxLayout* layout) {
  auto* group = new QGroupBox(
      QStringLiteral("Box %1 (device type %2)").arg(box + 1).arg(sim_.device_type(box)), this);
  auto* form = new QFormLayout(group);
  BoxRow row;
  row.plugged = new QCheckBox(QStringLiteral("Box plugged in"), group);
  row.headset = new QCheckBox(QStringLiteral("Headset plugged in"), group);
  row.aux = new QCheckBox(QStringLiteral("Aux source plugged in"), group);
  row.aux_fallback = new QCheckBox(QStringLiteral("Aux fallback"), group);
  row.hdcp = new QLabel(group);
  row.headphone = new QLabel(group);
  row.mic = new QLabel(group);
  row.aux_level = new QLabel(group);
  form->addRow(row.plugged);
  form->addRow(row.headset);
  form->addRow(row.aux);
  form->addRow(row.aux_fallback);
  form->addRow(QStringLiteral("HDCP key:"), row.hdcp);
  form->addRow(QStringLiteral("Headphone:"), row.headphone);
  form->addRow(QStringLiteral("Microphone:"), row.mic);
  form->addRow(QStringLiteral("Aux:"), row.aux_level);
  layout->addWidget(group);

  // `clicked` comes from the person only, never from refresh() setting the boxes.
  connect(row.plugged, &QCheckBox::clicked, this, [this, box](bool on) {
    sim_.set_plugged(box, on);
    // The check box has already toggled when `clicked` arrives; this sets it back if sim_ still
    // reports the old state.
    refresh();
  });
  // The member pointer picks which field of BoxState a check box writes, so one handler serves the
  // three switches. The inner lambda captures `field` by value because it outlives this call.
  const auto jack = [this, box](QCheckBox* check, std::uint8_t sim::BoxState::*field) {
    connect(check, &QCheckBox::clicked, this, [this, box, field](bool on) {
      sim_.change_state(box, [field, on](sim::BoxState& s) { s.*field = on ? 1 : 0; });
      refresh();
    });
  };
  jack(row.headset, &sim::BoxState::headset);
  jack(row.aux, &sim::BoxState::aux);
  jack(row.aux_fallback, &sim::BoxState::aux_fallback);
  rows_.push_back(row);
}

// at() throws std::out_of_range for a box number that has no row; the other two accessors do the
// same.
QCheckBox* SimulatorPanel::plugControl(std::size_t box) const { return rows_.at(box).plugged; }

QCheckBox* SimulatorPanel::headsetControl(std::size_t box) const { return rows_.at(box).headset; }

QLabel* SimulatorPanel::hdcpLabel(std::size_t box) const { return rows_.at(box).hdcp; }

void SimulatorPanel::refresh() {
  for (std::size_t box = 0; box < rows_.size(); ++box) {
    const BoxRow& row = rows_[box];
    // Another program may have pulled the box out or plugged it in: the dialog follows.
    (void)sim_.follow_plug(box);
    // One copy feeds the jacks and labels, so they all come from the same read; it is taken after
    // follow_plug().
    const sim::BoxState s = sim_.state(box);
    showChecked(row.plugged, sim_.plugged(box));
    showChecked(row.headset, s.headset != 0);
    showChecked(row.aux, s.aux != 0);
    showChecked(row.aux_fallback, s.aux_fallback != 0);
    row.hdcp->setText(s.hdcp != 0 ? QStringLiteral("on") : QStringLiteral("off"));
    row.headphone->setText(level(s.headphone_volume, s.headphone_mute));
    row.mic->setText(level(s.mic_volume, s.mic_mute));
    row.aux_level->setText(level(s.aux_volume, s.aux_mute));
  }
}

}  // namespace qorvane::ui
