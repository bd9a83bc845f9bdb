#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace qorvane::ui {

// A picture that shows a bitmap resource stretched over its whole area, or the button face
// colour while it has none. Any text it is given is drawn centred over the picture.
class BitmapPicture : public QWidget {
  Q_OBJECT

 public:
  explicit BitmapPicture(QWidget* parent = nullptr);

  // Loads the bitmap with its greys mapped to the current face colours. False when it cannot
  // be loaded; the picture then keeps its previous bitmap. Does not repaint.
  bool setBitmap(int resource_id);
  int resourceId() const { return resource_id_; }
  bool hasBitmap() const { return !bitmap_.isNull(); }
  QSize bitmapSize() const { return bitmap_.size(); }

  void setText(const QString& text);
  QString text() const { return text_; }
  // Centres the text vertically as well.
  void setCentreImage(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void eraseBackground(QPainter& painter);
  void drawItem(QPainter& painter) const;

  QImage bitmap_;
  int resource_id_ = -1;
  QString text_;
  bool centre_image_ = false;
  // The bitmap at the size last painted, and the face fill; rebuilt when their inputs change.
  QPixmap scaled_;
  QBrush face_brush_;
};

}  // namespace qorvane::ui
