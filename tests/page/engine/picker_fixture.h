#pragma once
// The page's drawn pickers under test: live input elements, display lists of n items, the
// host's two picker work bitmaps, a fixed "now" (2026-12-12 09:30:15) and the picker layer
// drawn alone into a fresh image.
#include <QImage>

#include <mutex>
#include <string>

#include "page/engine/draw_fixture.h"

class PickerTest : public DrawTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A live input of that type whose show, work and edit areas are the rectangle; item
  // width 100 and a 16 px item font.
  TDom* input(const std::string& id, TInputDataType type, float left, float top, float width, float height);
  // The list under key with n shown items, ids from firstId.
  void makeList(const std::string& key, int n, int firstId = 100);
  TPickerPaintInfo state() {
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    return page->FPicker;
  }
  void setState(const std::function<void(TPickerPaintInfo&)>& change) {
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    change(page->FPicker);
  }
  // The picker layer alone, recording its regions, into `image`.
  void drawPicker();
  // The last drawn regions become the input list and the pointer moves to (x, y).
  void hover(float x, float y);
  // Publishes the regions of the last draw for the click handlers.
  void publish() { g_htmlVcls->updateNewUserVclList(); }

  QImage image;
  QImage workIco, workDate;  // the host's hbt_picker_ico and hbt_picker_datetime
  float mouseX = -1, mouseY = -1;
};
