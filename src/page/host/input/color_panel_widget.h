#pragma once
// A small colour picker of our own: a hue and saturation field, a value bar and an alpha bar.
// It calls OnChange on every pick and OnDblClick on a left double click.
#include <QWidget>

#include <cstdint>
#include <functional>

class TColorPanel : public QWidget {
 public:
  explicit TColorPanel(QWidget* parent = nullptr);
  uint32_t color() const;  // ARGB
  // Without OnChange.
  void setColor(uint32_t argb);
  std::function<void()> OnChange;
  std::function<void()> OnDblClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void pickAt(QPointF at);
  float FHue = 0, FSat = 0, FVal = 0, FAlpha = 1;
};
