// The draw thread's list, combobox, input-value and scroll handlers with the real page script:
// the page functions write what they were called with into "got", in order.
#include <gtest/gtest.h>

#include "page/engine/commands/list_commands.h"
#include "page/engine/list_manager.h"
#include "page/engine/list_tokens.h"
#include "page/engine/page_script_fixture.h"
#include "page/model/html_vcls.h"
#include "platform/dom_cache.h"

// The fixture stands in for the threads around the draw thread. What a handler hands to them is
// captured in vectors: script events in queued, style commands in posted, named page calls in
// called and host edits in edited. A test builds an element, fills its list, calls one SCM
// handler, then reads "got" for the order of events and the vectors for their arguments.
class ListHandlersTest : public PageScriptTest {
 protected:
  void SetUp() override {
    PageScriptTest::SetUp();
    // The list hooks, hit regions and DOM cache are set up after the base fixture and released
    // before it in TearDown, since the handlers under test work on all of them together with the
    // base fixture's page.
    installDisplayListHooks();
    initHitRegions();
    initDomCache();
    // The functions note their turn in "got"; what they were called with is recorded below
    // ("changed" keeps its value in "chg").
    compile({"function onchg(v){", "got=got + \"changed;\";", "chg=v;", "}",
             "function OnInputValueChange_amt(v){", "got=got + \"own;\";", "}",
             "function OnInputValueChange(id, v){", "got=got + \"any;\";", "}",
             "function OnInputListSetDone(id){", "got=got + \"done:\" + id + \";\";", "}"});
    current->FJsData()->setStringValue("got", "");
    current->FJsData()->setStringValue("chg", "");
    // call is a reference to the hook itself. The lambda copies the previous function into run
    // before the assignment replaces it, so each call is recorded and then still runs in the
    // script engine. Capturing call by reference instead would make the lambda call itself without
    // end.
    auto& call = PageEngineHooks().engine.callJavaScriptFunction;
    call = [this, run = call](TWebHtml& page, TFunction* f, const std::vector<std::string>& args) {
      std::string text = f->name + "(";
      for (size_t i = 0; i < args.size(); ++i) text += (i ? "," : "") + args[i];
      called.push_back(text + ")");
      run(page, f, args);
    };
    g_pageModelHooks.CurHtml = [this]() -> std::shared_ptr<TPageModelPage> { return current; };
    // Script events are stored rather than run, so a test can check that nothing happened yet and
    // then choose the moment with runQueued.
    g_pageModelHooks.addOneJsEvent = [this](TFunctionSystemName, std::vector<std::string>, TJsEventCallback callback,
                                            int32_t) { queued.push_back(std::move(callback)); };
    TPageEngineHooks::THost& h = PageEngineHooks().host;
    // The host's edit notice writes into the same "got" text as the page functions, which makes
    // its place in the order visible: it is expected last, after "changed;own;any;".
    h.editChanged = [this](const std::string& value) {
      append("edit;");
      edited.push_back(value);
    };
    // One key at a time counts as shown in the picker. The default "-" is meant to match no list,
    // so fills go straight through unless a test sets shownKey.
    g_pageModelHooks.picker.isListShownInPicker = [this](const std::string& key) { return key == shownKey; };
    h.addOneStyleChangeNode = [this](const TSytleChangeLink& c) { posted.push_back(c); };
    g_htmlVcls->setVclWriteLink(0);
    clearTrace();
  }
  void TearDown() override {
    // Callbacks that were not run are dropped first, while the page and the tree they may refer to
    // still exist.
    queued.clear();
    freeDomCache();
    freeHitRegions();
    PageScriptTest::TearDown();
  }

  void append(const std::string& text) { current->FJsData()->setStringValue("got", data("got") + text); }
  // Reading also empties the text, so each check covers just the events since the previous one,
  // and a second call with nothing in between gives "".
  std::string takeGot() {
    const std::string got = data("got");
    current->FJsData()->setStringValue("got", "");
    return got;
  }
  // The page functions called by name since the last call, as "name(args)" (names as compiled: lower case).
  std::vector<std::string> takeCalled() {
    // Swapping hands over the recorded calls and leaves called empty for the next check.
    std::vector<std::string> out;
    out.swap(called);
    return out;
  }
  // Runs the script events queued so far, as the script-event thread would.
  void runQueued() {
    // The queue is swapped out before it is walked. A callback that queues another event then adds
    // to the fresh vector instead of changing the one being iterated, and that event waits for the
    // next runQueued.
    std::vector<TJsEventCallback> now;
    now.swap(queued);
    for (const auto& cb : now) cb({});
  }

