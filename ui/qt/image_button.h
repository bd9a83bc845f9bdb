#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QPixmap>

namespace qorvane::ui {

// A push button that shows one of three bitmap resources: the normal one, the pressed one
// while it is held down, the disabled one while it is disabled (or the normal one dithered
// with the face colour when it has none). Its text is never drawn.
class ImageButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ImageButton(QWidget* parent = nullptr);

  // Setting the identifiers or the placement does not repaint; call redraw() afterwards.
  void setBitmapIds(int normal, int pressed, int disabled);
  int normalId() const { return normal_id_; }
  int pressedId() const { return pressed_id_; }
  int disabledId() const { return disabled_id_; }
  void setStretch(bool on) { stretch_ = on; }
  bool stretch() const { return stretch_; }
  // Placement of an unstretched bitmap; centred unless told otherwise.
  void setImageAlignment(Qt::Alignment alignment) { alignment_ = alignment; }
  void redraw() { update(); }

  // The identifier the next paint draws, and whether it dithers it.
  int chosenId(bool& dither) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  const QPixmap* bitmapFor(int id, bool dither);
  void drawEdge(QPainter& painter, bool sunken) const;

  bool stretch_ = true;
  int normal_id_ = 0;
  int pressed_id_ = 0;
  int disabled_id_ = 0;
  Qt::Alignment alignment_ = Qt::AlignCenter;
  // Loaded (and dithered) bitmaps by identifier, dropped when the face colours change.
  QHash<qint64, QPixmap> cache_;
};

// Replaces every other pixel, in a checkerboard starting at (0, 0), with `face`.
void ditherWithFace(QImage& image, QRgb face);

}  // namespace qorvane::ui
