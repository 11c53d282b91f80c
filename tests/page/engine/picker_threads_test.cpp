// The drawn picker between the click dispatch's thread and the draw thread: clicks and wheel
// turns change FPicker while frames are drawn from it. Run under ThreadSanitizer as well.
#include <algorithm>
#include <atomic>
#include <thread>

#include "page/engine/picker_fixture.h"

namespace {

class PickerThreadsTest : public PickerTest {
 protected:
  // A wheel turn as the dispatch makes it: the scroll under the picker lock, then the rows.
  void wheel(float delta) {
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    TPickerPaintInfo& p = page->FPicker;
    p.scrollerY = std::clamp(p.scrollerY + delta, 0.0f, std::max(0.0f, float(p.Maxheight) - p.pickerHeight));
    page->AccountPickerBoxScrollerAreaAndPositon();
  }
  // Frames on this thread until the other thread is done; false when one was not whole.
  bool drawWhile(const std::atomic<bool>& done, const std::function<bool()>& whole, int& frames) {
    bool allWhole = true;
    while (!done.load() || frames < 3) {
      drawPicker();
      allWhole &= whole();
      publish();
      ++frames;
    }
    return allWhole;
  }
};

TEST_F(PickerThreadsTest, DateClicksAndWheelTurnsWhileFramesAreDrawn) {
  TDom* d = input("d", dt_date, 10, 5, 300, 30);
  d->base.FInputValue = "2024-03-15";
  d->drawStyle.FInput.picker_background_color = kWhite;
  g_domTree.TakeSnapshot();
  page->NeedDrawDomPicker(true, ppit_datetime, d);
  drawPicker();
  publish();

  std::atomic<bool> done{false};
  std::thread clicks([&] {
    for (int i = 0; i < 150; ++i) {
      page->clickPickerDatetimeButton("d_picker_datetime_monthadd");
      page->clickPickerDatetimeButton(i % 2 ? "d_picker_datetime_yeartext" : "d_picker_datetime_monthtext");
      page->clickPickerDatetimeYear("d_picker_datetime_year_2020");
      page->clickPickerDatetimeMonth("d_picker_datetime_month_3");
      page->clickPickerDatetimeDay("d_picker_datetime_day_10");
      page->clickPickerDatetimeButton("d_picker_datetime_yearsub");
      page->clickPickerDatetimeButton("d_picker_datetime_date_now");
      wheel(i % 3 ? 30.0f : -45.0f);
    }
    done = true;
  });
  int frames = 0;
  const bool whole = drawWhile(
      done,
      [&] {
        // The box, its background, the header and the footer of one and the same frame.
        return !region("d_picker_datetime_pickerbox").ID.empty() && !region("d_picker_datetime_yeartext").ID.empty() &&
               !region("d_picker_datetime_date_ok").ID.empty() && px(image, 13, 38) == kWhite;
      },
      frames);
  clicks.join();
  EXPECT_TRUE(whole);
  EXPECT_GE(frames, 3);
  EXPECT_TRUE(state().enabled) << "no click closed the picker";
  EXPECT_TRUE(state().navValid);
  EXPECT_GE(state().navYear, 2000);
}

TEST_F(PickerThreadsTest, ComboboxWheelTurnsWhileFramesAreDrawn) {
  TDom* d = input("cb", dt_combobox, 20, 10, 150, 30);
  d->drawStyle.listkey = "cbkey";
  d->drawStyle.FInput.picker_border.left = {2, kRed, xsdSolid};
  makeList("cbkey", 40);
  std::atomic<int> boxes{0}, badRows{0};
  PageEngineHooks().drawers.drawListBox = [&](TWebHtml& page, TDom*, QImage*, QPainter*, int32_t, float, float,
                                              float, float) {
    const TPickerPaintInfo p = page.picker();
    ++boxes;
    if (p.beginShowRow < 0 || p.endShowRow < p.beginShowRow || p.scrollerY < 0) ++badRows;
  };
  page->NeedDrawDomPicker(true, ppit_combobox, d);

  std::atomic<bool> done{false};
  std::thread turns([&] {
    for (int i = 0; i < 400; ++i) wheel(i % 5 == 4 ? -120.0f : 37.0f);
    done = true;
  });
  int frames = 0;
  const bool whole = drawWhile(done, [&] { return px(image, 20, 80) == kRed; }, frames);
  turns.join();
  EXPECT_TRUE(whole);
  EXPECT_EQ(boxes.load(), frames);
  EXPECT_EQ(badRows.load(), 0);
}

}  // namespace
