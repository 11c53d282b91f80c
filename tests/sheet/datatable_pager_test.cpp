// The data-table pager's clicks: buttons, list entries, opening and closing the lists, and
// the reload a change starts (ring, first row, pager repaint, then rows or the page's call).
#include "datatable_fixture.h"

namespace {

// Each test follows the same steps: paged() builds a table with its page information applied and
// its set-up traces dropped, pagerRegion() registers what is clicked, and settle() applies the
// posted commands and returns their modes for checking.
class DataTablePager : public DataTableTest {
 protected:
  // A table of `count` pages standing on `page`, its page information applied.
  std::shared_ptr<TExcel> paged(const std::string& desc, int32_t page, int32_t count) {
    // Grids of an earlier case are freed first, so a loop can call this repeatedly; before the
    // first table there may be no page yet, hence the null check.
    if (current) current->freeAllExcel();
    const auto g = table(desc);
    g_domTree.TakeSnapshot();
    // The first argument is the page and the page count joined by a comma, so page 3 of 5 arrives
    // as "3,5"; the data part brings no rows.
    g->layuiGetListDataCallBack(std::to_string(page) + "," + std::to_string(count), "{\"data\":[]}");
    drain();
    // Whatever the set-up posted or reported is thrown away here, otherwise the checks after a
    // click would count the table's own start as a reload.
    takeQueued();
    progress.clear();
    return g;
  }
  // A region of the pager, registered so that the click finds it.
  THtmlVcl pagerRegion(const std::string& suffix, THtmlVclClassify kind, std::vector<std::string> values = {}) {
    THtmlVcl v = regionOf("g1" + suffix, "g1", kind);
    v.setValue(values);
    g_htmlVcls->addOrEditVcl(v);
    g_htmlVcls->updateNewUserVclList();
    return v;
  }
  // Applies what the click posted, the next tick included (posted to run one pass later).
  std::vector<TSytleChangeLinkMode> settle() {
    std::vector<TSytleChangeLinkMode> modes;
    // The modes are read before each drain because draining empties the queue. A command posted
    // while draining is picked up by the following pass, so a chain of up to four steps is seen.
    for (int pass = 0; pass < 4; ++pass) {
      for (const TQueued& q : queued()) modes.push_back(q.command.mode);
      drain();
    }
    return modes;
  }
  static bool has(const std::vector<TSytleChangeLinkMode>& modes, TSytleChangeLinkMode m) {
    return std::find(modes.begin(), modes.end(), m) != modes.end();
  }
};

// The first four cases stand at an end and must stay there (first and previous on page 1, next and
// last on page 5 of 5); the other four start from page 3, where each button has somewhere to go.
TEST_F(DataTablePager, ButtonsMoveThePageOnlyWhereTheyCan) {
  struct TCase {
    const char* suffix;
    int32_t from, to;
  };
  const TCase cases[] = {
      {"_layuipage_first", 1, 1}, {"_layuipage_pire", 1, 1}, {"_layuipage_next", 5, 5}, {"_layuipage_last", 5, 5},
      {"_layuipage_first", 3, 1}, {"_layuipage_pire", 3, 2}, {"_layuipage_next", 3, 4}, {"_layuipage_last", 3, 5},
  };
  for (const TCase& c : cases) {
    const auto g = paged("limit=10,cell:[field:text]", c.from, 5);
    // The click by id looks the region up among the registered ones, so before pagerRegion() has
    // run it must leave the queue empty.
    g->clickLayuiPage("g1" + std::string(c.suffix));
    EXPECT_TRUE(queued().empty()) << c.suffix << ": the region is not registered";
    pagerRegion(c.suffix, hvc_LayuiPage);
    current->clearCalls();
    current->define("OnLayuiPageChanged");
    g->clickEvent(pagerRegion(c.suffix, hvc_LayuiPage));
    // The page number is checked before settle(): it changes during the click itself, and only the
    // repaint and the reload are posted.
    EXPECT_EQ(g->LayuiPage(), c.to) << c.suffix << " from " << c.from;
    const auto modes = settle();
    // A button that cannot move must not reload either, so all three checks below hang on whether
    // the page changed.
    const bool reloads = c.from != c.to;
    EXPECT_EQ(has(modes, scm_nexttick), reloads) << c.suffix << " from " << c.from;
    EXPECT_EQ(has(modes, scm_PageInfoRePaint), reloads) << c.suffix << " from " << c.from;
    EXPECT_EQ(progress.empty(), !reloads) << c.suffix << " from " << c.from;
  }
}

TEST_F(DataTablePager, ListEntriesChoosePageOrSize) {
  struct TCase {
    const char* id;
    std::vector<std::string> values;
    int32_t page, limit;  // after the click, from page 3 with 10 a page
    bool reload;
  };
  // A size entry carries its position and then the size, and the second value is the one taken:
  // "200" is cut to 100 and "x", being no number, ends as 1. Picking 10, the size already in use,
  // leaves page 3 alone and reloads nothing.
  const TCase cases[] = {
      {"_layuipagelist_page_3", {"3"}, 3, 10, false},       // the current page only closes the list
      {"_layuipagelist_page_4", {"4"}, 4, 10, true},
      {"_layuipagelist_page_0", {"0"}, 1, 10, true},        // raised to 1
      {"_layuipagelist_limit_1", {"1", "10"}, 3, 10, false},
      {"_layuipagelist_limit_2", {"2", "15"}, 1, 15, true},  // back to page 1 though page 3 still exists
      {"_layuipagelist_limit_6", {"6", "200"}, 1, 100, true},
      {"_layuipagelist_limit_7", {"7", "x"}, 1, 1, true},
  };
  for (const TCase& c : cases) {
    const auto g = paged("limit=10,cell:[field:text]", 3, 9);
    // Both lists start open, so every case, reloading or not, has to show that the click closes
    // them.
    g->setDrawPageLists(true, true);
    g->clickLayuiPageListItem(pagerRegion(c.id, hvc_LayuiPage_pageitem, c.values));
    EXPECT_EQ(g->LayuiPage(), c.page) << c.id;
    EXPECT_EQ(g->LayuiLimit(), c.limit) << c.id;
    const auto modes = settle();
    EXPECT_TRUE(has(modes, scm_ShowPageListPicker)) << c.id;
    EXPECT_FALSE(g->drawPageList() || g->drawLimitList()) << c.id;
    EXPECT_EQ(has(modes, scm_nexttick), c.reload) << c.id;
  }
}

TEST_F(DataTablePager, ShowPageListPickerClosesBothBeforeOpeningOne) {
  const auto g = paged("limit=10,cell:[field:text]", 1, 3);
  // Each entry gives the model and then the expected state of the page list and the size list: 1
  // opens the first, 2 the second, 0 neither.
  const std::pair<int32_t, std::pair<bool, bool>> cases[] = {{1, {true, false}}, {2, {false, true}}, {0, {false, false}}};
  for (const auto& [model, open] : cases) {
    g->setDrawPageLists(true, true);
    g->ShowPageListPicker(model);
    EXPECT_TRUE(g->drawPageList() && g->drawLimitList()) << "posted, not applied";
    {
      // The status is cleared between the call and the drain, so the show/hide bit found below can
      // only come from applying the command.
      TExcel::TLock l(*g);
      g->FExcelStyle.b.accountStatus.clear();
    }
    drain();
    EXPECT_EQ(g->drawPageList(), open.first) << model;
    EXPECT_EQ(g->drawLimitList(), open.second) << model;
    TExcel::TLock l(*g);
    EXPECT_TRUE(g->FExcelStyle.b.accountStatus.get() & StatusBits({esas_pagePickerShowHide})) << model;
  }
}

TEST_F(DataTablePager, ThePageAndSizeTextsOpenTheirLists) {
  const auto g = paged("limit=10,cell:[field:text]", 2, 4);
  g->clickEvent(pagerRegion("_layuipage_page", hvc_LayuiPage));
  drain();
  EXPECT_TRUE(g->drawPageList());
  EXPECT_FALSE(g->drawLimitList());
  // The page list is still open from the click before, so this one has to close it as well as open
  // the size list.
  g->clickEvent(pagerRegion("_layuipage_limit", hvc_LayuiPage));
  drain();
  EXPECT_FALSE(g->drawPageList());
  EXPECT_TRUE(g->drawLimitList());
  EXPECT_EQ(current->pickerOpens, (std::vector<std::string>{"open " + std::to_string(int(ppit_layui_page)) + " g1",
                                                            "open " + std::to_string(int(ppit_layui_limit)) + " g1"}));
  // These two texts only open lists; the page the table stands on must not move.
  EXPECT_EQ(g->LayuiPage(), 2);
}

TEST_F(DataTablePager, TheReloadAsksTheCacheOrThePage) {
  // A table without a scene hears "OnLayuiPageChanged" after the next layout pass.
  const auto plain = paged("limit=10,cell:[field:text]", 1, 3);
  current->define("OnLayuiPageChanged");
  g_htmlVcls->addOrEditVcl(regionOf("g1_layuipage_next", "g1", hvc_LayuiPage));
  g_htmlVcls->updateNewUserVclList();
  plain->clickEvent(regionOf("g1_layuipage_next", "g1", hvc_LayuiPage));
  settle();
  // The calls are copied once into a local, since begin and end must belong to the same vector.
  const auto pending = [](TExcel& g) {
    const std::vector<std::string> calls = g.pendingPageCalls();
    return std::count(calls.begin(), calls.end(), "OnLayuiPageChanged");
  };
  // settle() runs no layout pass, so the call is still waiting and can be counted.
  EXPECT_EQ(pending(*plain), 1);
  ASSERT_FALSE(progress.empty());
  // Only the first word and the last one, the grid's id, are compared; what stands between them is
  // left open.
  EXPECT_EQ(progress.front().substr(0, 6), "start ");
  EXPECT_EQ(progress.front().substr(progress.front().rfind(' ') + 1), "g1");
  EXPECT_TRUE(source->requests().empty());

  // A table with a scene asks for the new page, and starts from its first row.
  const auto scened = paged("scene=ac_code,limit=10,cell:[field:text]", 1, 3);
  {
    TExcel::TLock l(*scened);
    // A scroll position other than 0 is needed here, or the check at the end would pass without
    // any reset.
    scened->FExcelStyle.b.ScrollerV.FScrollPos = 80;
  }
  scened->clickLayuiPageListItem(pagerRegion("_layuipagelist_page_2", hvc_LayuiPage_pageitem, {"2"}));
  const auto modes = settle();
  EXPECT_TRUE(has(modes, scm_PageInfoRePaint));
  ASSERT_FALSE(source->requests().empty());
  EXPECT_EQ(source->requests().back(), "ac_code page=2 limit=10 where=");
  EXPECT_EQ(pending(*scened), 0);
  TExcel::TLock l(*scened);
  EXPECT_EQ(scened->FExcelStyle.b.ScrollerV.FScrollPos, 0);
}

TEST_F(DataTablePager, AFreedGridTakesItsReloadHarmlessly) {
  const auto g = paged("scene=ac_code,limit=10,cell:[field:text]", 1, 3);
  g->clickLayuiPageListItem(pagerRegion("_layuipagelist_page_2", hvc_LayuiPage_pageitem, {"2"}));
  // The commands are taken out unapplied, so that the grid can be freed between the click and its
  // next tick.
  const std::vector<TSytleChangeLink> posted = takeQueued();
  current->freeAllExcel();
  // Only the next-tick callbacks are run by hand. The test still holds the grid through g, so this
  // covers a grid its page has freed while the object itself is alive.
  for (const TSytleChangeLink& c : posted)
    if (c.mode == scm_nexttick && c.nextTickPro) c.nextTickPro();
  EXPECT_TRUE(source->requests().empty());
  EXPECT_TRUE(progress.empty());
}

}  // namespace
