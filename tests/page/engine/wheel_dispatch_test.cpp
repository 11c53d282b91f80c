// Wheel dispatch: the picker and list scroll commands, the shop-name list and the data
// table's page-number list under the picker lock, the grid, and the scroll-container
// search with its log lines on "overflow".
#include <functional>

#include "page/engine/dispatch_fixture.h"
#include "page/model/dom_tree.h"

namespace {

using Lines = std::vector<std::string>;

// Drives a mouse wheel turn into the page and checks which part of it reacts. SetUp builds one
// tree with a region for each kind of target, and the single test runs a table of cases against
// it, naming a region and a delta. The outcome is read as one list of lines: the posted commands
// and the calls to picker, grid or editor, followed by the lines logged on "overflow". Picker,
// grid and hover state outlive a case, so the loop resets them before it runs the case's own
// setup. A negative delta scrolls down, that is, it raises the offset.
class WheelDispatchTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    // The element's type alone is not enough: an input scrolls its picker when the region's id
    // also has the form that belongs to that type. That is why each input gets a region that fits
    // and one that does not.
    TDom* cbx = add("cbx", "input", nullptr, 0, 0, 80, 20);
    cbx->base.FInputDataType = dt_combobox;
    addRegion("cbx_inputlistitem_2", hvc_list_item, cbx);
    addRegion("cbx", hvc_dom, cbx);
    TDom* icx = add("icx", "input", nullptr, 0, 0, 80, 20);
    icx->base.FInputDataType = dt_ico;
    addRegion("icx_picker_ico_1_1", hvc_input_ico_item, icx);
    addRegion("icx_inputlistitem_1", hvc_list_item, icx);
    TDom* lst = add("lst", "list", nullptr, 0, 0, 80, 80);
    addRegion("lst_listitem_3", hvc_list_item, lst);
    addRegion("lst_listitembtn_1", hvc_list_item_button, lst);
    addRegion("lst_head", hvc_dom, lst);
    addRegion("tl_timelineitem_0", hvc_dom, add("tl", "timeline", nullptr, 0, 0, 80, 80));
    // Both picker regions hang on the same plain box. The cases tell them apart by the id's start,
    // "shop_name" or "pk", and by which picker is open.
    TDom* box = add("pkbox", "div", nullptr, 0, 0, 80, 80);
    addRegion("shop_name_listitem_1", hvc_list_item, box, "picker");
    addRegion("pk_listitem_1", hvc_list_item, box, "picker");
    TDom* g = add("g", "excel", nullptr, 0, 0, 80, 80);
    addRegion("g_layuipagelist_page_4", hvc_LayuiPage_pageitem, g);
    addRegion("g_excel_cell_1_1", hvc_excel_cell, g);

