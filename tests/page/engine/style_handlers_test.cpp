// Style, text and menu command handlers on a small live tree: the key table
// with its relayout answers, the pair lists, the menu list rebuild and the
// right-click menu.
#include "page/engine/commands/style_handlers.h"

#include <functional>
#include <map>

#include "app/console/dom_inspect.h"
#include "cache/cash_engine.h"
#include "cache/cash_view_hooks.h"
#include "cache/scenes.h"
#include "page/engine/draw_fixture.h"
#include "page/model/color.h"
#include "platform/dom_cache.h"
#include "runtime/utf.h"
#include "runtime/log_privacy.h"

namespace {

// Hangs a new element under the given parent, or under root B when parent is null; that is why the
// flex row for box expects _ROOT_B_ as its relayout answer. The ID is set before updateDict runs,
// so that the handlers' lookup by ID can find the element.
PTDom addDom(const std::string& id, const std::string& tag, PTDom parent) {
  PTDom d = g_domTree.addChildNULLNode(parent ? parent->FTreeNodeIndex : g_domTree.rootNodeIndexB());
  d->base.ID = id;
  d->base.LabelName = tag;
  g_domTree.updateDict(d->FTreeNodeIndex);
  return d;
}

// "key=value" of the element's non-empty runtime entries, in order.
std::vector<std::string> curStyles(TDom& d) {
  std::vector<std::string> out;
  // Slots can be null, as the test with a deleted entry shows, so a slot is tested before its key
  // is read. Skipped slots leave no gap in the returned list.
  for (int32_t i = 0; i < d.curStyle.size(); ++i)
    if (PTStyle s = d.curStyle.at(i)) out.push_back(s->key + "=" + s->code_value);
  return out;
}

// Returns -1 when the element has no entry for the key, which keeps a missing entry apart from one
// whose number is 0, such as margin-top=8px below.
double numOf(TDom& d, const std::string& key) {
  PTStyle s = nullptr;
  return d.getCurStyle(key, s) ? s->num_value : -1;
}

}  // namespace

// Tests run on a two-level tree, child inside box inside root B, so an answer naming the parent
// can be told from one naming the element itself. The replaced hooks write into the trace, which
// tests compare as a whole list; a call too many therefore fails as surely as a missing one.
class StyleHandlers : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    box = addDom("box", "div", nullptr);
    child = addDom("child", "div", box);
    TPageEngineHooks::TCommands& c = PageEngineHooks().commands;
    // A key absent from the map reads as an empty string, so a test sets only the storage entries
    // it depends on.
    c.getStorage = [this](const std::string& key) {
      const auto it = storage.find(key);
      return it == storage.end() ? std::string() : it->second;
    };
    c.focusInputEditor = [this](TWebHtml&, TDom& d) { trace("focus " + d.base.ID); };
    // The element pointer may be null here, and the line then carries nil in place of an ID.
    c.logImportListDiag = [this](const std::string& stage, TWebHtml&, TDom* d, const std::string& key,
                                 const std::string& note) {
      trace("import " + stage + " " + (d ? d->base.ID : "nil") + " " + key + " " + note);
    };
    // Fields are joined by single blanks in a fixed order, so an empty vclID shows up as two
    // blanks in a row, as the right-click menu test expects.
    g_pageModelHooks.picker.layuiEnableComboboxInLink = [this](const std::string& domID, const std::string& vclID,
                                                               int32_t col, TPickerOwen owner,
                                                               const std::string& listKey, int32_t x, int32_t y) {
      trace("picker " + domID + " " + vclID + " " + std::to_string(col) + " " + std::to_string(int(owner)) + " " + listKey +
            " " + std::to_string(x) + " " + std::to_string(y));
    };
  }

  PTDom box = nullptr, child = nullptr;
  std::map<std::string, std::string> storage;
};

