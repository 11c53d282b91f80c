// The action of every command mode of a draw cycle over a recording page: the handler it
// reaches through the seams or the page engine, and the cycle state it leaves; then the
// dispatch inside whole cycles of the host.
#include <functional>
#include <map>

#include "host_fixture.h"
#include "markup_fixture.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/list_manager.h"
#include "page/engine/list_tokens.h"
#include "page/host/draw_dispatch.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "support/quiet_grid.h"

namespace {

// A null parent puts the element directly under the body root. As the id is written after the node
// is made, the dictionary must be updated last for findDomInTree to find the element.
PTDom addDom(const std::string& id, PTDom parent, const std::string& tag = "div") {
  PTDom d = g_domTree.addChildNULLNode(parent ? parent->FTreeNodeIndex : g_domTree.rootNodeIndexB());
  d->base.ID = id;
  d->base.LabelName = tag;
  g_domTree.updateDict(d->FTreeNodeIndex);
  return d;
}

// A missing element and a missing key both give "(none)", a text that no case here sets as a
// style, so a failed lookup cannot pass for an empty value.
std::string styleOf(const std::string& id, const std::string& key) {
  const PTDom d = g_domTree.findDomInTree(id);
  PTStyle s = nullptr;
  return d && d->getCurStyle(key, s) ? s->code_value : "(none)";
}

// A grid the seams find by element id.
using TDispatchGrid = TQuietGrid;

// command() under a short name: the tables below also name locals "command".
TSytleChangeLink cmd(TSytleChangeLinkMode mode, const std::string& domID = "", const std::string& key = "",
                     const std::string& value = "") {
  return command(mode, domID, key, value);
}

}  // namespace

// Fixture that sends single commands through dispatchDrawCommand. Every seam is replaced by a
// lambda that writes one line to FNotes, so a test can compare the exact calls, their arguments
// and their order, next to the cycle state that run returns.
class DrawDispatch : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    page = openMain("main.html");
    root = g_domTree.rootB();
    // The tree is root, box below it, and el and menulist inside box. The expected layout ids rest
    // on this: a change that reaches the parent gives "box" for el and "_ROOT_B_" for box.
    box = addDom("box", nullptr);
    el = addDom("el", box);
    addDom("menulist", box, "list");
    // The only grid the getExcel seam can find; any other id gets an empty answer.
    grids.emplace("g1", std::make_unique<TDispatchGrid>("g1"));

    seams.itemMoveToNextInLink = [this] { note("next"); };
    seams.itemMoveToPriveInLink = [this] { note("prive"); };
    seams.AccountShowLitInLink = [this](const std::string& q) { note("showList " + q); };
    seams.VScroller = [this](int32_t delta, const TSytleChangeLink& c) {
      note("vscroll " + std::to_string(delta) + " " + c.DomID);
    };
    seams.SCMInputIcoItemClick = [this](TWebHtml&, const std::string& vcl) { note("icoItemClick " + vcl); };
    seams.SCMInputPickerScroller = [this](TWebHtml&, const std::string& vcl, const std::string& v,
                                          const std::string& k) { note("pickerScroller " + vcl + " " + v + " " + k); };
    seams.SCMListItemExcapendClick = [this](TWebHtml&, const std::string& vcl) { note("expandClick " + vcl); };
    seams.SCMDomMouseOver = [this](TWebHtml&, const TSytleChangeLink& c) {
      note("mouseOver " + c.strArr[0]);
      // True is answered for this one region only, which lets one case see the alert's status bit
      // set and another see it stay clear.
      return c.strArr[0] == "alert_btn";
    };
    seams.applyMouseDragCssPos = [this](TWebHtml&, const std::string& id, const std::string& k, const std::string& v) {
      note("dragPos " + id + " " + k + " " + v);
    };
    seams.getExcel = [this](const std::string& work, const std::string& id) -> std::shared_ptr<TPageModelGrid> {
      // The note is written before the lookup, so a search that finds nothing is recorded too. The
      // two parts are joined by a bar, which shows how the dispatch split the key.
      note("getExcel " + work + "|" + id);
      const auto it = grids.find(id);
      // The map goes on owning the grid. The dispatch gets a shared pointer around a borrowed
      // address, which must not delete the grid when it is released.
      return borrowedGrid(it == grids.end() ? nullptr : it->second.get());
    };
    seams.runStyleChangeLink = [this](TPageModelGrid& grid, TSytleChangeLink& c) {
      note("runStyleChangeLink " + grid.excelDomID() + " " + std::to_string(int(c.mode)));
      // The answer is set by each test. It decides whether the command's element stays in the
      // layout and which grid level the cycle gets.
      return gridAnswer;
    };
    seams.deleteAllExcel = [this](TWebHtml& p) { note("deleteAllExcel " + p.url()); };
    seams.ParseHtmlDom = [this](THtml&) { note("ParseHtmlDom"); };
    seams.createWorkInStyleLink = [this](THtml&, const std::string& code) { note("createWorkInStyleLink " + code); };
    seams.addDom = [this](THtml&, const TSytleChangeLink& c) { note("addDom " + c.DomID + " " + c.value); };
    seams.updateVifVfor = [this](THtml&) {
      note("updateVifVfor");
      return vifIds;
    };
    // The opening of a picker goes through the global hooks of the page model and not through a
    // seam, so it is recorded here in the same list of notes.
    g_pageModelHooks.picker.layuiEnableComboboxInLink =
        [this](const std::string& domID, const std::string& vclID, int32_t col, TPickerOwen owner,
               const std::string& listKey, int32_t x, int32_t y) {
          note("picker " + domID + " " + vclID + " " + std::to_string(col) + " " + std::to_string(int(owner)) + " " +
               listKey + " " + std::to_string(x) + " " + std::to_string(y));
        };
  }

  void note(const std::string& line) { FNotes.push_back(line); }

  // One command through the dispatch with a fresh cycle state, as the draw cycle starts it.
  TDrawCycle run(TSytleChangeLink& c, bool childClosed = false) {
    TDrawCycle cycle;
    cycle.page = page;
    // The layout ids start out as the command's own element. An expected value equal to that id
    // therefore means the handler left it alone, an empty one that it asked for no layout, and
    // another id that it moved the layout elsewhere.
    cycle.layoutIds = c.DomID;
    cycle.childClosed = childClosed;
    // Notes and status bits are cleared so that they belong to this command alone. The tree and
    // the page are not reset, so styles set by one run are still there in the next.
    FNotes.clear();
    THtmlDrawCycleRun::setAccountStatus(*FHost, 0);
    dispatchDrawCommand(*FHost, cycle, c, seams);
    return cycle;
  }

  std::shared_ptr<TWebHtml> page;
  PTDom root = nullptr, box = nullptr, el = nullptr;
  TDrawDispatchSeams seams;
  std::map<std::string, std::unique_ptr<TDispatchGrid>> grids;
  uint8_t gridAnswer = 0;
  std::string vifIds;
  std::vector<std::string> FNotes;
};