    // Starts at 30 with room up to 200: -120 gives 150, -500 is held at 200, and 100 would give
    // -70 and is held at 0. Its region lies at 300,300, away from the others, so a mouse at
    // 305,305 can hit nothing else.
    TDom* sc = scroller("sc", nullptr, 30, 500, 200);
    addRegion("in1", hvc_dom, add("in1", "div", sc, 300, 300, 10, 10));
    TDom* outer = scroller("outer", nullptr, 10, 300, 100);
    // The inner container has no room to scroll and "mid" is no container at all, so the search
    // from "leaf" has to pass both to reach "outer".
    TDom* inner = scroller("inner", add("mid", "div", outer, 0, 0, 50, 50), 0, 50, 0);
    addRegion("leaf", hvc_dom, add("leaf", "div", inner, 0, 0, 10, 10));
    addRegion("lone", hvc_dom, add("lone", "div", scroller("flat", nullptr, 0, 40, 0), 0, 0, 10, 10));
    // The one that can scroll, with 16 (then 17) that cannot below it.
    for (int below : {16, 17}) {
      const std::string name = "chain" + std::to_string(below);
      TDom* at = scroller(name + "_top", nullptr, 20, 400, 100);
      // Each new container goes inside the one before, so the one with the highest number is
      // nearest to the region. With 16 the scrollable top is 16 steps above the nearest container
      // and is found. With 17 it is one step too far, and the log names the nearest one,
      // chain17_16.
      for (int i = 0; i < below; ++i) at = scroller(name + "_" + std::to_string(i), at, 0, 10, 0);
      addRegion(name, hvc_dom, add(name, "div", at, 0, 0, 5, 5));
    }
    // Both start values are exact in binary, so they print without rounding. To the end at 10 they
    // leave 0.0078125 and 0.015625, one on each side of the 0.01 limit.
    TDom* th = scroller("th", nullptr, 9.9921875f, 100, 10);
    addRegion("thin", hvc_dom, add("thin", "div", th, 0, 0, 5, 5));
    TDom* th2 = scroller("th2", nullptr, 9.984375f, 100, 10);
    addRegion("thin2", hvc_dom, add("thin2", "div", th2, 0, 0, 5, 5));
    // From 5 with room up to 50, a delta of -30 gives 35 and 30 is held at 0. A hidden bar or no
    // room at all takes the element out of the search, and the log then says null.
    addRegion("hxin", hvc_dom, add("hxin", "div", hscroller("hx", 5, 50, false), 0, 0, 5, 5));
    addRegion("hxhid", hvc_dom, add("hxhid", "div", hscroller("hxh", 5, 50, true), 0, 0, 5, 5));
    addRegion("hxfull", hvc_dom, add("hxfull", "div", hscroller("hx0", 0, 0, false), 0, 0, 5, 5));
    addRegion("plain", hvc_dom, add("plain", "div", nullptr, 0, 0, 5, 5));
    publish();
  }

  // Makes a vertical scroll container by writing its offset and limits directly, with no layout
  // pass. maxScroll is the largest offset, and 0 means there is nothing to scroll.
  TDom* scroller(const std::string& id, TDom* parent, float value, float maxHeight, float maxScroll) {
    TDom* d = add(id, "div", parent, 0, 0, 100, 100);
    d->drawStyle.overflow_y = "auto";
    d->drawStyle.domdata.overflow_y_value = value;
    d->drawStyle.domdata.overflow_y_maxHeight = maxHeight;
    d->drawStyle.domdata.overflow_y_maxScrollTop = maxScroll;
    return d;
  }
  // The horizontal counterpart, always at the top of the tree. It also sets whether the bar is
  // hidden, which decides if the wheel may use it.
  TDom* hscroller(const std::string& id, float value, float maxScroll, bool hideBar) {
    TDom* d = add(id, "div", nullptr, 0, 0, 100, 100);
    d->drawStyle.overflow_x = "auto";
    d->drawStyle.overflow_x_hide_bar = hideBar;
    d->drawStyle.domdata.overflow_x_value = value;
    d->drawStyle.domdata.overflow_x_maxScrollLeft = maxScroll;
    return d;
  }
  // Opens a picker in the given state. The lock is held throughout, as the picker's fields are
  // shared with the page. The furthest offset is maxHeight - height, so 300 and 100 allow 200, and
  // 80 and 100 allow none.
  void picker(TPickerPaintInfoType kind, const std::string& domID, float scrollerY, int32_t maxHeight,
              float height) {
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    page->FPicker.init();
    page->FPicker.enabled = true;
    page->FPicker.ppit = kind;
    page->FPicker.domBase.ID = domID;
    page->FPicker.scrollerY = scrollerY;
    page->FPicker.Maxheight = maxHeight;
    page->FPicker.pickerHeight = height;
  }
  float pickerScroll() {
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    return page->FPicker.scrollerY;
  }
  // The trace without the registry's hover repaints, then the "overflow" lines.
  Lines wheelTrace() {
    Lines out;
    // Lines that start with "command " are hover repaints and would make the result depend on the
    // mouse.
    for (const std::string& line : events())
      if (line.rfind("command ", 0) != 0) out.push_back(line);
    // The log lines are added after the events whatever the real order was, so an expected list
    // puts its "overflow" line last and says nothing about their timing.
    for (const std::string& line : logOn("overflow")) out.push_back("overflow: " + line);
    return out;
  }
};