// Runs a table of single-key writes against the same child element. A row gives the returned flag
// and the ID left in account: display on child answers box, its parent, width answers child
// itself, and a paint-only key such as color answers an empty ID.
TEST_F(StyleHandlers, EachKeyAnswersItsRelayoutAndWritesItsField) {
  const TAlphaColor red = ParseColorText("#ff0000");
  struct TCase {
    std::string id, key, value;
    bool result;
    std::string account;
    // before prepares the element after it has been reset and check inspects it after the call.
    // Either may be null, and the loop skips it then.
    std::function<void(TDom&)> before, check;
    // Defaults to false, so only the rows that expect a repaint on hover name it.
    bool hoverRepaint = false;
  };
  // Keys and values are written with stray blanks and capitals in places to pin down the trimming.
  // The two color rows show the hover rule: red against a green hover color needs a repaint when
  // the pointer moves over the element, green against the same green does not.
  const std::vector<TCase> cases = {
      {"child", " DISPLAY ", " NONE ", true, "box", nullptr,
       [](TDom& d) {
         EXPECT_EQ(d.drawStyle.FDisplay, "none");
         EXPECT_EQ(curStyles(d), std::vector<std::string>{"display=none"});
       }},
      {"child", "color", "#ff0000", false, "",
       [](TDom& d) { d.drawStyle.FFont.color_over = ParseColorText("#00ff00"); },
       [&](TDom& d) { EXPECT_EQ(d.drawStyle.FFont.color, red); }, true},
      {"child", "color", "#00ff00", false, "",
       [](TDom& d) { d.drawStyle.FFont.color_over = ParseColorText("#00ff00"); }, nullptr, false},
      {"child", "background-over-color", "#ff0000", false, "", nullptr,
       [&](TDom& d) { EXPECT_EQ(d.drawStyle.FBackgroundColorMouseOver, red); }, true},
      {"child", "title-color", "#ff0000", false, "", nullptr,
       [&](TDom& d) { EXPECT_EQ(d.drawStyle.FInput.titlefont.color, red); }},
      {"child", "read-only", "1", false, "", nullptr, [](TDom& d) { EXPECT_TRUE(d.drawStyle.readOnly); }},
      {"child", "read-only", "TrUe", false, "", nullptr, [](TDom& d) { EXPECT_TRUE(d.drawStyle.readOnly); }},
      {"child", "read-only", " 1", false, "", [](TDom& d) { d.drawStyle.readOnly = true; },
       [](TDom& d) { EXPECT_FALSE(d.drawStyle.readOnly); }},
      {"child", "background-label-style", "  ", false, "", [](TDom& d) { d.drawStyle.FBackgroundLabelStyle = 2; },
       [](TDom& d) { EXPECT_EQ(d.drawStyle.FBackgroundLabelStyle, 0); }},
      {"child", "background-label-style", "3", false, "", nullptr,
       [](TDom& d) { EXPECT_EQ(d.drawStyle.FBackgroundLabelStyle, 3); }},
      {"child", "box-shadow", " 1px 2px #000 ", false, "", nullptr,
       [](TDom& d) { EXPECT_EQ(d.drawStyle.FBoxShadow, "1px 2px #000"); }},
      {"box", "flex", "1", true, "_ROOT_B_", nullptr, nullptr},
      {"child", "flex-basis", "20", true, "box", nullptr, nullptr},
      {"child", "list-item", " row3 ", true, "child", nullptr,
       [](TDom& d) { EXPECT_EQ(d.drawStyle.FTipListItem, "row3"); }},
      {"child", "width", "120", true, "child", nullptr, [](TDom& d) { EXPECT_EQ(numOf(d, "width"), 120); }},
      {"child", "margin-top", "8px", true, "child", nullptr, [](TDom& d) { EXPECT_EQ(numOf(d, "margin-top"), 0); }},
      {"child", "frame-rate", "30", false, "child", nullptr,
       [](TDom& d) {
         // The drawing field keeps the 200 that init() gave it, while the runtime entry holds the
         // 30 that was written.
         EXPECT_EQ(d.drawStyle.frame_rate, 200) << "only stored";
         EXPECT_EQ(numOf(d, "frame-rate"), 30);
       }},
      {"child", "cursor-tip", "x", false, "child", nullptr,
       [](TDom& d) { EXPECT_EQ(curStyles(d), std::vector<std::string>{"cursor-tip=x"}); }},
      {"child", "chart-data", "{\"a\":1}", true, "child", nullptr,
       [](TDom& d) {
         // The chart option goes into its own field on the element, so the runtime list that the
         // loop emptied beforehand has to stay empty.
         EXPECT_EQ(d.chartOption, "{\"a\":1}");
         EXPECT_TRUE(curStyles(d).empty()) << "chart keys are not runtime styles";
       }},
      {"child", "chart-state", "busy", true, "child", nullptr, [](TDom& d) { EXPECT_EQ(d.chartState, "busy"); }},
      {"child", "setlistitem", "[{\"id\":1,\"text\":\"a\"}]", false, "child", nullptr,
       [](TDom& d) { EXPECT_EQ(listText(ListItemManager().findList(d.asListKey())), "1:a:1:0"); }},
      {"child", "focus", "", true, "", nullptr, nullptr},
      {"child", "drag-size", "1", true, "", nullptr, nullptr},
      {"nope", "left", "5", false, "nope", nullptr, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.id + " " + c.key + "=" + c.value);
    // Rows share one element, so what an earlier row wrote has to go first. Without this,
    // display=none from the first row would still be in the list that the cursor-tip row compares
    // in full.
    child->clearCurStyle();
    child->drawStyle.init();
    // The flag would otherwise stay true from the red color row and spoil the green one, which
    // expects false.
    child->mouseMoveNeedRepaint = false;
    // Has to follow the resets above, since init() would wipe the hover color or flag that a row
    // prepares.
    if (c.before) c.before(*child);
    // No row expects this word, so the comparison below also proves that the handler overwrites
    // account when its answer is empty.
    std::string account = "unchanged";
    EXPECT_EQ(SCMSetDomStyle(*page, c.id, c.key, c.value, account), c.result);
    EXPECT_EQ(account, c.account);
    if (c.check) c.check(*child);
    // Rows for box and for the unknown ID do not write to child, so its hover flag says nothing
    // about them.
    if (c.id == "child") {
      EXPECT_EQ(child->mouseMoveNeedRepaint, c.hoverRepaint);
    }
  }
  // Covers the whole table at once: of all the rows only focus may reach a traced hook.
  EXPECT_EQ(traced(), std::vector<std::string>{"focus child"}) << "no grid on the element: drag-size stays with it";
}