  // Builds a fresh node under the root. An element with the same id is deleted first, so table
  // cases that reuse an id start without the values, marks or styles of the case before; pointers
  // to the old node must not be used afterwards.
  PTDom element(const std::string& id, const std::string& tag, TInputDataType type = dt_text, bool multi = false) {
    if (g_domTree.findDomInTree(id)) g_domTree.deleteChildNodeAndSelf(id);
    PTDom d = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
    d->base.ID = id;
    d->base.LabelName = tag;
    d->base.FInputDataType = type;
    d->drawStyle.FInput.item_multiple = multi;
    d->addDomEvent("changed", 0, "onchg");
    // The dictionary is updated last, once the node has its id, because the handlers are given an
    // id and not a node.
    g_domTree.updateDict(d->FTreeNodeIndex);
    return d;
  }
  // The items go in under the element's own list key, the key by which listOfDom later finds them.
  static PTListItemInfoList fill(PTDom d, const std::string& json) {
    return ListItemManager().updateListItem(d->asListKey(), json, 0, "", "", "");
  }
  // "id:checked" of the marked items, in list order.
  static std::string marks(PTDom d) {
    // "nil" means the element has no list at all, while "" means a list in which no item is
    // marked; the tests rely on the difference.
    PTListItemInfoList list = d->listOfDom();
    if (!list) return "nil";
    // The guard is held for the whole walk, so the items cannot be replaced while their ids and
    // marks are read.
    TDisplayListGuard g = displayListGuard();
    std::string out;
    for (PTListItemInfo item : list->list.values())
      if (item->checked) out += (out.empty() ? "" : " ") + std::to_string(item->id) + ":" + std::to_string(item->checked);
    return out;
  }
  static std::string itemData(PTDom d, int32_t id) {
    PTListItemInfoList list = d->listOfDom();
    TDisplayListGuard g = displayListGuard();
    for (PTListItemInfo item : list->list.values())
      if (item->id == id) return item->data;
    return "missing";
  }
  // A hit region in the registry's input list.
  static void addRegion(const std::string& id, THtmlVclClassify kind, PTDom dom, const std::string& value0) {
    // The region copies the element's base part as it is now, so the element has to be complete
    // before its region is added. The value goes into value[0], where the click tests put an
    // item's JSON or an icon name.
    THtmlVcl v;
    v.ID = id;
    v.vclClassify = kind;
    if (dom) v.domBase = dom->base;
    v.value[0] = value0;
    v.area = {0, 0, 10, 10, 0, 0};
    g_htmlVcls->addOrEditVcl(v);
  }
  // Tests call this once after adding their regions and before the first click or hover, so that
  // the handlers find them.
  static void publishRegions() { g_htmlVcls->updateNewUserVclList(); }

  std::vector<TJsEventCallback> queued;
  std::vector<TSytleChangeLink> posted;
  std::vector<std::string> called, edited;
  std::string shownKey = "-";
};

namespace {
const char* kTwo = R"([{"id":1,"text":"a"},{"id":2,"text":"b"}])";
const char* kThree = R"([{"id":1,"text":"a"},{"id":2,"text":"b"},{"id":3,"text":"c"}])";
const char* kThreeMarked = R"([{"id":1,"text":"a","checked":1},{"id":2,"text":"b","checked":1},{"id":3,"text":"c"}])";
}  // namespace

