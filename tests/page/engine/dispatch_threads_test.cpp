// Input dispatch across threads: click tokens per handler thread, and clicks and wheel
// turns on one thread while another draws frames with the drawn picker open.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <thread>

#include "page/engine/dispatch_fixture.h"
#include "page/model/dom_tree.h"

namespace {

using Lines = std::vector<std::string>;

class DispatchThreadsTest : public DispatchTest {};

// Two click handlers run at once on two threads, each with its own spinner: each sees and
// attaches only its own, and a third thread that runs no handler attaches nothing.
TEST_F(DispatchThreadsTest, EachHandlerSeesTheTokenOfItsOwnThread) {
  std::barrier meet(3);
  std::array<uint64_t, 3> seen{};
  auto handler = [&](int slot, uint64_t token) {
    TPageRunState& st = page->runState();
    const uint64_t saved = st.FCurrentClickLoadingToken;
    st.FCurrentClickLoadingToken = token;
    meet.arrive_and_wait();  // all three run at the same time
    seen[size_t(slot)] = page->currentClickLoadingToken();
    page->attachCurrentClickLoading();
    meet.arrive_and_wait();
    st.FCurrentClickLoadingToken = saved;
  };
  std::thread a(handler, 0, 501), b(handler, 1, 502), c(handler, 2, 0);
  a.join(), b.join(), c.join();
  EXPECT_EQ(seen, (std::array<uint64_t, 3>{501, 502, 0}));
  Lines pending = events();
  std::sort(pending.begin(), pending.end());
  EXPECT_EQ(pending, (Lines{"pending 501", "pending 502"}));
  EXPECT_EQ(page->currentClickLoadingToken(), 0u);
}

// The input thread opens the picker in turn as the shop-name list, the data table's
// page-number list and a date picker, turns the wheel and clicks the date cells; frames are
// drawn meanwhile. Far from the picker every frame equals the first, whole.
TEST_F(DispatchThreadsTest, WheelAndDateClicksWhileFramesAreDrawnWithThePickerOpen) {
  surfaceW = 800, surfaceH = 600;
  TDom* dt = add("dt", "input", nullptr, 10, 10, 120, 24);
  dt->base.FInputDataType = dt_date;
  dt->base.FInputValue = "2024-02-29";
  addRegion("dt", hvc_dom, dt);
  addRegion("dt_picker_datetime_day_5", hvc_input_datetime_day, dt);
  addRegion("dt_picker_datetime_year_2030", hvc_input_datetime_year, dt);
  addRegion("dt_picker_datetime_month_3", hvc_input_datetime_month, dt);
  addRegion("dt_picker_datetime_yeartext", hvc_input_datetime_button, dt);
  addRegion("shop_name_listitem_1", hvc_list_item, add("pkbox", "div", nullptr, 10, 40, 100, 100), "picker");
  addRegion("g_layuipagelist_page_4", hvc_LayuiPage_pageitem, add("g", "excel", nullptr, 10, 150, 100, 100));
  TDom* mark = add("mark", "div", nullptr, 700, 500, 100, 100);
  mark->drawStyle.FBackgroundColor = 0xFFFF0000u;
  publish();
  grid = std::make_unique<TDispatchGrid>([](const std::string&) {});
  // Opening a date picker is the later engine's; here it opens FPicker as that would.
  PageEngineHooks().input.openInputPicker = [](TWebHtml& p, const TDomBase& base) {
    std::lock_guard<std::recursive_mutex> g(p.FPickerLock);
    p.FPicker.init();
    p.FPicker.enabled = true;
    p.FPicker.ppit = ppit_datetime;
    p.FPicker.domBase = base;
  };
  const auto open = [this](TPickerPaintInfoType kind, const std::string& domID) {
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    page->FPicker.init();
    page->FPicker.enabled = true;
    page->FPicker.ppit = kind;
    page->FPicker.domBase.ID = domID;
    page->FPicker.Maxheight = 900;
    page->FPicker.pickerHeight = 150;
  };
  open(ppit_combobox, "shop_name");
  drawFrame(false);
  const QImage first = frame.copy(400, 0, 400, 600);
  ASSERT_EQ(first.pixel(350, 550), 0xFFFF0000u);

  std::atomic<bool> done{false};
  std::thread input([&] {
    for (int i = 0; i < 60; ++i) {
      open(ppit_combobox, "shop_name");
      page->selfDomWheelByVclID("shop_name_listitem_1", 0, i % 2 ? 120 : -360);
      open(ppit_layui_page, "g");
      page->selfDomWheelByVclID("g_layuipagelist_page_4", 0, i % 3 ? -90 : 90);
      {
        std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
        page->FPicker.init();
      }
      for (const char* id : {"dt", "dt_picker_datetime_yeartext", "dt_picker_datetime_year_2030",
                             "dt_picker_datetime_month_3", "dt_picker_datetime_day_5"})
        page->selfDomClick(id);
    }
    done = true;
  });
  int frames = 0, torn = 0;
  while (!done.load() || frames < 5) {
    drawFrame(false);
    ++frames;
    if (frame.copy(400, 0, 400, 600) != first) ++torn;
  }
  input.join();
  EXPECT_EQ(torn, 0);
  std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
  EXPECT_GE(page->FPicker.scrollerY, 0.0f);
  EXPECT_LE(page->FPicker.scrollerY, 750.0f);
}

}  // namespace
