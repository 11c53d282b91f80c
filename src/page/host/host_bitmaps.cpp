// The host's bitmaps: the draw and show bitmaps that alternate every frame, the backdrop of
// the main page behind child pages, the twenty work bitmaps, and the present on the main
// thread.
#include <QImage>

#include "page/host/html_host.h"
#include "page/host/input/dom_edit.h"
#include "platform/bitmaps.h"
#include "platform/page_surface.h"
#include "runtime/app_flags.h"

namespace {

std::unique_ptr<QImage> newBitmap(int w, int h) {
  return std::make_unique<QImage>(w, h, QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

std::string drawBitmapSizeText(const QImage* bmp) {
  if (!bmp) return "0x0";
  return std::to_string(bmp->width()) + "x" + std::to_string(bmp->height());
}

void THtml::createBitmaps() {
  for (TCanvasBmp& slot : FBmpList) {
    slot.bmp = newBitmap(1, 1);
    slot.needRedraw = false;
  }
  setBmpCanvasSize(FBmpList[hbt_topEditArea].bmp.get(), 400, 1600, false);
  setBmpCanvasSize(FBmpList[hbt_LeftFixedIndex].bmp.get(), 400, 800, false);
  FDrawBitmap = std::make_unique<QImage>();
  FShowBitmap = std::make_unique<QImage>();
  FMainHtmlBitMap = std::make_unique<QImage>();
  FMainBackdropReady = false;
}

void THtml::freeBitmaps() {
  SafeFreeBitmap(FDrawBitmap);
  SafeFreeBitmap(FShowBitmap);
  for (TCanvasBmp& slot : FBmpList) SafeFreeBitmap(slot.bmp);
  SafeFreeBitmap(FMainHtmlBitMap);
}

void THtml::CopyDrawBitmapToShowBitmap() { std::swap(FDrawBitmap, FShowBitmap); }

void THtml::invalidateMainBackdrop() { FMainBackdropReady = false; }

void THtml::ensureMainBackdropFromShow() {
  if (FMainBackdropReady.load() || !FShowBitmap || !FMainHtmlBitMap) return;
  if (FShowBitmap->width() <= 1 || FShowBitmap->height() <= 1) return;
  *FMainHtmlBitMap = FShowBitmap->copy();
  FMainBackdropReady = true;
}

// Main thread. The surface keeps a shallow copy: the pixels stay shared until the draw
// thread draws into this bitmap again, which is after the next present replaced it.
void THtml::present() {
  if (appClosing.load()) return;
  TPageSurface* surface = FParent.load();
  if (surface && FShowBitmap) surface->showImage(*FShowBitmap);
  if (TDomEdit* edit = DomEdit.load()) edit->followElement();
}
