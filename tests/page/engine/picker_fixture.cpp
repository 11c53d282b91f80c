/*
 * Sets up input elements and lists for picker tests and draws the picker layer by itself. SetUp
 * fixes the clock and routes the work bitmaps and mouse position to the fixture's fields. A test
 * opens a picker, calls drawPicker, and may then call hover, which relies on the regions that draw
 * recorded.
 */
#include "page/engine/picker_fixture.h"

#include <QPainter>

#include "page/model/scroller_drag.h"
#include "runtime/datetime.h"

void PickerTest::SetUp() {
  DrawTest::SetUp();
  surfaceW = 400, surfaceH = 320;
  SetNowForTest([] { return EncodeDateTime(2026, 12, 12, 9, 30, 15); });
  PageEngineHooks().hostBitmaps.bmpList = [this](int32_t kind) -> QImage* {
    return kind == 1 ? &workIco : kind == 2 ? &workDate : nullptr;
  };
  g_pageModelHooks.FMouseX = [this] { return mouseX; };
  g_pageModelHooks.FMouseY = [this] { return mouseY; };
}

void PickerTest::TearDown() {
  g_scrollerDrag.reset();
  SetNowForTest({});
  DrawTest::TearDown();
}

TDom* PickerTest::input(const std::string& id, TInputDataType type, float left, float top, float width,
                        float height) {
  TDom* d = add(id, "input", nullptr, left, top, width, height);
  d->base.FInputDataType = type;
  d->drawStyle.FInput.editArea = d->drawStyle.FShowArea;
  d->drawStyle.FInput.item_width = 100;
  d->drawStyle.FInput.item_font.size = 16;
  return d;
}

void PickerTest::makeList(const std::string& key, int n, int firstId) {
  TListItemManager& m = ListItemManager();
  // Held to the end of the function, so the list is filled under the guard.
  TDisplayListGuard g = m.guard();
  PTListItemInfoList list = m.createList(key);
  for (int i = 0; i < n; ++i) {
    PTListItemInfo item = m.getOnePointer();
    item->id = firstId + i;
    item->text = "item" + std::to_string(i);
    list->list.Add(item);
    // show holds positions in list, not item ids.
    list->show.Add(i);
  }
}

void PickerTest::drawPicker() {
  resetRegions();
  image = QImage(int(surfaceW), int(surfaceH), QImage::Format_ARGB32_Premultiplied);
  // Starting transparent means any ink found comes from this draw.
  image.fill(Qt::transparent);
  page->FupdateVclInThisDraw = true;
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  page->drawDomPicker(&image, &p);
}

void PickerTest::hover(float x, float y) {
  // Publishing comes first so that the mouse-over call sees the regions just drawn.
  publish();
  mouseX = x, mouseY = y;
  g_htmlVcls->UserCallMouseOver(0, x, y);
}