// Grid options go to the grid attached to the element, with the key in lower case, and leave
// account empty. On an element without a grid the call still returns true, and the recorded list
// proves that the grid of another element was not touched.
TEST_F(StyleHandlers, GridOptionsReachTheElementsGrid) {
  struct TOptionGrid : TModelGrid {
    void applyDragRememberStyle(const std::string& key, const std::string& value) override {
      options.push_back(key + "=" + value);
    }
    std::vector<std::string> options;
  };
  auto grid = std::make_shared<TOptionGrid>();
  // A borrowed pointer; the local grid keeps its share of the object until the test ends, so
  // reading the options afterwards is valid.
  TOptionGrid* seen = grid.get();
  page->addExcel("child", grid);
  std::string account;
  EXPECT_TRUE(SCMSetDomStyle(*page, "child", "Remember-Col-Width", "1", account));
  EXPECT_EQ(account, "");
  EXPECT_TRUE(SCMSetDomStyle(*page, "box", "drag-size", "0", account)) << "no grid: the answer stays";
  EXPECT_EQ(seen->options, std::vector<std::string>{"remember-col-width=1"});
}

// Three writes, two of them to left in different case, must end in two entries. The null slot in
// front makes the handler step over an empty place while it searches for the key.
TEST_F(StyleHandlers, ASecondWriteUpdatesTheFirstEntryAndSkipsEmptySlots) {
  child->curStyle.Add(nullptr);  // a slot an inspector delete left
  std::string account;
  SCMSetDomStyle(*page, "child", "left", "5", account);
  SCMSetDomStyle(*page, "child", "top", "1", account);
  SCMSetDomStyle(*page, "child", "LEFT", "7.5", account);
  EXPECT_EQ(curStyles(*child), (std::vector<std::string>{"left=7.5", "top=1"}));
  EXPECT_EQ(numOf(*child, "left"), 7.5);
  // Counts the null slot, left and top: the third write changed an existing entry, and the empty
  // slot was neither reused nor removed.
  EXPECT_EQ(child->curStyle.size(), 3);
}

