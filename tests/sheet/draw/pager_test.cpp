// The data-table pager on offscreen images: the bar's geometry, texts and regions, its place
// at the bitmap's bottom, the page list's visible entries and colours, hover repaints of
// single entries, the page-size list, and no pager without pages.
#include "draw_fixture.h"
#include "page/model/text_fit.h"
#include "platform/dom_cache.h"

namespace {

// Feeds a data table a page number and a page count, draws it offscreen and compares its published
// regions and single pixels with figures worked out in the tests. pagedTable builds the table and
// answers its data request, draw raises flags and paints one frame, and pagerRegions and pagerVcl
// read the result back. The list tests draw the bar with esas_size first, because they expect the
// entries at places measured from the area of its page or limit text. Picker settings live on
// `current`, and hovered entries wait in cache slot 11 until the next draw.
class PagerDraw : public GridDrawTest {
 protected:
  // A paged data table "g1" at (10, 20), 400 x 300, standing on `page` of `count`.
  std::shared_ptr<TExcel> pagedTable(int32_t page, int32_t count) {
    const auto g = grid(10, 3, 10, 20, 400, 300);
    g->Layuiinit("is_page=1,limit=10,cell:[field:text]", false);
    drain();
    // The pager's numbers come from this "page,count" text, so pagedTable(2, 40) stands on page 2
    // of 40 although the data array is empty.
    g->layuiGetListDataCallBack(std::to_string(page) + "," + std::to_string(count), "{\"data\":[]}");
    drain();
    return g;
  }
  QImage draw(TExcel& g, std::initializer_list<TStyleAccountStatus> flags) {
    return frame([&] { raise(g, flags); });
  }
  static THtmlVcl pagerVcl(TExcel& g, const std::string& suffix) { return g.getHtmlVcl("g1" + suffix); }
  std::vector<std::string> pagerRegions(TExcel& g, const std::string& part) {
    std::vector<std::string> out;
    for (const std::string& r : regions(g))
      if (r.find(part) != std::string::npos) out.push_back(r);
    return out;
  }
  static std::string at(int l, int t, int w, int h) {
    return "@" + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(w) + "," + std::to_string(h);
  }
  static float textW(const std::string& text, float* h = nullptr) {
    float w = 0, th = 0;
    // The limit of 9999 is far wider than these short texts, so w is their natural width.
    // Measuring here lets the expected positions follow whatever font is installed.
    fitTextToWidth(text, 14, false, 9999, w, th);
    if (h) *h = th;
    return w;
  }
};

TEST_F(PagerDraw, TheBarLaysOutIconsTextsAndRegions) {
  const auto g = pagedTable(2, 40);
  draw(*g, {esas_size});
  float H = 0;
  const int Wp = int(textW("当前第2页/总40页 ", &H)), Wl = int(textW(" 每页 10 行"));
  // The bar takes the last 60 pixels of the table and its texts start 9 pixels down. The 16-pixel
  // icons are centred on the text line: with H = 20 their offset is int(2 + 9) = 11.
  const int x0 = 10, y = 20 + g->FExcelStyle.b.HeightDraw - 60, iconTop = y + int((H - 16) / 2 + 9);
  // The two left icons start at 0 and 19 and end at 35, the page text starts at 40, and each text
  // is followed by a gap of 3.
  const int page = x0 + 40, limit = page + Wp + 3, next = limit + Wl + 3;
  EXPECT_EQ(pagerRegions(*g, "_layuipage_"),
            (std::vector<std::string>{"g1_layuipage_first" + at(x0, iconTop, 16, 16),
                                      "g1_layuipage_pire" + at(x0 + 19, iconTop, 16, 16),
                                      "g1_layuipage_page" + at(page, y + 9, Wp, int(H)),
                                      "g1_layuipage_limit" + at(limit, y + 9, Wl, int(H)),
                                      "g1_layuipage_next" + at(next, iconTop, 16, 16),
                                      "g1_layuipage_last" + at(next + 19, iconTop, 16, 16)}));
  const THtmlVcl p = pagerVcl(*g, "_layuipage_page");
  EXPECT_EQ(p.vclClassify, hvc_LayuiPage);
  // The region carries the text's box as strings, in the order left, width, top, height.
  EXPECT_EQ((std::vector<std::string>{p.value[0], p.value[1], p.value[2], p.value[3]}),
            (std::vector<std::string>{std::to_string(page), std::to_string(Wp), std::to_string(y + 9),
                                      std::to_string(int(H))}));
  EXPECT_EQ(pagerVcl(*g, "_layuipage_limit").value[0], std::to_string(limit));
  // The texts are inked in the bar colour; the slot is reused while no flag asks otherwise.
  const QImage img = draw(*g, {});
  EXPECT_FALSE(inkBox(img, QRect(page, y + 9, Wp, int(H)), 0xFFFFFFFFu).isEmpty());
  EXPECT_EQ(pagerRegions(*g, "_layuipage_").size(), 6u);
}

TEST_F(PagerDraw, ABarBelowTheBitmapSitsAtItsBottom) {
  // The table reaches from y = 20 to 320, past this bitmap, so the bar starts at 190 and its text
  // at 199.
  pageH = 250;
  const auto g = pagedTable(1, 3);
  draw(*g, {esas_size});
  EXPECT_EQ(pagerVcl(*g, "_layuipage_page").value[2], std::to_string(250 - 60 + 9));
}

TEST_F(PagerDraw, NoPagesNoPager) {
  const auto g = pagedTable(1, 0);
  // Both lists and an enabled picker are requested, which leaves the page count of 0 as the reason
  // for the missing regions. The part "_layuipage" matches the bar and the lists alike.
  g->setDrawPageLists(true, true);
  current->drawnPicker = {true, 120, 200, 30, 0};
  draw(*g, {esas_size, esas_pagePickerShowHide});
  EXPECT_TRUE(pagerRegions(*g, "_layuipage").empty());
}

TEST_F(PagerDraw, ThePageListShowsWhatItsHeightAllows) {
  const auto g = pagedTable(2, 40);
  draw(*g, {esas_size});
  const THtmlVcl anchor = pagerVcl(*g, "_layuipage_page");
  const int L = int(anchor.area.left), T = int(anchor.area.top);
  current->drawnPicker = {true, 0, 200, 30, 0};  // width 0: the page text's
  g->setDrawPageLists(true, false);
  QImage img = draw(*g, {esas_pagePickerShowHide});
  const std::vector<std::string> entries = pagerRegions(*g, "_layuipagelist_page_");
  // Six entries of 30 fill 180 of the 200 pixels. The seventh shows only 20, yet its region keeps
  // the full height of 30.
  ASSERT_EQ(entries.size(), 7u);
  const int W = int(anchor.area.width);
  EXPECT_EQ(entries[0], "g1_layuipagelist_page_1" + at(L, T - 200, W, 30));
  EXPECT_EQ(entries[6], "g1_layuipagelist_page_7" + at(L, T - 200 + 180, W, 30)) << "cut at the bottom";
  EXPECT_EQ(g->getHtmlVcl("g1_layuipagelist_page_7").value[0], "7");
  // Entries count from 1: entry 3 is sampled at T - 200 + 60 + 3, three pixels inside its top left
  // corner.
  const auto entryBack = [&](const QImage& i, int n) { return pixelAt(i, L + 3, T - 200 + (n - 1) * 30 + 3); };
  EXPECT_EQ(entryBack(img, 2), 0xFFAAAAAAu) << "the current page";
  EXPECT_EQ(entryBack(img, 3), 0xFFFFFFFFu);

  // A hover repaints its entry alone, from the queue the hover command fills.
  THtmlVcl hovered = g->getHtmlVcl("g1_layuipagelist_page_3");
  hovered.mouse_over_status = dmos_mouse_in;
  // getHtmlVcl's result was changed in a local variable, so the new mouse status reaches the
  // drawing only through this queue. The flagless draw that follows must empty it.
  addOrSetValueForPaintVcl(g_domCacheDraw[11].onlyRepaintVcls, hovered);
  img = draw(*g, {});
  EXPECT_EQ(entryBack(img, 3), 0xFFDDDDDDu);
  EXPECT_EQ(entryBack(img, 4), 0xFFFFFFFFu);
  EXPECT_EQ(g_domCacheDraw[11].onlyRepaintVcls.Count(), 0);
  hovered.mouse_over_status = dmos_mouse_out;
  addOrSetValueForPaintVcl(g_domCacheDraw[11].onlyRepaintVcls, hovered);
  img = draw(*g, {});
  EXPECT_EQ(entryBack(img, 3), 0xFFFFFFFFu);
  EXPECT_EQ(pagerRegions(*g, "_layuipagelist_page_").size(), 7u) << "a repaint keeps the regions";

  // A closed picker draws no list.
  current->drawnPicker.enabled = false;
  draw(*g, {esas_pagePickerShowHide});
  EXPECT_TRUE(pagerRegions(*g, "_layuipagelist_").empty());
}

TEST_F(PagerDraw, ThePageSizeListOffersEverySize) {
  const auto g = pagedTable(1, 3);
  draw(*g, {esas_size});
  const THtmlVcl anchor = pagerVcl(*g, "_layuipage_limit");
  const int L = int(anchor.area.left), T = int(anchor.area.top);
  // Six entries of 30 need 180 pixels, less than the 188 given, and the list is placed by the 180:
  // it starts at T - 180 and the last entry ends at T.
  current->drawnPicker = {true, 100, 188, 30, 0};
  g->setDrawPageLists(false, true);
  const QImage img = draw(*g, {esas_pagePickerShowHide});
  const std::vector<std::string> entries = pagerRegions(*g, "_layuipagelist_limit_");
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0], "g1_layuipagelist_limit_0" + at(L, T - 180, 100, 30));
  EXPECT_EQ(entries[5], "g1_layuipagelist_limit_5" + at(L, T - 30, 100, 30));
  const THtmlVcl last = g->getHtmlVcl("g1_layuipagelist_limit_5");
  EXPECT_EQ(last.value[0], "5");
  EXPECT_EQ(last.value[1], "50");
  EXPECT_EQ(pixelAt(img, L + 99, T - 100), 0xFF999999u) << "the outline, right of the entries";
  EXPECT_FALSE(inkBox(img, QRect(L + 2, T - 178, 94, 26), 0xFFFFFFFFu).isEmpty()) << "entry text";
}

}  // namespace