TEST_F(ListHandlersTest, SettingInputValues) {
  struct Case {
    const char* title;
    TInputDataType type;
    const char* dataTypeStyle;  // "" none
    bool multi, clearIco;
    const char* list;      // "" none
    const char* itemText;  // "list-item-text"
    const char* before;
    const char* beforeIds;
    const char* value;
    // The value of a chosen combobox item is the item's whole data text, which is known only after
    // the list is built, hence the "#n" form.
    const char* after;  // "#n": the data of item n
    const char* afterIds;
    const char* marks;  // nullptr: not checked
    // The expected value of the flag that SCMSetInputValue writes through its last argument.
    bool clear;
    bool fires;  // the four events with the new value
  } cases[] = {
      {"a value on an empty input asks for the clear icon", dt_text, "", false, false, "", "", "", "", "5", "5", "",
       nullptr, true, true},
      {"the same value again fires nothing", dt_text, "", false, false, "", "", "5", "", "5", "5", "", nullptr, false,
       false},
      {"emptied with a clear icon", dt_text, "", false, true, "", "", "5", "", "", "", "", nullptr, true, true},
      {"emptied without one", dt_text, "", false, false, "", "", "5", "", "", "", "", nullptr, false, true},
      {"a combobox selects by id", dt_combobox, "", false, false, kTwo, "", "", "", "2", "#2", "2", nullptr, true, true},
      {"... or by an item's JSON", dt_combobox, "", false, false, kTwo, "", "", "", R"({"id":1,"x":0})", "#1", "1",
       nullptr, true, true},
      {"a word selects nothing", dt_combobox, "", false, false, kTwo, "", "", "", "abc", "", "-1", nullptr, false,
       false},
      {"without items nothing is stored", dt_combobox, "", false, false, "", "", "", "", "2", "", "", nullptr, false,
       false},
      {"the items come from list-item-text", dt_combobox, "", false, false, "", "id_1 one, id_2 two", "", "", "2",
       "#2", "2", nullptr, true, true},
      {"the data type comes from the style", dt_text, "combobox", false, false, kTwo, "", "", "", "1", "#1", "1",
       nullptr, true, true},
      {"multi-select: two ids around a word", dt_combobox, "", true, false, kThree, "", "", "", "1,x,3", "", "1,3",
       "1:1 3:1", false, false},
      {"multi-select: earlier marks go", dt_combobox, "", true, false, kThreeMarked, "", "", "1,2", "3", "", "3", "3:1",
       false, false},
      {"multi-select: an unknown id names nothing", dt_combobox, "", true, false, kThreeMarked, "", "", "1,2", "9", "",
       "", "", false, false},
  };
  // Each round sets the state before, calls the handler once and compares value, ids, marks, flag
  // and events.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    PTDom d = element("amt", "input", c.type, c.multi);
    d->drawStyle.FInput.showClearIco = c.clearIco;
    if (*c.dataTypeStyle) d->addCurStyle("data-type", c.dataTypeStyle);
    if (*c.itemText) d->addCurStyle("list-item-text", c.itemText);
    // The list is created even for cases without items, so these test an empty list rather than a
    // missing one.
    ListItemManager().createList(d->asListKey());
    if (*c.list) fill(d, c.list);
    d->base.FInputValue = c.before;
    d->base.FInputValueComboboxListItemIDs = c.beforeIds;
    // Taken while the input still holds its value from before the call. The snapshot check at the
    // end of the round can then pass only if the handler also writes the new value there.
    g_domTree.TakeSnapshot();
    takeGot();
    takeCalled();
    edited.clear();
    // "chg" starts as "-", a text no case sets, so a changed handler that did not run cannot pass
    // for one that was given an empty value.
    current->FJsData()->setStringValue("chg", "-");

    // The flag starts as the opposite of what is expected, so a handler that leaves it alone fails
    // the check in both directions.
    bool clear = !c.clear;
    SCMSetInputValue(*current, "amt", c.value, clear);
    std::string after = c.after;
    // Resolves the "#n" form for one-digit ids: "#2" gives '2' - '0' = 2, and itemData returns the
    // data of the item with id 2.
    if (after.size() == 2 && after[0] == '#') after = itemData(d, after[1] - '0');
    EXPECT_EQ(d->base.FInputValue, after);
    EXPECT_EQ(d->base.FInputValueComboboxListItemIDs, c.afterIds);
    if (c.marks) EXPECT_EQ(marks(d), c.marks);
    EXPECT_EQ(clear, c.clear);
    if (c.fires) {
      // The order is fixed: the element's changed handler, the function named after the input, the
      // general function with the id as first argument, then the host.
      EXPECT_EQ(takeGot(), "changed;own;any;edit;");
      // The changed handler is missing from this list because it does not come through the hooked
      // call by name; its argument is checked through "chg" instead.
      EXPECT_EQ(takeCalled(), (std::vector<std::string>{"oninputvaluechange_amt(" + after + ")",
                                                        "oninputvaluechange(amt," + after + ")"}));
      EXPECT_EQ(edited, std::vector<std::string>{after});
      // Item data is JSON and holds a brace, so the changed handler's argument is compared just
      // for plain values.
      if (after.find('{') == std::string::npos) EXPECT_EQ(data("chg"), after);
    } else {
      EXPECT_EQ(takeGot(), "");
      EXPECT_TRUE(takeCalled().empty());
    }
    // Limited to plain text inputs, whose expected value is written out in the table and needs no
    // lookup.
    if (c.type == dt_text && !*c.dataTypeStyle)
      EXPECT_EQ(g_domTree.getDomInSnapshot("amt", false).base.FInputValue, c.after);  // the snapshot follows
  }
  // Only inputs take values.
  PTDom div = element("amt", "div");
  // Starts as true to show that the handler resets the flag even when the element is no input and
  // nothing is stored.
  bool clear = true;
  SCMSetInputValue(*current, "amt", "5", clear);
  EXPECT_FALSE(clear);
  EXPECT_EQ(div->base.FInputValue, "");
  // An id that is not in the tree is passed over without an event.
  SCMSetInputValue(*current, "nobody", "5", clear);
  EXPECT_EQ(takeGot(), "");
}

