#pragma once
// The drawing surface "work" of the main window: it shows the page bitmap that the page
// host hands to the main thread. Main thread only.
#include <QImage>
#include <QWidget>

class TWorkSurface : public QWidget {
 public:
  explicit TWorkSurface(QWidget* parent = nullptr);

  void setSurfaceImage(const QImage& image);
  const QImage& surfaceImage() const { return FImage; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage FImage;
};