TEST_F(DrawDispatch, EveryModeReachesItsHandlerAndSetsTheCycleState) {
  // One row of the table: the command, what must remain in the cycle, and two optional functions.
  // "before" prepares the page ahead of the command, and "check" looks at the cycle or the tree
  // after it.
  struct TCase {
    TCase(std::string n, TSytleChangeLink c, std::string ids, std::vector<std::string> calls,
          TStyleAccountStatuss bits = 0, std::function<void(const TDrawCycle&)> after = nullptr,
          std::function<void()> prepare = nullptr)
        : name(std::move(n)), command(std::move(c)), layoutIds(std::move(ids)), notes(std::move(calls)), status(bits),
          check(std::move(after)), before(std::move(prepare)) {}
    std::string name;
    TSytleChangeLink command;
    std::string layoutIds;
    std::vector<std::string> notes;
    TStyleAccountStatuss status;
    std::function<void(const TDrawCycle&)> check;
    std::function<void()> before;
  };
  // The command is taken by value, changed and returned, so a row can fill fields that cmd does
  // not set, such as VclID or the string slots.
  auto with = [](TSytleChangeLink c, const std::function<void(TSytleChangeLink&)>& f) {
    f(c);
    return c;
  };
  const TStyleAccountStatuss domLoad = StatusBit(esas_dom_load);
  // The rows run in this order on one page and one tree, so some lean on earlier ones. For style
  // commands a key like display or flex moves the layout to the parent, so el with display gives
  // "box", while a colour keeps the element itself. The last row marks the page as a child pop-up
  // and nothing takes that back, so rows that expect the grids to be deleted must stay above it.
  const std::vector<TCase> cases = {
      {"no handler", cmd(scm_none, "el"), "el", {}},
      {"no handler above the last mode", cmd(TSytleChangeLinkMode(98), "el", "left", "3"), "el", {},
       0, [](const TDrawCycle&) { EXPECT_EQ(styleOf("el", "left"), "(none)"); }},
      {"no handler for the alert", cmd(scm_alertOpenOrClose, "el"), "el", {}},
      {"no handler for the upload box", cmd(scm_showPostFilePopBox, "el"), "el", {}},
      {"no handler for a grid repaint", cmd(scm_excelreppaint, "el"), "el", {}},
      {"no handler for a region reset", cmd(scm_repaintAndResetVcl, "el"), "el", {}},
      {"no handler for the picker's opening", cmd(scm_pickerOpenOrClose, "el"), "el", {}},
      {"repaint without key", cmd(scm_repaint, "el"), "", {}},
      {"repaint with a pair list", cmd(scm_repaint, "el", "*", "width:10;color:#fff"), "el", {},
       0, [](const TDrawCycle& c) {
         // A width in the pair list changes the geometry, so the tree counts as changed and el is
         // laid out. The next row has a colour only: the layout ids are emptied and treeUnchanged
         // stays true.
         EXPECT_FALSE(c.treeUnchanged);
         EXPECT_EQ(styleOf("el", "width"), "10");
       }},
      {"repaint with a colour-only pair list", cmd(scm_repaint, "el", "*", "color:#fff"), "", {},
       0, [](const TDrawCycle& c) { EXPECT_TRUE(c.treeUnchanged); }},
      {"repaint of one key", cmd(scm_repaint, "el", "display", "block"), "box", {}},
      {"repaint of a colour keeps the element", cmd(scm_repaint, "el", "color", "#000"), "el", {}},
      {"image frame", cmd(scm_imageviewFrame, "el"), "", {}},
      {"picker next", cmd(scm_pickerItemMoveToNext, "el"), "el", {"next"}},
      {"picker previous", cmd(scm_pickerItemMoveToPrive), "", {"prive"}},
      {"picker repaint", cmd(scm_pickerRepaint, "el", "vcl"), "", {}, StatusBit(esas_pickerShowHide)},
      {"combobox opens", with(cmd(scm_layuiEnableCombobox, "el"), [](auto& c) { c.VclID = "v1", c.int32[0] = 4; }),
       "el", {"picker el v1 4 0  -1 -1"}},
      {"picker item change", with(cmd(scm_pickerItemChange), [](auto& c) { c.strArr[0] = "q1"; }), "",
       {"showList q1"}},
      {"picker query", cmd(scm_pickerQueryValue, "", "", "abc"), "", {"showList abc"}},
      {"picker scroll", cmd(scm_pickerScroll, "el"), "el", {"vscroll 0 el"}},
      {"ico item click", with(cmd(scm_InputIcoItemClick), [](auto& c) { c.VclID = "v2"; }), "", {"icoItemClick v2"}},
      {"style", cmd(scm_setDomStyle, "box", "flex", "1"), "_ROOT_B_", {}},
      {"style of a colour", cmd(scm_setDomStyle, "el", "color", "#123"), "el", {}},
      {"style with params", cmd(scm_setDomStyleAndNeedAccountParams, "el", "display", "none"), "box", {}},
      {"style of a missing element", cmd(scm_setDomStyle, "ghost", "left", "1"), "ghost", {}},
      {"account of the whole page", cmd(scm_account), "_ROOT_B_", {}},
      {"account of a pair list", cmd(scm_account, "el", "*", "width:3;height:4"), "el", {},
       0, [](const TDrawCycle&) { EXPECT_EQ(styleOf("el", "height"), "4"); }},
      {"account of a colour pair", cmd(scm_account, "el", "*", "color:#fff"), "", {}},
      {"account of a position", cmd(scm_account, "el", "pos", "10|20"), "el", {},
       0, [](const TDrawCycle&) {
         // The value "10|20" is split at the bar, the first part going to left and the second to
         // top. The row after it sends "30" without a bar, which must change nothing: left is
         // still this 10, and no layout is asked for.
         EXPECT_EQ(styleOf("el", "left"), "10");
         EXPECT_EQ(styleOf("el", "top"), "20");
       }},
      {"account of a position without its bar", cmd(scm_account, "el", "pos", "30"), "", {},
       0, [](const TDrawCycle&) { EXPECT_EQ(styleOf("el", "left"), "10"); }},
      {"account of a key", cmd(scm_account, "el", "height", "7"), "el", {}},
      {"style and repaint", cmd(scm_setDomStyleAndNeedRepaint, "el", "width", "44"), "", {},
       0, [](const TDrawCycle&) { EXPECT_EQ(styleOf("el", "width"), "44"); }},
      {"menu list", cmd(scm_SetMenuList, "menulist", "", R"([{"id":1,"text":"a"}])"), "menulist", {},
       0, [](const TDrawCycle&) {
         // The list is looked up under the key that the element itself gives, so the test also
         // shows that the command stored it for this element and not under the plain id.
         EXPECT_NE(ListItemManager().findList(g_domTree.findDomInTree("menulist")->asListKey()), nullptr);
       }},
      {"ico picker scroller", with(cmd(scm_InputIcoPickerScroller, "", "k", "3"), [](auto& c) { c.VclID = "v3"; }), "",
       {"pickerScroller v3 3 k"}},
      {"combobox picker scroller",
       with(cmd(scm_InputComboboxPickerScroller, "", "k", "-1"), [](auto& c) { c.VclID = "v4"; }), "",
       {"pickerScroller v4 -1 k"}},
      {"expand click", with(cmd(scm_ListItemExcapendClick), [](auto& c) { c.VclID = "v5"; }), "", {"expandClick v5"}},
      {"right-click menu", with(cmd(scm_OpenPopMenuBox), [](auto& c) { c.strArr[3] = "el", c.int32 = {5, 6, 0}; }), "",
       {"picker el  0 3 rightpopmenu 5 6"}},
      {"plus code", with(cmd(scm_runPlusCode, "", "onPlus", "code1"), [](auto& c) { c.VclID = "v6"; }), "", {},
       0, [](const TDrawCycle& c) {
         // A fatal check, because the next line reads the first entry, which does not exist if the
         // list is empty.
         ASSERT_EQ(c.plusCodes.size(), 1u);
         // A plus code is only collected here and not run. VclID, key and value of the command
         // become its vclID, name and code.
         EXPECT_EQ(c.plusCodes[0].vclID + "|" + c.plusCodes[0].name + "|" + c.plusCodes[0].code, "v6|onPlus|code1");
       }},
      {"mouse over", with(cmd(scm_DomMouseOver, "el"), [](auto& c) { c.strArr[0] = "el_vcl"; }), "el",
       {"mouseOver el_vcl"}},
      {"mouse over an alert button", with(cmd(scm_DomMouseOver), [](auto& c) { c.strArr[0] = "alert_btn"; }), "",
       {"mouseOver alert_btn"}, StatusBit(esas_alertShowHide)},
      {"add markup", cmd(scm_addDom, "box", "", "<div id=\"n\"></div>"), "box", {"addDom box <div id=\"n\"></div>"}},
      {"v-if refresh of a page without binding", cmd(scm_vifvfor), "a,b", {"updateVifVfor"}, domLoad,
       [](const TDrawCycle& c) {
         // This page has no binding tree yet, so nothing is known about what changed: the status
         // gets the load bit and the grids are raised to level 1. The ids the seam returns become
         // the layout ids.
         EXPECT_TRUE(c.vifRefresh);
         EXPECT_EQ(c.gridLevel, 1);
       },
       [this] { vifIds = "a,b"; }},
      {"child close without a closed child", cmd(scm_closeChildHtml, "el"), "el", {}},
      {"work page load", cmd(scm_LoadWorkHtml), "_ROOT_B_", {"deleteAllExcel main.html", "createWorkInStyleLink "},
       domLoad, [this](const TDrawCycle& c) {
         EXPECT_TRUE(c.pageLoaded);
         // The row names g1 as the page's grid beforehand, so the empty id here is the work of the
         // load and not the initial state.
         EXPECT_EQ(page->ExcelDomID(), "");
       },
       [this] { page->setExcelDomID("g1"); }},
      {"page load", cmd(scm_LoadHtml), "_ROOT_B_", {"deleteAllExcel main.html", "ParseHtmlDom"}, domLoad,
       [this](const TDrawCycle& c) {
         EXPECT_TRUE(c.pageLoaded);
         // The flag is raised before the command, so this shows that a page load clears it.
         EXPECT_FALSE(page->FCallOnShowFlag);
       },
       [this] { page->FCallOnShowFlag = true; }},
      {"page load of a child pop-up page keeps the grids", cmd(scm_LoadHtml), "_ROOT_B_", {"ParseHtmlDom"}, domLoad,
       nullptr, [this] { page->FIsChildPopBoxHtml = true; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    // The dispatch takes the command by reference and may write to it, so each run gets a copy and
    // the table stays as it was written.
    TSytleChangeLink command = c.command;
    const TDrawCycle cycle = run(command);
    EXPECT_EQ(cycle.layoutIds, c.layoutIds);
    EXPECT_EQ(FNotes, c.notes);
    // The whole set of bits is compared, so a handler that sets an extra bit fails as well as one
    // that forgets its own.
    EXPECT_EQ(THtmlDrawCycleRun::accountStatus(*FHost), c.status);
    if (c.check) c.check(cycle);
  }
  EXPECT_EQ(g_atferEventList.Count(), 0) << "only the deferred modes wait for the layout";
}

TEST_F(DrawDispatch, DeferredCommandsWaitForTheLayoutWithTheirTexts) {
  const std::vector<TSytleChangeLinkMode> modes = {
      scm_setInputValue, scm_setHtmlText, scm_setInputValueAndReSetVcl, scm_SetInputComboboxListItemByDataList,
      scm_SetInputComboboxListItemByJsonListString, scm_ListScroller, scm_ListItemCheckClick,
      scm_InputAllComboboxItemCheck, scm_overflow_scroll};
  for (const TSytleChangeLinkMode mode : modes) {
    TSytleChangeLink c = cmd(mode, "el", "k", "v");
    c.VclID = "vcl";
    // The last field checked at the end is a late string slot, which would be lost if only the
    // first slots were carried over.
    c.strArr[7] = "s7";
    const TDrawCycle cycle = run(c);
    // Only the overflow scroll empties the layout ids. The other modes keep el, so its layout is
    // done before the waiting command is carried out.
    EXPECT_EQ(cycle.layoutIds, mode == scm_overflow_scroll ? "" : "el") << int(mode);
  }
  // One event for each command, in the order of dispatch. The check is fatal because the loop
  // below pairs events with modes by index.
  ASSERT_EQ(g_atferEventList.Count(), int32_t(modes.size()));
  for (int32_t i = 0; i < g_atferEventList.Count(); ++i) {
    const TAtferEvent e = g_atferEventList.GetItem(i);
    EXPECT_EQ(e.event, modes[size_t(i)]);
    // The fields are joined and compared at once: "el", "k", "v", "vcl" and "s7" give "elkvvcls7".
    // The commands were locals of the loop above, so the texts read here must be held by the event
    // itself.
    EXPECT_EQ(e.domID + e.key + e.value + e.vclID + e.strarr[7], "elkvvcls7");
  }
}

TEST_F(DrawDispatch, APositionAppliesLeftThenTopAndALiveDragMovesTheBoxesInstead) {
  TSytleChangeLink pos = cmd(scm_account, "el", "pos", "10.5|20|x");
  EXPECT_EQ(run(pos).layoutIds, "el");
  EXPECT_EQ(styleOf("el", "left"), "10.5");
  EXPECT_EQ(styleOf("el", "top"), "20|x") << "split at the first bar";

  // From here on the probe reports a drag of el by this key. A position command for it is handed
  // to the drag seam, and the layout ids are emptied, because the boxes are moved directly.
  FProbe->liveDragDom = "el";
  FProbe->liveDragKey = "pos";
  TSytleChangeLink dragged = cmd(scm_account, "el", "pos", "1|2");
  EXPECT_EQ(run(dragged).layoutIds, "");
  EXPECT_EQ(FNotes, std::vector<std::string>{"dragPos el pos 1|2"});
  // The style is still written during the drag: left goes from 10.5 to 1. A later layout would
  // otherwise put the element back where it was.
  EXPECT_EQ(styleOf("el", "left"), "1");

  // The drag is matched by its key as well as by its element, so a single key such as left takes
  // the same path as the position pair.
  FProbe->liveDragKey = "left";
  TSytleChangeLink left = cmd(scm_account, "el", "left", "7");
  EXPECT_EQ(run(left).layoutIds, "");
  EXPECT_EQ(FNotes, std::vector<std::string>{"dragPos el left 7"});
  TSytleChangeLink notAccount = cmd(scm_setDomStyle, "el", "left", "8");
  EXPECT_EQ(run(notAccount).layoutIds, "el") << "only the account command follows the drag";
  // The key matches the drag, but a colour does not change the geometry, so the drag seam is left
  // alone and the command keeps its own element as layout id.
  FProbe->liveDragKey = "color";
  TSytleChangeLink c2 = cmd(scm_account, "el", "color", "#fff");
  EXPECT_EQ(run(c2).layoutIds, "el") << "no change reported: the drag is not asked";
  EXPECT_TRUE(FNotes.empty());
}

TEST_F(DrawDispatch, GridCommandsFindTheirGridByTheKeyAndRaiseTheGridLevel) {
  // domID and excelKey go into the command and answer is what the grid returns. domAfter is the
  // command's element after the dispatch, which may differ from domID because an empty one is
  // filled in.
  struct TCase {
    TSytleChangeLinkMode mode;
    std::string domID, excelKey;
    uint8_t answer;
    std::string layoutIds, domAfter;
    int32_t gridLevel;
    std::vector<std::string> notes;
  };
  const std::string run35 = std::to_string(int(scm_setRows));
  // With scm_setRows, answer 2 keeps el in the layout and gives level 2, answer 1 empties the
  // layout ids and gives level 1, and 0 gives neither. A cell value drops the layout even at 2. In
  // the last row the second bar is not cut off: neither way of reading "w|g1|x" as two parts gives
  // the id g1, so no grid is found and el is left as it was.
  const std::vector<TCase> cases = {
      {scm_setRows, "el", "main.html|g1", 2, "el", "el", 2, {"getExcel main.html|g1", "runStyleChangeLink g1 " + run35}},
      {scm_setRows, "el", "main.html|g1", 1, "", "el", 1, {"getExcel main.html|g1", "runStyleChangeLink g1 " + run35}},
      {scm_setRows, "", "main.html|g1", 0, "", "g1", 0, {"getExcel main.html|g1", "runStyleChangeLink g1 " + run35}},
      {scm_setCellValue, "el", "main.html|g1", 2, "", "el", 2,
       {"getExcel main.html|g1", "runStyleChangeLink g1 " + std::to_string(int(scm_setCellValue))}},
      {scm_rePaintByOneCell, "el", "", 2, "", "el", 0, {}},
      {scm_excel_begin, "el", "main.html", 2, "el", "el", 0, {"getExcel main.html|"}},
      {scm_excel_end, "el", "w|g1|x", 2, "el", "el", 0, {"getExcel w|g1|x"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.mode)) + " " + c.excelKey + " r=" + std::to_string(c.answer));
    gridAnswer = c.answer;
    TSytleChangeLink command = cmd(c.mode, c.domID);
    command.excelKey = c.excelKey;
    const TDrawCycle cycle = run(command);
    EXPECT_EQ(cycle.layoutIds, c.layoutIds);
    // The dispatch writes to the command itself. In the row with an empty element the id of the
    // grid, g1, is filled in; where el was given, it stays.
    EXPECT_EQ(command.DomID, c.domAfter);
    EXPECT_EQ(cycle.gridLevel, c.gridLevel);
    EXPECT_EQ(FNotes, c.notes);
  }
}

TEST_F(DrawDispatch, AGridCommandNamingNoGridOnlyReleasesItsListToken) {
  // The list text is put into a slot and the command carries only a token for it. Normally the
  // grid takes the list out again; here no grid will.
  const std::string token = m7bTokenizeList(R"([{"id":1,"text":"a"}])", 0, "", "");
  // If the text had not become a token, the slot count below would say nothing, so the test ends
  // here in that case.
  ASSERT_TRUE(isM7bToken(token));
  // The count is taken after the token was made and so includes its slot. One less after the
  // dispatch means that this slot was given back and none besides it.
  const size_t waiting = m7bSlotCount();
  TSytleChangeLink command = cmd(scm_setColComboboxListForExcelColIndex, "el");
  command.excelKey = "main.html|nogrid";
  command.strArr[0] = token;
  const TDrawCycle cycle = run(command);
  EXPECT_EQ(m7bSlotCount(), waiting - 1);
  // Apart from the release, the command has no effect: the layout id is still its own, the grid
  // level stays 0, and the notes show the failed lookup alone.
  EXPECT_EQ(cycle.layoutIds, "el");
  EXPECT_EQ(cycle.gridLevel, 0);
  EXPECT_EQ(FNotes, std::vector<std::string>{"getExcel main.html|nogrid"});
}

TEST_F(DrawDispatch, WithoutSeamsGridsComeFromThePageModelAndNothingElseRuns) {
  // An object with every seam empty. Calling an empty std::function throws, so the dispatch has to
  // test each seam before using it.
  TDrawDispatchSeams none;
  TDispatchGrid grid("g9");
  // Without the getExcel seam the lookup falls back to this hook, which gets the key already split
  // into "main.html" and "g9".
  g_pageModelHooks.getExcel = [&](const std::string& work, const std::string& id) -> std::shared_ptr<TPageModelGrid> {
    return borrowedGrid(work == "main.html" && id == "g9" ? &grid : nullptr);
  };
  // The cycle is filled in by hand because run passes the fixture's own seams and not the empty
  // ones.
  TDrawCycle cycle;
  cycle.page = page;
  TSytleChangeLink command = cmd(scm_setRows);
  command.excelKey = "main.html|g9";
  dispatchDrawCommand(*FHost, cycle, command, none);
  // The command had no element, so the id of the grid in it proves that the grid was found through
  // the hook. The level stays 0 because there is no seam to apply the command to the grid.
  EXPECT_EQ(command.DomID, "g9");
  EXPECT_EQ(cycle.gridLevel, 0);
  // Each of these modes would go to a seam that is empty here. Getting through the loop without an
  // exception is the main check.
  for (const TSytleChangeLinkMode mode : {scm_pickerItemMoveToNext, scm_InputIcoItemClick, scm_addDom, scm_LoadHtml,
                                          scm_vifvfor, scm_DomMouseOver, scm_pickerScroll}) {
    TSytleChangeLink c = cmd(mode, "el");
    dispatchDrawCommand(*FHost, cycle, c, none);
  }
  // The page load sets its flag in the cycle even though nothing was parsed, so the load events do
  // not depend on the parsing seam.
  EXPECT_TRUE(cycle.pageLoaded);
}

TEST_F(DrawDispatch, TheBindingRuleFollowsTheLastPatch) {
  struct TCase {
    bool ready, structure, excel;
    TStyleAccountStatuss status;
    int32_t gridLevel;
  };
  const TStyleAccountStatuss domLoad = StatusBit(esas_dom_load);
  // While the binding tree is not ready, everything is refreshed: load bit and grid level 1. Once
  // it is ready the two marks act separately, structure on the load bit and excel on the grid
  // level, so with both clear nothing further is asked for.
  for (const TCase& c : std::vector<TCase>{{false, false, false, domLoad, 1},
                                           {true, false, false, 0, 0},
                                           {true, true, false, domLoad, 0},
                                           {true, false, true, 0, 1},
                                           {true, true, true, domLoad, 1}}) {
    SCOPED_TRACE(std::to_string(c.ready) + std::to_string(c.structure) + std::to_string(c.excel));
    page->FBindTreeReady = c.ready;
    page->FBindPatchStruct = c.structure;
    page->FBindPatchExcel = c.excel;
    TSytleChangeLink vif = cmd(scm_vifvfor);
    // The cycle and the status bits start fresh inside run, so what is checked comes from this
    // row's marks and not from the row before.
    TDrawCycle cycle = run(vif);
    EXPECT_EQ(THtmlDrawCycleRun::accountStatus(*FHost), c.status);
    EXPECT_EQ(cycle.gridLevel, c.gridLevel);
    TSytleChangeLink close = cmd(scm_closeChildHtml);
    // With childClosed set, a child close follows the same rule as the v-if refresh. The same row
    // must therefore give the same status and level by both ways.
    cycle = run(close, true);
    EXPECT_EQ(THtmlDrawCycleRun::accountStatus(*FHost), c.status);
    EXPECT_EQ(cycle.gridLevel, c.gridLevel);
  }
}

TEST_F(DrawDispatch, AClosedChildPageIsParsedAgainAndRefreshed) {
  TSytleChangeLink close = cmd(scm_closeChildHtml);
  // The cycle is built by hand because run can set childClosed only, and the import flag and the
  // name of the closed page are needed too.
  TDrawCycle cycle;
  cycle.page = page;
  cycle.childClosed = true;
  cycle.importClose = true;
  // Raised on purpose, so that the check below shows the dispatch lowering it: the page under the
  // child is parsed again, but this must not count as a page load, or the load events would
  // follow.
  cycle.pageLoaded = true;
  cycle.closedName = "acwork/importvouchers.html";
  addDom("__home", nullptr);
  vifIds = "x,y";
  seams.ParseHtmlDom = [this](THtml&) { note("ParseHtmlDom"); };
  dispatchDrawCommand(*FHost, cycle, close, seams);
  // The root comes first because the whole page was parsed again, and the ids returned by the v-if
  // refresh are added behind it.
  EXPECT_EQ(cycle.layoutIds, "_ROOT_B_,x,y");
  EXPECT_FALSE(cycle.pageLoaded);
  EXPECT_TRUE(cycle.vifRefresh);
  EXPECT_EQ(cycle.step, "vifvfor");
  EXPECT_EQ(FNotes, (std::vector<std::string>{"ParseHtmlDom", "updateVifVfor"}));
  // treeHome=1 goes with the __home element added above. No counterpart for the top was added,
  // hence treeTop=0.
  EXPECT_EQ(logOn("importbook"), std::vector<std::string>{"close.parsed parent=main.html treeHome=1 treeTop=0"});
  EXPECT_EQ(logOn("刷新占位"), std::vector<std::string>{"close.vifvfor name=acwork/importvouchers.html ids=x,y"});

  // The second round uses the same cycle, which still holds "_ROOT_B_,x,y". The result without
  // "x,y" shows that the ids are set anew and not added to, and that an empty answer leaves no
  // comma behind.
  vifIds.clear();
  cycle.importClose = false;
  dispatchDrawCommand(*FHost, cycle, close, seams);
  EXPECT_EQ(cycle.layoutIds, "_ROOT_B_");
  // Without importClose nothing is added to this log, so the single line is that of the first
  // round. The refresh line is written for every closed child, whichever page it was.
  EXPECT_EQ(logOn("importbook").size(), 1u);
  EXPECT_EQ(logOn("刷新占位").back(), "close.vifvfor name=acwork/importvouchers.html ids=");
}

TEST_F(DrawDispatch, ADeleteCommandEmptiesTheElement) {
  TSytleChangeLink del = cmd(scm_deleteDom, "box");
  EXPECT_EQ(run(del).layoutIds, "box");
  // The command removes what is inside: box stays in the tree and is laid out, while its child el
  // can no longer be found.
  EXPECT_NE(g_domTree.findDomInTree("box"), nullptr);
  EXPECT_EQ(g_domTree.findDomInTree("el"), nullptr);
}

// ---- inside the host's cycles ----

class DrawDispatchCycles : public DrawDispatch {
 protected:
  void SetUp() override {
    DrawDispatch::SetUp();
    // The seams are read at each call and not copied, so a test may still change one after the
    // host has been made.
    FOptions.dispatch = [this](THtml& host, TDrawCycle& cycle, TSytleChangeLink& c) {
      dispatchDrawCommand(host, cycle, c, seams);
    };
    // A new host is needed to take the dispatch. The page is then opened again and box and el are
    // added again, since the pointers set by the base class belong to the page of the old host.
    destroyHost();
    makeHost();
    page = openMain("main.html");
    box = addDom("box", nullptr);
    el = addDom("el", box);
  }
  void cycle() {
    FHost->runDrawCycleOnce();
    pump();
  }
  // The ids queued for layout by the latest cycle, read after it has finished.
  std::vector<std::string> laidOut() {
    std::vector<std::string> ids;
    for (const TNodeInfo& n : FHost->accountDoms()) ids.push_back(n.domID);
    return ids;
  }
};

TEST_F(DrawDispatchCycles, StyleCommandsLayOutWhatTheirHandlersName) {
  FHost->addOneStyleChangeNodeByDomID("el", "pos", "10|20", scm_account, "t");
  cycle();
  EXPECT_EQ(laidOut(), std::vector<std::string>{"el"});
  EXPECT_EQ(styleOf("el", "left"), "10");
  // The snapshot holds the styles as one text in the order in which they were applied, so left
  // stands before top.
  EXPECT_EQ(g_domTree.getDomInSnapshot("el", true).FAddrSnapshotData.FCurStyle, "left:10;top:20");

  FHost->addOneStyleChangeNodeByDomID("", "", "", scm_account, "t");
  cycle();
  // el from the cycle before is not in the list any more, so the queue starts empty in each cycle.
  EXPECT_EQ(laidOut(), std::vector<std::string>{"_ROOT_B_"});

  FHost->addOneStyleChangeNodeByDomID("el", "", "", scm_repaint, "t");
  cycle();
  EXPECT_TRUE(laidOut().empty()) << "a repaint without key queues no layout";

  FHost->addOneStyleChangeNodeByDomID("el", "display", "none", scm_setDomStyle, "t");
  cycle();
  // Hiding el changes the room its siblings get, so the parent is laid out and not el itself. The
  // snapshot checked next already has the new display value.
  EXPECT_EQ(laidOut(), std::vector<std::string>{"box"});
  EXPECT_EQ(g_domTree.getDomInSnapshot("el", true).drawStyle.FDisplay, "none");
}

TEST_F(DrawDispatchCycles, HtmlTextIsSetAfterTheLayout) {
  FHost->addOneStyleChangeNodeByDomID("el", "", "新的文字", scm_setHtmlText, "t");
  // The command waits in the list of deferred events during the dispatch. One call of cycle is
  // enough to apply the layout and then the text.
  cycle();
  EXPECT_EQ(g_domTree.findDomInTree("el")->htmltext, "新的文字");
}

// ---- the seams over the built parts ----

class DrawDispatchWiring : public MarkupTest {
 protected:
  void SetUp() override {
    MarkupTest::SetUp();
    // Here the seams are the real ones, in place of the recording lambdas. What the commands do is
    // therefore read from the tree itself.
    FOptions.dispatch = makeDrawDispatch(pageDrawDispatchSeams());
    destroyHost();
    makeHost();
  }
  // Each command gets a cycle of its own, so a step can rely on the result of the one before. The
  // key is always empty here.
  void post(const std::string& domID, const std::string& value, TSytleChangeLinkMode mode) {
    FHost->addOneStyleChangeNodeByDomID(domID, "", value, mode, "t");
    FHost->runDrawCycleOnce();
    pump();
  }
};

TEST_F(DrawDispatchWiring, PageLoadsMarkupAndDeferredValuesReachTheBuiltParts) {
  openMarkup(R"(<div id="box"><input id="name"></input></div>)");
  // The elements are checked only after this load has gone through a cycle, which is where the
  // markup is parsed.
  post("", "", scm_LoadHtml);
  EXPECT_EQ(childrenOf("box"), std::vector<std::string>{"input#name"});
  post("box", R"(<div id="added"></div>)", scm_addDom);
  // The new element is put behind the one already there; the input from the page load is kept and
  // not built again from the markup.
  EXPECT_EQ(childrenOf("box"), (std::vector<std::string>{"input#name", "div#added"}));
  post("name", "张三", scm_setInputValue);
  // Setting an input value is one of the deferred modes, so this also shows that the waiting
  // events are carried out within the same post.
  EXPECT_EQ(g_domTree.findDomInTree("name")->base.FInputValue, "张三");
  post("box", "", scm_deleteDom);
  // Both children are gone, the one from the page's markup and the one added by a command, while
  // box itself is still there to be asked.
  EXPECT_TRUE(childrenOf("box").empty());
}