// Setting "1,2" and then "3" must leave 3 as the one mark: each value replaces the earlier
// selection instead of adding to it.
TEST_F(ListHandlersTest, MultiSelectMarksFollowTheValue) {
  PTDom d = element("tags", "input", dt_combobox, true);
  fill(d, kThree);
  bool clear = false;
  SCMSetInputValue(*current, "tags", "1,2", clear);
  EXPECT_EQ(marks(d), "1:1 2:1");
  SCMSetInputValue(*current, "tags", "3", clear);
  EXPECT_EQ(marks(d), "3:1");  // the drawn list agrees with the value
  EXPECT_EQ(d->base.FInputValueComboboxListItemIDs, "3");
  PTListItemInfoList list = d->listOfDom();
  // Setting the same ids again must leave the version as it is, since a new version makes the
  // lookups and caches tied to it stale.
  const int32_t version = list->listVersion;
  SCMSetInputValue(*current, "tags", "3", clear);
  EXPECT_EQ(marks(d), "3:1");
  EXPECT_EQ(list->listVersion, version);
}

// While a TInputEventBatch exists, value changes are stored at once but their events are held.
// Nested batches share the outermost one's queue, so the inner block ends without firing.
TEST_F(ListHandlersTest, HeldEventsRunAfterTheBatchInOrder) {
  element("amt", "input");
  {
    TInputEventBatch outer;
    {
      TInputEventBatch inner;  // leaves its events to the outer batch
      bool clear = false;
      SCMSetInputValue(*current, "amt", "1", clear);
    }
    bool clear = false;
    SCMSetInputValue(*current, "amt", "2", clear);
    EXPECT_EQ(takeGot(), "");
    // Two values with four events each make eight, and the events of the inner batch are counted
    // among them.
    EXPECT_EQ(outer.pending(), 8u);
    EXPECT_TRUE(takeCalled().empty());
    outer.fire();
    EXPECT_EQ(takeGot(), "changed;own;any;edit;changed;own;any;edit;");
    // Each held event keeps the value it was raised with: the first pair still reports 1 although
    // the input already holds 2 when the batch fires.
    EXPECT_EQ(takeCalled(), (std::vector<std::string>{"oninputvaluechange_amt(1)", "oninputvaluechange(amt,1)",
                                                      "oninputvaluechange_amt(2)", "oninputvaluechange(amt,2)"}));
    EXPECT_EQ(edited, (std::vector<std::string>{"1", "2"}));
    // The batch object still exists here, so it is the call to fire, and not its destruction, that
    // ends the holding.
    SCMSetInputValue(*current, "amt", "3", clear);  // after fire events run at once
    EXPECT_EQ(takeGot(), "changed;own;any;edit;");
  }
  // Leaving the scope must not fire the same events a second time.
  EXPECT_EQ(takeGot(), "");
}