TEST_F(WheelDispatchTest, EachRegionScrollsWhatItBelongsTo) {
  struct TCase {
    const char* title;
    // Runs after the reset, so a case can open a picker or supply a grid. It may be null.
    std::function<void()> setup;
    const char* vclID;
    int32_t delta;
    Lines expected;
    // Tells a picker that really moved from one that was just repainted, since the posted repaint
    // looks the same in both cases.
    float scrollerY = -1;  // the drawn picker's offset afterwards; -1 unchecked
  } cases[] = {
      {"combobox picker item", nullptr, "cbx_inputlistitem_2", -120,
       {"post vcl=cbx_inputlistitem_2 InputComboboxPickerScroller key= value=-120 |TWebHtml.selfDomWheelByVclID B|"}},
      {"combobox region that is no item", nullptr, "cbx", -120, {}},
      {"icon picker item", nullptr, "icx_picker_ico_1_1", 240,
       {"post vcl=icx_picker_ico_1_1 InputIcoPickerScroller key= value=240 |TWebHtml.selfDomWheelByVclID A|"}},
      {"icon input with a list-item id", nullptr, "icx_inputlistitem_1", 240, {}},
      {"list item", nullptr, "lst_listitem_3", -7,
       {"post vcl=lst_listitem_3 ListScroller key= value=-7 |TWebHtml.selfDomWheelByVclID C|"}},
      {"list button", nullptr, "lst_listitembtn_1", 7,
       {"post vcl=lst_listitembtn_1 ListScroller key= value=7 |TWebHtml.selfDomWheelByVclID C|"}},
      {"list region that is no item", nullptr, "lst_head", 7, {}},
      {"timeline item", nullptr, "tl_timelineitem_0", 3,
       {"post vcl=tl_timelineitem_0 ListScroller key= value=3 |TWebHtml.selfDomWheelByVclID C|"}},
      {"shop-name list clamped at the top",
       [this] { picker(ppit_combobox, "Shop_Name", 50, 300, 100); }, "shop_name_listitem_1", 120,
       {"post dom=shop_name pickerRepaint key= value= |shop_name wheel|"}, 0},
      {"shop-name list scrolls down",
       [this] { picker(ppit_combobox, "shop_name", 50, 300, 100); }, "shop_name_listitem_1", -120,
       {"post dom=shop_name pickerRepaint key= value= |shop_name wheel|"}, 170},
      {"shop-name list clamped at its end",
       [this] { picker(ppit_combobox, "shop_name", 150, 300, 100); }, "shop_name_listitem_1", -400,
       {"post dom=shop_name pickerRepaint key= value= |shop_name wheel|"}, 200},
      {"shop-name list taller than its content stays at 0",
       [this] { picker(ppit_combobox, "shop_name", 0, 80, 100); }, "shop_name_listitem_1", -120,
       {"post dom=shop_name pickerRepaint key= value= |shop_name wheel|"}, 0},
      {"shared picker", nullptr, "pk_listitem_1", -120, {"picker VScroller -120 []"}},
      {"shop-name region while another picker is open",
       [this] { picker(ppit_combobox, "cbx", 50, 300, 100); }, "shop_name_listitem_1", -120,
       {"picker VScroller -120 []"}, 50},
      {"page-number list moves by two thirds",
       [this] {
         // Two thirds of 90 is 60, so the offset goes from 100 to 160, within the limit of 400 -
         // 150 = 250.
         useGrid();
         picker(ppit_layui_page, "g", 100, 400, 150);
       },
       "g_layuipagelist_page_4", -90, {"grid ShowPageListPicker 1"}, 160},
      {"page-number list clamped at the top",
       [this] {
         // Two thirds of 300 is 200, more than the 100 there is to go back, so the offset stops at
         // 0.
         useGrid();
         picker(ppit_layui_page, "g", 100, 400, 150);
       },
       "g_layuipagelist_page_4", 300, {"grid ShowPageListPicker 1"}, 0},
      {"page-number list at its end scrolls the grid",
       [this] {
         // The list already stands at its limit of 250. As it cannot move, the wheel goes on to
         // the grid, with the full delta of -90 and not two thirds of it.
         useGrid();
         picker(ppit_layui_page, "g", 250, 400, 150);
       },
       "g_layuipagelist_page_4", -90, {"grid userScrollExcel 1 -90"}, 250},
      {"grid cell with a shown editor",
       [this] {
         // The shown editor has to lose focus before the grid scrolls, and the expected lines fix
         // that order.
         useGrid();
         gridByRegion = true;
         editorShowing = true;
       },
       "g_excel_cell_1_1", 120, {"editor loseFocus", "grid userScrollExcel 1 120"}},
      {"grid region without a grid", nullptr, "g_excel_cell_1_1", 120, {}},
      {"scroll container",
       nullptr, "in1", -120,
       {"post dom=sc overflow_scroll key= value=150 |TWebHtml.selfDomWheelByVclID D|",
        "overflow: wheel hit=in1 ovyID=sc val=30 maxH=500 maxST=200 newVal=150 delta=-120"}},
      {"scroll container clamped at its end", nullptr, "in1", -500,
       {"post dom=sc overflow_scroll key= value=200 |TWebHtml.selfDomWheelByVclID D|",
        "overflow: wheel hit=in1 ovyID=sc val=30 maxH=500 maxST=200 newVal=200 delta=-500"}},
      {"the region under the mouse when the id has none",
       [this] { page->selfWorkMouseMove(0, 305, 305); }, "", 100,
       {"mouse at 305,305", "post dom=sc overflow_scroll key= value=0 |TWebHtml.selfDomWheelByVclID D|",
        "overflow: wheel hit=in1 ovyID=sc val=30 maxH=500 maxST=200 newVal=0 delta=100"}},
      {"no region at all", nullptr, "", 100, {}},
      {"a container that cannot scroll hands over to the one around it", nullptr, "leaf", -20,
       {"post dom=outer overflow_scroll key= value=30 |TWebHtml.selfDomWheelByVclID D|",
        "overflow: wheel hit=leaf ovyID=outer val=10 maxH=300 maxST=100 newVal=30 delta=-20"}},
      {"a container that cannot scroll with none around it", nullptr, "lone", -20,
       {"overflow: wheel hit=lone ovyID=flat val=0 maxH=40 maxST=0 newVal=0 delta=-20"}},
      {"16 containers up is still searched", nullptr, "chain16", -20,
       {"post dom=chain16_top overflow_scroll key= value=40 |TWebHtml.selfDomWheelByVclID D|",
        "overflow: wheel hit=chain16 ovyID=chain16_top val=20 maxH=400 maxST=100 newVal=40 delta=-20"}},
      {"17 containers up is not", nullptr, "chain17", -20,
       {"overflow: wheel hit=chain17 ovyID=chain17_16 val=0 maxH=10 maxST=0 newVal=0 delta=-20"}},
      {"a move of 0.01 or less queues nothing", nullptr, "thin", -1,
       {"overflow: wheel hit=thin ovyID=th val=9.9921875 maxH=100 maxST=10 newVal=10 delta=-1"}},
      {"a move just above 0.01 is queued", nullptr, "thin2", -1,
       {"post dom=th2 overflow_scroll key= value=10 |TWebHtml.selfDomWheelByVclID D|",
        "overflow: wheel hit=thin2 ovyID=th2 val=9.984375 maxH=100 maxST=10 newVal=10 delta=-1"}},
      {"horizontal container", nullptr, "hxin", -30,
       {"post dom=hx overflow_scroll key=x value=35 |TWebHtml.selfDomWheelByVclID X|"}},
      {"horizontal container at its start", nullptr, "hxin", 30,
       {"post dom=hx overflow_scroll key=x value=0 |TWebHtml.selfDomWheelByVclID X|"}},
      {"horizontal container with a hidden bar", nullptr, "hxhid", -30, {"overflow: wheel hit=hxhid overflow=null"}},
      {"horizontal container that cannot scroll", nullptr, "hxfull", -30,
       {"overflow: wheel hit=hxfull overflow=null"}},
      {"nothing to scroll", nullptr, "plain", -30, {"overflow: wheel hit=plain overflow=null"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.title);
    // These three fields belong to the fixture and would otherwise carry a grid or an open editor
    // into the next case.
    grid.reset();
    gridByRegion = false;
    editorShowing = false;
    {
      // Closes the picker under its lock. The offset is also set by hand, so the next case starts
      // from 0 whatever init does with it.
      std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
      page->FPicker.init();
      page->FPicker.scrollerY = 0;
    }
    // With an empty id the wheel uses the region under the mouse, so a hover left from an earlier
    // case would break "no region at all".
    g_htmlVcls->UserCallMouseOver(0, -50, -50);  // nothing under the mouse
    if (c.setup) c.setup();
    // The id may name a region that no longer matters to the mouse: when it is given, it decides
    // and the hover does not.
    page->selfDomWheelByVclID(c.vclID, 0, c.delta);
    EXPECT_EQ(wheelTrace(), c.expected);
    if (c.scrollerY >= 0) EXPECT_EQ(pickerScroll(), c.scrollerY);
    // Removes this case's lines, because the next comparison expects an exact list.
    clearTrace();
  }
}

}  // namespace