// Writing display decides whether an image view is in the page's animated list. Two pictures are
// needed to get in, a second write of block adds no duplicate, and none takes the element out even
// when written as None with a blank in front.
TEST_F(StyleHandlers, ImageViewsJoinAndLeaveTheAnimatedList) {
  PTDom two = addDom("iv2", "imageview", box);
  two->FImages = {"a.png", "b.png"};
  PTDom one = addDom("iv1", "ImageView", box);
  one->FImages = {"a.png"};
  std::string account;
  SCMSetDomStyle(*page, "iv2", "display", "block", account);
  SCMSetDomStyle(*page, "iv1", "display", "block", account);
  EXPECT_EQ(page->FImageViewLabel.values(), std::vector<std::string>{"iv2"}) << "one picture does not animate";
  SCMSetDomStyle(*page, "iv2", "display", "block", account);
  EXPECT_EQ(page->FImageViewLabel.values(), std::vector<std::string>{"iv2"}) << "listed once";
  SCMSetDomStyle(*page, "iv2", "display", " None", account);
  EXPECT_TRUE(page->FImageViewLabel.values().empty());
}

// A pair list runs several key writes in one call and has to boil their answers down to one
// account and one flag.
TEST_F(StyleHandlers, PairListsApplyTheNamedKeysAndKeepTheLastRelayoutElement) {
  std::string account = "x";
  // Differs from the red written next, which is what makes the hover repaint flag turn true.
  child->drawStyle.FBackgroundColorMouseOver = ParseColorText("#010203");
  // Splits into five pieces: the blank one and the one with an empty key are dropped, and blanks
  // around keys and values are trimmed, which leaves three entries. width and margin-top answer
  // child, color answers nothing, so child remains.
  EXPECT_TRUE(SCMSetDomInfos(*page, "child", "width:10; ;color: #ff0000 ; :5;margin-top : 3", account));
  EXPECT_EQ(account, "child") << "the colour pair's empty answer does not replace it";
  EXPECT_EQ(curStyles(*child), (std::vector<std::string>{"width=10", "color=#ff0000", "margin-top=3"}));
  EXPECT_TRUE(child->mouseMoveNeedRepaint);

  // width answers child first and display then answers box, so the order of the pairs decides the
  // result.
  EXPECT_TRUE(SCMSetDomInfos(*page, "child", "width:4;display:block", account));
  EXPECT_EQ(account, "box") << "the last non-empty answer wins";
  // Neither key asks for a relayout, so the flag is false, and account is cleared although it
  // still held box from the call before.
  EXPECT_FALSE(SCMSetDomInfos(*page, "child", "color:#fff;over-color:#fff", account));
  EXPECT_EQ(account, "");
  EXPECT_FALSE(SCMSetDomInfos(*page, "child", "", account));
  EXPECT_FALSE(SCMSetDomInfos(*page, "nope", "width:1", account));
}

// Pins the exact diagnostic lines, written to three log channels depending on the key and the
// element ID. Missing elements are reported rather than created, and the lines quote the key
// trimmed and in lower case: the key with a capital and a leading blank is logged as display.
TEST_F(StyleHandlers, DiagnosticLinesOfMissingAndQrElements) {
  std::string account;
  SCMSetDomStyle(*page, "dashboard_x", "chart-data", "abc", account);
  SCMSetDomStyle(*page, "d_cash_item_3", " Display", "none", account);
  SCMSetDomStyle(*page, "qrbox", "qr-code", "Q", account);
  PTDom qr = addDom("qr", "image", box);
  SCMSetDomStyle(*page, "qr", "qr-code", "QRTEXT", account);
  EXPECT_EQ(qr->drawStyle.qr_code, "QRTEXT");
  SCMSetDomInfos(*page, "qr", "QR-Code:abc", account);
  SCMSetDomInfos(*page, "gone", "qr-code:abc", account);
  PTDom cash = addDom("d_cash_item_1", "div", box);
  // The display line reports this work area; 12.5 and 20 show that a fraction is kept and that a
  // whole number gets no decimals.
  cash->drawStyle.FWorkArea.width = 12.5f;
  cash->drawStyle.FWorkArea.height = 20;
  SCMSetDomStyle(*page, "d_cash_item_1", "display", "block", account);
  EXPECT_EQ(logOn("首页图表"), std::vector<std::string>{"chartdiag style.DROPPED reason=missing-tree-dom "
                                                        "dom=dashboard_x page=draw.html "
                                                        "key=chart-data bytes=3"});
  EXPECT_EQ(logOn("document_fill"), (std::vector<std::string>{"SCMSetDomStyle 树中找不到DOM "
                                                              "id=d_cash_item_3 key=display value=none",
                                                              "SCMSetDomStyle display id=d_cash_item_1 "
                                                              "value=block parent=box w=12.5 h=20"}));
  // The order follows the calls. The pair-list handler logs its own line with the raw pair text
  // and then the same write line as the single-key handler, here with qrLen=3 for abc. Missing
  // elements get a second line in place of the write line.
  EXPECT_EQ(logOn("login_qr"), (std::vector<std::string>{
                                   "SCMSetDomStyle qr-code id=qrbox found=False valueLen=1 value=Q",
                                   "SCMSetDomStyle qr-code 树中找不到DOM id=qrbox",
                                   "SCMSetDomStyle qr-code id=qr found=True valueLen=6 value=QRTEXT",
                                   "SCMSetDomStyle 写入 qr_code id=qr qrLen=6 qr=QRTEXT",
                                   "SCMSetDomInfos qr-code id=qr found=True pairstr=QR-Code:abc",
                                   "SCMSetDomStyle 写入 qr_code id=qr qrLen=3 qr=abc",
                                   "SCMSetDomInfos qr-code id=gone found=False pairstr=qr-code:abc",
                                   "SCMSetDomInfos qr-code 树中找不到DOM id=gone",
                               }));
}