// The chosen item is sought in order: the default id, then the ids already stored, then a numeric
// value. With default "0" and value "2", item 2 is chosen; with value "x" nothing matches and the
// text stays. In multi-select the default list is kept as given, "1,x,3", while the marks go to 1
// and 3.
TEST_F(ListHandlersTest, FillingAComboboxFromAJsonText) {
  struct Case {
    const char* title;
    bool multi;
    const char* defaultID;
    const char* beforeIds;
    const char* before;
    const char* after;  // "#n": the data of item n
    const char* afterIds;
    const char* marks;
  } cases[] = {
      {"the default id is chosen", false, "2", "", "", "#2", "2", ""},
      {"default 0 keeps the stored id", false, "0", "1", "", "#1", "1", ""},
      {"... else the numeric value", false, "0", "", "2", "#2", "2", ""},
      {"... else nothing is chosen", false, "0", "", "x", "x", "", ""},
      {"multi-select: two ids around a word", true, "1,x,3", "", "", "", "1,x,3", "1:1 3:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The element starts as a text input on purpose: filling it must turn it into a combobox.
    PTDom d = element("cb", "input", dt_text, c.multi);
    d->base.FInputValue = c.before;
    d->base.FInputValueComboboxListItemIDs = c.beforeIds;
    SCMSetInputComboboxListItemByJsonListString(*current, "cb", kThree, c.defaultID);
    EXPECT_EQ(d->base.FInputDataType, dt_combobox);
    std::string after = c.after;
    if (after.size() == 2 && after[0] == '#') after = itemData(d, after[1] - '0');
    EXPECT_EQ(d->base.FInputValue, after);
    EXPECT_EQ(d->base.FInputValueComboboxListItemIDs, c.afterIds);
    EXPECT_EQ(marks(d), c.marks);
    EXPECT_EQ(d->listOfDom()->show.Count(), 3);
    // The done event goes through the script-event queue, so it shows in "got" only after the
    // queue is run.
    runQueued();
    EXPECT_EQ(takeGot(), "done:cb;");
  }
}

// A token stands for a list prepared ahead. Replacing the items a picker is drawing would change
// them under it, so the handler posts the same command again and tries later.
TEST_F(ListHandlersTest, ATokenWaitsWhileAPickerShowsItsList) {
  PTDom d = element("cb", "input");
  const std::string key = d->asListKey();
  // The key is marked as shown before the element has any list, which is the state the first fill
  // is about.
  shownKey = key;
  // A picker opened before the box had its list shows nothing to keep: the list fills it at once.
  SCMSetInputComboboxListItemByJsonListString(*current, "cb", m7bTokenizeList(kThree, 0, "", ""), "1");
  EXPECT_TRUE(posted.empty());
  ASSERT_NE(d->listOfDom(), nullptr);
  EXPECT_EQ(d->listOfDom()->show.Count(), 3);
  runQueued();
  // Clears the first fill's done event, so that the later checks see only the delayed one.
  takeGot();

  // A list the picker shows with items is not replaced under it.
  const std::string token = m7bTokenizeList(kTwo, 0, "", "");
  ASSERT_TRUE(isM7bToken(token));

  // The cycle's part: a command with runRef waits that many cycles, then it is applied.
  std::vector<TSytleChangeLink> waiting;
  // Plays the part of the loop that carries out posted commands. A command posted with runRef 1 is
  // counted down to 0 and kept in the first cycle, then applied in the second.
  auto cycle = [&] {
    std::vector<TSytleChangeLink> batch;
    // Emptied before anything is applied, because the handler may post the command again; it then
    // lands in posted and is handled from the next cycle on.
    batch.swap(posted);
    for (TSytleChangeLink& c : waiting) batch.push_back(c);
    waiting.clear();
    for (TSytleChangeLink& c : batch) {
      if (c.runRef > 0) {
        // The count is lowered on the command before it is copied to waiting; lowering it
        // afterwards would leave the copy at 1 for good.
        --c.runRef;
        waiting.push_back(c);
        continue;
      }
      SCMSetInputComboboxListItemByJsonListString(*current, c.DomID, c.value, c.strArr[0]);
    }
  };
  // The delayed command has to carry all that is needed to repeat the call: the element id, the
  // token and the default id in strArr[0].
  SCMSetInputComboboxListItemByJsonListString(*current, "cb", token, "2");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].mode, scm_SetInputComboboxListItemByJsonListString);
  EXPECT_EQ(posted[0].DomID, "cb");
  EXPECT_EQ(posted[0].value, token);
  EXPECT_EQ(posted[0].strArr[0], "2");
  EXPECT_EQ(posted[0].runRef, 1);
  EXPECT_EQ(logOn("紧凑M7b").back(), "m7b delay picker key=" + key);
  EXPECT_EQ(d->listOfDom()->show.Count(), 3);

  cycle();  // waits out its cycle
  cycle();  // due, but the picker still shows the list: posted again
  EXPECT_EQ(d->listOfDom()->show.Count(), 3);
  // Posted anew with its wait, so two more cycles are needed after the picker lets go of the list:
  // one to count down and one to apply.
  EXPECT_EQ(posted.size(), 1u);
  runQueued();
  EXPECT_EQ(takeGot(), "");  // nothing is done yet
  shownKey = "-";
  cycle();
  cycle();  // the first cycle in which it is due and no picker shows the list
  ASSERT_NE(d->listOfDom(), nullptr);
  EXPECT_EQ(d->listOfDom()->show.Count(), 2);
  // The default id "2" travelled with the command through both delays, so item 2 of the new list
  // is chosen.
  EXPECT_EQ(d->base.FInputValue, itemData(d, 2));
  EXPECT_TRUE(posted.empty() && waiting.empty());
  runQueued();
  EXPECT_EQ(takeGot(), "done:cb;");

  // A plain text is applied at once, picker or not.
  shownKey = key;
  SCMSetInputComboboxListItemByJsonListString(*current, "cb", kThree, "3");
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(d->base.FInputValue, itemData(d, 3));
}

