#pragma once

#include <QWidget>
#include <cstddef>
#include <vector>

#include "app/platform_host.h"

class QCheckBox;
class QFileSystemWatcher;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace qorvane::ui {

// A small window beside the dialog in a simulated run that shows each simulated box as it
// would sit on the desk: its cable and jacks can be plugged and unplugged, and its HDCP key,
// volumes and mutes are shown as the box holds them now. Every change goes through the
// simulated bus and box, so the dialog sees it exactly as it would see a real one.
// Closing this window leaves the dialog running; it does not keep the program alive.
//
// The window follows each box's state file: it reads the boxes again when a program
// (this one included) has replaced one, and costs nothing while the boxes stay as they are.
// Only a box without a file (kept in this process alone) is read again every kRefreshMs.
class SimulatorPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRefreshMs = 250;
  // How long a burst of file changes (a temporary written, then renamed) is let settle.
  static constexpr int kSettleMs = 20;

  explicit SimulatorPanel(app::SimControls& sim, QWidget* parent = nullptr);
  SimulatorPanel(const SimulatorPanel&) = delete;
  SimulatorPanel& operator=(const SimulatorPanel&) = delete;

  // The check box that plugs box `box` in and pulls it out.
  QCheckBox* plugControl(std::size_t box) const;
  QCheckBox* headsetControl(std::size_t box) const;
  QLabel* hdcpLabel(std::size_t box) const;

  // Reads every box again and updates the window.
  void refresh();

 private:
  struct BoxRow {
    QCheckBox* plugged = nullptr;
    QCheckBox* headset = nullptr;
    QCheckBox* aux = nullptr;
    QCheckBox* aux_fallback = nullptr;
    QLabel* hdcp = nullptr;
    QLabel* headphone = nullptr;
    QLabel* mic = nullptr;
    QLabel* aux_level = nullptr;
  };

  void addBox(std::size_t box, QVBoxLayout* layout);
  // Watches the boxes' state files; the result says whether every box has one.
  bool watchFiles();
  void filesChanged();

  app::SimControls& sim_;
  std::vector<BoxRow> rows_;
  QTimer* timer_ = nullptr;
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* settle_ = nullptr;
};

}  // namespace qorvane::ui
