#include "platform/work_surface.h"

#include <QPaintEvent>
#include <QPainter>

TWorkSurface::TWorkSurface(QWidget* parent) : QWidget(parent) {
  setObjectName("work");
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TWorkSurface::setSurfaceImage(const QImage& image) {
  FImage = image;
  update();
}

void TWorkSurface::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), palette().window());
  if (!FImage.isNull()) p.drawImage(0, 0, FImage);
}