// The character used takes three bytes in UTF-8, so counting bytes would give 600 and could cut
// through the middle of one. The line has to report 200 characters and show the first 160 of them.
TEST_F(StyleHandlers, LongValuesAreCutByCharactersInLogLines) {
  std::string value;
  for (int i = 0; i < 200; ++i) value += "码";
  std::string account;
  SCMSetDomStyle(*page, "nowhere", "qr-code", value, account);
  const std::vector<std::string> lines = logOn("login_qr");
  ASSERT_FALSE(lines.empty());
  std::string expected = "SCMSetDomStyle qr-code id=nowhere found=False valueLen=200 value=";
  for (int i = 0; i < 160; ++i) expected += "码";
  EXPECT_EQ(lines[0], expected);
}

// Setting the text takes one of two paths depending on the size entries: width and height both
// fixed relays only the element's own lines, while height auto counts as following the content. An
// unknown ID changes nothing and creates no element.
TEST_F(StyleHandlers, HtmlTextRelaysOutItsAutoSizedAncestorOrItsOwnLines) {
  // A fixed box lays its own text out again.
  TDom* fixed = add("fixed", "div", nullptr, 0, 0, 100, 40);
  fixed->addCurStyle("width", "100");
  fixed->addCurStyle("height", "40");
  SCMsetHtmlText(*page, "fixed", "<span>新</span>文本");
  EXPECT_EQ(fixed->htmltext, "<span>新</span>文本");
  EXPECT_GT(fixed->textShow.data.size(), 0);

  // A box that follows its content is laid out again and its drawing caches go
  // dirty.
  TDom* grows = add("grows", "div", nullptr, 0, 50, 100, 0);
  grows->addCurStyle("width", "100");
  grows->addCurStyle("height", "auto");
  grows->DC = true;
  PTDomCacheDraw dc = page->getDC("grows");
  // Cleared just before the call, so a true value afterwards can only come from the new text.
  dc->needRedraw = false;
  SCMsetHtmlText(*page, "grows", "abc");
  EXPECT_TRUE(dc->needRedraw);

  SCMsetHtmlText(*page, "ghost", "x");
  EXPECT_EQ(g_domTree.findDomInTree("ghost"), nullptr);
}

// Both handlers change the element selected in the inspector, but only the single-key one may mark
// it dirty. The mark becomes visible as a higher generation once publishInspectDirty runs, hence
// the publish call after both writes.
TEST_F(StyleHandlers, OnlyTheSingleKeyHandlerTellsTheInspector) {
  setInspectSelection("draw.html", "child");
  const int32_t start = inspectGeneration();
  std::string account;
  SCMSetDomInfos(*page, "child", "width:1", account);
  publishInspectDirty();
  EXPECT_EQ(inspectGeneration(), start);
  SCMSetDomStyle(*page, "child", "width", "2", account);
  publishInspectDirty();
  EXPECT_EQ(inspectGeneration(), start + 1);
  // Inspector state is global and outlives the fixture. The checks above do not abort the test, so
  // this line is reached even when one of them fails.
  resetDomInspectStateForTest();
}