TEST_F(ListHandlersTest, AMissingElementDropsItsTokenAndLogs) {
  const std::string token = m7bTokenizeList(kTwo, 0, "", "");
  // Counted after the token was made, so it includes the token's slot. The fill must release it
  // even though there is no element to fill; otherwise each such call would leave one behind.
  const size_t slotsBefore = m7bSlotCount();
  SCMSetInputComboboxListItemByJsonListString(*current, "D_VIEW_PZZ", token, "1");
  EXPECT_EQ(m7bSlotCount(), slotsBefore - 1);
  EXPECT_EQ(logOn("document_fill"),
            (std::vector<std::string>{"SCMSetInputComboboxListItem D_VIEW_PZZ DOM=nil jsonLen=" +
                                      std::to_string(token.size()) + " json=" + token}));
  runQueued();
  EXPECT_EQ(takeGot(), "");

  // The fill lines of the voucher inputs.
  clearTrace();
  PTDom d = element("d_view_pzz", "input");
  // The height is set so that it can be recognised in the second log line, as itemH=24.
  d->drawStyle.FList.itemHeight = 24;
  SCMSetInputComboboxListItemByJsonListString(*current, "d_view_pzz", kTwo, "0");
  const std::string key = d->asListKey();
  const std::string json = kTwo;
  EXPECT_EQ(logOn("document_fill"),
            (std::vector<std::string>{
                "SCMSetInputComboboxListItem d_view_pzz default=0 useId=0 jsonLen=" + std::to_string(json.size()) +
                    " listCount=2 key=" + key + " keepEmpty=True val= json=" + json,
                "SCMSetInputComboboxListItem d_view_pzz afterShow key=" + key +
                    " listCount=2 showCount=2 itemH=24 itemW=25 fmt="}));
}

// Check-all on a multi-select combobox marks each item with "1" and clears the marks with "0".
TEST_F(ListHandlersTest, CheckAllAndFillFromTheGrid) {
  PTDom d = element("tags", "input", dt_combobox, true);
  fill(d, kThree);
  SCMInputAllComboboxItemCheck(*current, "tags", "1");
  EXPECT_EQ(marks(d), "1:1 2:1 3:1");
  SCMInputAllComboboxItemCheck(*current, "tags", "0");
  EXPECT_EQ(marks(d), "");

  // A grid that only records its arguments. The text "=|5|1" has to arrive split into operator
  // "=", key value "5" and default "1".
  struct TFillGrid : TModelGrid {
    std::vector<std::string> calls;
    void LayuiDataList2InputListItem(const std::string& domID, const std::string& key, const std::string& op,
                                     const std::string& keyValue, const std::string& def) override {
      calls.push_back(domID + "|" + key + "|" + op + "|" + keyValue + "|" + def);
    }
  };
  auto grid = std::make_shared<TFillGrid>();
  // The grid is registered on the page as "g", so that the handler can reach it without being
  // given a grid id.
  current->updateExcelDomID("g");
  current->addExcel("g", grid);
  SCMSetInputComboboxListItemByDataList(*current, "tags", "dept", "=|5|1");
  SCMSetInputComboboxListItemByDataList(*current, "tags", "dept", "=|5");    // not three parts
  SCMSetInputComboboxListItemByDataList(*current, "amt", "dept", "=|5|1");   // no such element
  PTDom text = element("plain", "input");
  SCMSetInputComboboxListItemByDataList(*current, "plain", "dept", "=|5|1");  // not a combobox
  // One call out of four gets through: the handler turns down a text without three parts, an
  // unknown element and an input that is no combobox.
  EXPECT_EQ(grid->calls, (std::vector<std::string>{"tags|dept|=|5|1"}));
  (void)text;
}