// ---- menu lists ----

namespace {
// Three top-level groups, 1, 3 and 21, with one child apiece: 2, 4 and 22. The tests below rely on
// these IDs, so renumbering an item means changing their expectations too.
const char* kMenu =
    R"([{"id":1,"text":"凭证","level":1,"child_count":1},{"id":2,"text":"录入","level":2,"parent_id":1},)"
    R"({"id":3,"text":"账簿","level":1,"child_count":1},{"id":4,"text":"总账","level":2,"parent_id":3},)"
    R"({"id":21,"text":"期初","level":1,"child_count":1},{"id":22,"text":"录入期初","level":2,"parent_id":21}])";

// Collects the open groups in list order while holding the display list guard for the whole walk,
// because the values belong to a shared list.
std::vector<int32_t> expandedIds(PTListItemInfoList list) {
  std::vector<int32_t> out;
  TDisplayListGuard g = displayListGuard();
  for (PTListItemInfo item : list->list.values())
    if (item && item->excepand) out.push_back(item->id);
  return out;
}

// Gives null when no item has the ID; the callers below dereference the result at once, so they
// may ask only for IDs that kMenu contains. The guard ends with the function, and the returned
// item is used without it.
PTListItemInfo itemOf(PTListItemInfoList list, int32_t id) {
  TDisplayListGuard g = displayListGuard();
  for (PTListItemInfo item : list->list.values())
    if (item && item->id == id) return item;
  return nullptr;
}

// The book settings of the cache engine as the documents hook answers them.
struct TSettingViews : TCashViewHooks {
  using TCashViewHooks::TCashViewHooks;
  std::string getKeyValue(TCashSceneStyle scene, const std::string& keyField, const std::string& keyValue,
                          const std::string& valueField) override {
    if (scene == cs_config_data && keyField == "key" && keyValue == "begin_balance_mode" && valueField == "value")
      return mode;
    return {};
  }
  std::string mode;
};
}  // namespace

// Sets the same menu twice. Between the calls group 3 is opened and an item selected by hand, so
// both can survive only if the rebuild carries them over from the old list.
TEST_F(StyleHandlers, ReplacingTheLeftMenuKeepsOpenedGroupsAndTheSelection) {
  PTDom menu = addDom("menulist", "list", box);
  SCMSetMenuList(*page, "menulist", kMenu);
  PTListItemInfoList list = ListItemManager().findList(menu->asListKey());
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(expandedIds(list).empty());
  itemOf(list, 3)->excepand = true;
  list->selectedVclID = "menulist_listitem_4";
  SCMSetMenuList(*page, "menulist", kMenu);
  // Looked up again, because the second call rebuilt the list and the earlier pointer may no
  // longer be the current one.
  list = ListItemManager().findList(menu->asListKey());
  EXPECT_EQ(expandedIds(list), std::vector<int32_t>{3});
  EXPECT_EQ(list->selectedVclID, "menulist_listitem_4");
  std::vector<std::string> lines;
  // Other lines may share this channel, so only those that start with the handler's name are kept;
  // rfind with position 0 matches at the start alone.
  for (const std::string& line : logOn("leftmenu"))
    if (line.rfind("SCMSetMenuList", 0) == 0) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(
      lines[0].rfind("SCMSetMenuList menulist: found=True jsonLen=" + std::to_string(utf8Length(kMenu)) + " tick=", 0),
      0u);
  // The tick value changes from run to run, so the comparison stops before it. expand=1 counts the
  // one group that was open.
  EXPECT_EQ(lines[2].rfind("SCMSetMenuList menulist restore expand=1 tick=", 0), 0u);
  // The cache checked here belongs to menulistbox, a different ID from the fixture's box, whose
  // name this local hides.
  PTDomCacheDraw box = page->findDC("menulistbox");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->needRedraw);
}