// Item 2 has code "101" at level 2, below item 1 with code "1". It stays hidden until its parent
// is expanded, so one row is shown at first and two after the click.
TEST_F(ListHandlersTest, ClicksOnListRegions) {
  PTDom d = element("tree", "list");
  fill(d, R"([{"id":1,"text":"a","code":"1","level":1},{"id":2,"text":"b","code":"101","level":2}])");
  d->accountListStyle("test");
  EXPECT_EQ(d->listOfDom()->show.Count(), 1);
  // The handlers get just a region id. The element comes from the region's domBase and the item
  // from the id in value[0].
  addRegion("tree_listitem_excepand_1", hvc_list_item_excepand, d, R"({"id":1})");
  addRegion("tree_listitem_check_2", hvc_list_item_check, d, R"({"id":2,"text":"b"})");
  publishRegions();

  SCMListItemExcapendClick(*current, "tree_listitem_excepand_1");
  EXPECT_EQ(d->listOfDom()->show.Count(), 2);
  // The drawn picker's box is laid out again for the grown list.
  EXPECT_EQ(logOn("选择器"), (std::vector<std::string>{"in TWebHtml.AccountPickerBoxAreaAndPositon"}));
  SCMListItemExcapendClick(*current, "no_region");
  // Still one line: a click on an unknown region lays out nothing.
  EXPECT_EQ(logOn("选择器").size(), 1u);

  SCMListItemCheckClick(*current, "tree_listitem_check_2");
  EXPECT_EQ(marks(d), "1:1 2:1");  // the parent follows its only child
  EXPECT_EQ(d->base.FInputValueComboboxListItemIDs.empty(), false);
}

// int32 holds the mouse status and then the draw slot whose repaint list takes the region. The
// result is true only for an alert button the mouse leaves; entering it gives false.
TEST_F(ListHandlersTest, HoverGoesIntoTheSlotsRepaintList) {
  addRegion("btn", hvc_dom, nullptr, "");
  addRegion("ok", hvc_alert_button, nullptr, "");
  publishRegions();
  TSytleChangeLink c;
  c.strArr[0] = "btn";
  c.int32 = {dmos_mouse_in, 13};
  EXPECT_FALSE(SCMDomMouseOver(*current, c));
  c.strArr[0] = "ok";
  c.int32 = {dmos_mouse_out, 14};
  EXPECT_TRUE(SCMDomMouseOver(*current, c));  // the host adds the alert status
  c.int32 = {dmos_mouse_in, 17};
  EXPECT_FALSE(SCMDomMouseOver(*current, c));
  c.strArr[0] = "gone";
  c.int32 = {dmos_mouse_in, 13};
  EXPECT_FALSE(SCMDomMouseOver(*current, c));
  // "gone" was sent to slot 13 as well, but no region has that id, so "btn" stays the only entry.
  const std::vector<THtmlVcl> slot13 = g_domCacheDraw[13].onlyRepaintVcls.values();
  ASSERT_EQ(slot13.size(), 1u);
  EXPECT_EQ(slot13[0].ID, "btn");
  EXPECT_EQ(slot13[0].mouse_over_status, dmos_mouse_in);
  const std::vector<THtmlVcl> slot14 = g_domCacheDraw[14].onlyRepaintVcls.values();
  ASSERT_EQ(slot14.size(), 1u);
  EXPECT_EQ(slot14[0].mouse_over_status, dmos_mouse_out);
}

// Picking an icon calls the two page functions but neither the changed handler nor the host's edit
// notice, unlike SCMSetInputValue. Picking the icon that is already the value does nothing.
TEST_F(ListHandlersTest, AnIconItemBecomesTheValueWithoutTheChangedEvent) {
  PTDom d = element("amt", "input", dt_ico);
  d->base.FInputValue = "fa-a";
  addRegion("amt_ico_fa-b", hvc_input_ico_item, d, "fa-b");
  addRegion("amt_ico_fa-a", hvc_input_ico_item, d, "fa-a");
  publishRegions();
  SCMInputIcoItemClick(*current, "amt_ico_fa-a");  // already the value
  EXPECT_EQ(takeGot(), "");
  SCMInputIcoItemClick(*current, "amt_ico_fa-b");
  EXPECT_EQ(d->base.FInputValue, "fa-b");
  EXPECT_EQ(takeGot(), "own;any;");
  EXPECT_EQ(takeCalled(), (std::vector<std::string>{"oninputvaluechange_amt(fa-b)", "oninputvaluechange(amt,fa-b)"}));
}

TEST_F(ListHandlersTest, ScrollingListsPickersAndOverflow) {
  PTDom d = element("lst", "list");
  std::string json = "[";
  // Ten rows of equal height, so each offset below can be worked out by hand.
  for (int i = 1; i <= 10; ++i) json += std::string(i > 1 ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"text\":\"t\"}";
  fill(d, json + "]");
  d->accountListStyle("test");
  d->drawStyle.FList.itemHeight = 20;
  d->drawStyle.FWorkArea.height = 100;  // largest offset 10 x 20 - 100
  addRegion("lst_scroller", hvc_list_scroller, d, "");
  publishRegions();
  // The cases build on each other. -120 scrolls by 80 and 120 takes it back to 0; 500 is cut to
  // 100; "x" as an absolute offset counts as 0; -30 scrolls by 20. Mid-list, the expected first
  // row is one before the offset's own: 80 / 20 = 4 gives 3.
  struct Case {
    const char* domID;
    const char* vclID;
    const char* value;
    const char* key;
    const char* after;  // FList_ScorllerY/FList_ShowBeginRow
  } lists[] = {
      {"lst", "", "-120", "", "80/3"},          // a wheel turn down scrolls by two thirds of it
      {"lst", "", "120", "", "0/0"},
      // Beyond the content: the largest offset, from which the last five rows fit whole.
      {"", "lst_scroller", "500", "ABS", "100/5"},
      {"lst", "", "x", "abs", "0/0"},
      {"lst", "", "-30", "", "20/0"},
  };
  for (const Case& c : lists) {
    SCMListScroller(*current, c.domID, c.vclID, c.value, c.key);
    EXPECT_EQ(d->base.FScrollerInfo.asString(), c.after) << c.value;
  }
  EXPECT_EQ(logOn("list滚动调试").back(), "滚动发生  20/0");
  // Neither an unknown region nor an unknown element may move the list that was scrolled before.
  SCMListScroller(*current, "", "nothing", "-120", "");
  SCMListScroller(*current, "amt", "", "-120", "");
  EXPECT_EQ(d->base.FScrollerInfo.asString(), "20/0");
  // A box that holds four and a half rows: at its end the last four show whole.
  d->drawStyle.FWorkArea.height = 90;
  // The content is 200 high, so the largest offset is now 200 - 90 = 110. From 20, a turn of -240
  // asks for 20 + 160 = 180 and is cut to 110; the first row is 10 - 4 = 6.
  SCMListScroller(*current, "lst", "", "-240", "");
  EXPECT_EQ(d->base.FScrollerInfo.asString(), "110/6");

  // The picker may scroll up to 300 - 100 = 200. Again the cases build on each other: 80, 1000 cut
  // to 200, text that is no number leaves 200 (a list would go to 0), then 200 - 80 = 120, and 120
  // - 400 is cut to 0.
  current->FPicker.Maxheight = 300;
  current->FPicker.pickerHeight = 100;
  struct PickerCase {
    const char* value;
    const char* key;
    float after;
  } pickers[] = {{"-120", "", 80}, {"1000", "Abs", 200}, {"x", "abs", 200}, {"120", "", 120}, {"600", "", 0}};
  for (const PickerCase& c : pickers) {
    SCMInputPickerScroller(*current, "ignored", c.value, c.key);
    EXPECT_EQ(current->FPicker.scrollerY, c.after) << c.value;
  }

  PTDom box = element("box", "div");
  box->drawStyle.domdata.overflow_x_maxScrollLeft = 50;
  box->drawStyle.domdata.overflow_y_maxScrollTop = 70;
  // Values are absolute and held between 0 and the element's largest offset: 80 becomes 50 on the
  // x axis, -5 becomes 0 on the y axis. The axis letter is accepted in upper case.
  SCMOverflowScroll(*current, "box", "80", "X");
  SCMOverflowScroll(*current, "box", "-5", "y");
  EXPECT_EQ(box->drawStyle.domdata.overflow_x_value, 50);
  EXPECT_EQ(box->drawStyle.domdata.overflow_y_value, 0);
  // An empty axis scrolls vertically, so y moves to 30.
  SCMOverflowScroll(*current, "box", "30", "");
  EXPECT_EQ(box->drawStyle.domdata.overflow_y_value, 30);
}