// Group 21 opens by itself only if three things hold together: the shop ID is a number other than
// 0, its tip has not been marked with 1, and the mode is guide or lock. The false rows break one
// of these at a time.
TEST_F(StyleHandlers, TheOpeningBalanceGroupOpensWhileTheBookIsInGuideOrLockMode) {
  addDom("menulist", "list", box);
  TCashData engine(false);
  TSettingViews views(engine);
  engine.setViewHooks(&views);
  // Declared after engine and views, so it is destroyed before them and the engine is detached
  // while both still exist, also when the test leaves early.
  struct TDetach {
    TCashData& e;
    ~TDetach() { e.setViewHooks(nullptr); }
  } detach{engine};
  struct TCase {
    std::string shop, tipSeen, mode;
    bool opened;
  };
  for (const TCase& c : std::vector<TCase>{{"7", "", "guide", true},
                                           {"7", "0", "lock", true},
                                           {"7", "1", "guide", false},
                                           {"7", "", "normal", false},
                                           {"x", "", "guide", false},
                                           {"0", "", "lock", false}}) {
    SCOPED_TRACE(c.shop + "/" + c.tipSeen + "/" + c.mode);
    // Replaces the whole map, so no entry of the previous row is left. The tip key carries the
    // shop ID, for example tip_begin_7.
    storage = {{"user_shop_id", c.shop}, {"tip_begin_" + c.shop, c.tipSeen}};
    views.mode = c.mode;
    // A rebuild keeps opened groups, so without a fresh list the group opened by the first two
    // rows would still be open in the third, which expects it closed.
    ListItemManager().createList(g_domTree.findDomInTree("menulist")->asListKey());  // no group open before
    SCMSetMenuList(*page, "menulist", kMenu);
    PTListItemInfoList list = ListItemManager().findList(g_domTree.findDomInTree("menulist")->asListKey());
    EXPECT_EQ(itemOf(list, 21)->excepand, c.opened);
  }
}

// With shop 12 stored, item 5 belongs to another shop and item 6 is not on level 1, so 7 is chosen
// and the later match 8 is ignored. The ID is accepted as text or as a number. In the second list
// item 7 matches again, but 9 is checked and takes precedence.
TEST_F(StyleHandlers, TheBookListSelectsTheCurrentBookAndACheckedItemWins) {
  PTDom books = addDom("book_list", "list", box);
  storage["user_shop_id"] = "12";
  const std::string json =
      R"([{"id":5,"text":"甲","level":1,"shop_id":"11"},{"id":6,"text":"乙","level":2,"shop_id":12},)"
      R"({"id":7,"text":"丙","level":1,"shop_id":"12"},{"id":8,"text":"丁","level":1,"shop_id":12}])";
  SCMSetMenuList(*page, "book_list", json);
  EXPECT_EQ(ListItemManager().findList(books->asListKey())->selectedVclID, "book_list_listitem_7");
  EXPECT_EQ(page->listItemSelectedID(), "book_list_listitem_7");

  const std::string checked =
      R"([{"id":7,"text":"丙","level":1,"shop_id":12},{"id":9,"text":"戊","level":1,"checked":1}])";
  SCMSetMenuList(*page, "book_list", checked);
  EXPECT_EQ(page->listItemSelectedID(), "book_list_listitem_9");
}

// Unlike the left menu, this list starts with its level 1 groups open. The diagnostic goes through
// the import hook and carries the shape of the JSON instead of its text.
TEST_F(StyleHandlers, TheIssueListOpensItsTopLevelAndWritesTheImportDiagnostic) {
  PTDom issues = addDom("Issue_List", "list", box);
  SCMSetMenuList(*page, "Issue_List", kMenu);
  EXPECT_EQ(expandedIds(ListItemManager().findList(issues->asListKey())), (std::vector<int32_t>{1, 3, 21}));
  ASSERT_EQ(traced().size(), 1u);
  EXPECT_EQ(traced()[0], "import SET Issue_List " + issues->asListKey() +
                             " jsonLen=" + std::to_string(utf8Length(kMenu)) + " head=" + LogShape(kMenu));
}

// Which channel hears of a rebuild depends on the element ID, and info_list writes two lines where
// acc_map_sib_list writes one. Only the fb_timeline line quotes the JSON itself.
TEST_F(StyleHandlers, MenuListsOfTheDiagnosedElementsLogTheirRebuild) {
  const std::string json = R"([{"id":1,"text":"一"},{"id":2,"text":"二"}])";
  const std::string len = std::to_string(utf8Length(json));
  // The lists hold the book's names: the everyday level logs their shape.
  const std::string shape = "<len=" + len + " items=2>";
  for (const char* id : {"fa_gap_list", "info_list", "acc_map_sib_list", "Aux_Type_List", "fb_timeline"})
    addDom(id, "list", box);
  // Dereferences the lookup directly, so it may be called only with IDs the loop above has added.
  auto key = [](const char* id) { return g_domTree.findDomInTree(id)->asListKey(); };
  SCMSetMenuList(*page, "fa_gap_list", json);
  SCMSetMenuList(*page, "info_list", json);
  SCMSetMenuList(*page, "acc_map_sib_list", json);
  SCMSetMenuList(*page, "Aux_Type_List", json);
  SCMSetMenuList(*page, "fb_timeline", json);
  EXPECT_EQ(logOn("期末结账"), std::vector<std::string>{"SCMSetMenuList fa_gap_list key=" + key("fa_gap_list") +
                                                        " jsonLen=" + len + " items=2 head=" + shape});
  EXPECT_EQ(
      logOn("excel_acc_map"),
      (std::vector<std::string>{
          "SCMSetMenuList id=info_list key=" + key("info_list") + " jsonLen=" + len + " head=" + shape,
          "SCMSetMenuList info_list key=" + key("info_list") + " jsonLen=" + len + " head=" + shape,
          "SCMSetMenuList id=acc_map_sib_list key=" + key("acc_map_sib_list") + " jsonLen=" + len +
              " head=" + shape}));
  EXPECT_EQ(traced(), std::vector<std::string>{"import SET Aux_Type_List " + key("Aux_Type_List") + " jsonLen=" + len +
                                               " head=" + shape});
  EXPECT_EQ(logOn("意见反馈"), std::vector<std::string>{"SCMSetMenuList fb_timeline found=True label=list jsonLen=" +
                                                        len + " head=" + json + " file=draw.html"});
}

// Without an element there is no list to build, yet the attempt is still logged with found=False.
// FB_Timeline is matched regardless of case and logged in lower case.
TEST_F(StyleHandlers, MenuListsOfMissingElementsOnlyLog) {
  SCMSetMenuList(*page, "FB_Timeline", "[]");
  SCMSetMenuList(*page, "menulist", "[1]");
  EXPECT_EQ(logOn("意见反馈"), std::vector<std::string>{"SCMSetMenuList fb_timeline found=False "
                                                        "jsonLen=2 head=[] file=draw.html"});
  ASSERT_EQ(logOn("leftmenu").size(), 1u);
  EXPECT_EQ(logOn("leftmenu")[0].rfind("SCMSetMenuList menulist: found=False jsonLen=3 tick=", 0), 0u);
}

// One command object is reused and changed step by step to walk through the choice of the list
// key: strArr[0] if given, else the vcl ID in strArr[2], else rightpopmenu. 40 and 60 arrive at
// the picker as x and y.
TEST_F(StyleHandlers, ARightClickMenuBuildsItsListAndOpensThePicker) {
  TSytleChangeLink c;
  c.mode = scm_OpenPopMenuBox;
  c.strArr[1] = R"([{"id":1,"text":"复制"},{"id":2,"text":"粘贴"}])";
  c.strArr[3] = "cell_box";
  c.int32 = {40, 60, 3};
  SCMOpenPopMenuBox(*page, c);
  EXPECT_EQ(listText(ListItemManager().findList("rightpopmenu")), "1:复制:1:0 2:粘贴:1:0");
  c.strArr[2] = "vcl_9";
  SCMOpenPopMenuBox(*page, c);
  EXPECT_NE(ListItemManager().findList("vcl_9"), nullptr) << "the vcl id names the list when the key is empty";
  c.strArr[0] = "mymenu";
  // With no element ID the list is still built, but no picker opens, which is why the trace ends
  // with two lines after three calls.
  c.strArr[3].clear();
  SCMOpenPopMenuBox(*page, c);
  EXPECT_NE(ListItemManager().findList("mymenu"), nullptr);
  EXPECT_EQ(traced(), (std::vector<std::string>{"picker cell_box  3 3 rightpopmenu 40 60",
                                                "picker cell_box vcl_9 3 3 vcl_9 40 60"}));
}
