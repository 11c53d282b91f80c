// The display-list manager: lists from JSON and from item style texts, the child-count passes,
// lookups per list version, the search cache, check-box trees and the import dump.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "page/engine/engine_fixture.h"
#include "page/engine/list_child_count.h"
#include "page/engine/list_tokens.h"
#include "page/model/color.h"

namespace {

using TLines = std::vector<std::string>;
using nlohmann::ordered_json;

// Most tests build under the default key "k". Building again under a key refills the same record,
// so a list pointer taken earlier stays usable and shows the new items, while pointers to its
// items should be fetched anew.
class ListManager : public EngineTest {
 protected:
  TListItemManager& lists() { return ListItemManager(); }
  PTListItemInfoList build(const std::string& json, const std::string& key = "k") {
    return lists().updateListItem(key, json, 0, "", "", "");
  }
  // data is the item's JSON text, which the manager edits apart from the item's fields, so the
  // tests compare both.
  TLines datas(PTListItemInfoList list) {
    TLines out;
    for (PTListItemInfo item : list->list.values()) out.push_back(item->data);
    return out;
  }
  // Parsing with exceptions turned off marks bad text as discarded, so a failure shows up as a
  // plain false.
  static bool parses(const std::string& text) { return !ordered_json::parse(text, nullptr, false).is_discarded(); }
};

// Each case builds from one JSON text and compares the items as listText prints them.
TEST_F(ListManager, BuildingFromJson) {
  struct TCase {
    const char* name;
    std::string json;
    std::string items;  // id:text:level:child_count
  };
  // A child's code extends its parent's by exactly one level. "100101" counts for "1001", but
  // "10010101" does not when "100101" is absent. With dashes the extra part must begin at a dash,
  // so "1-2-3" is a child of "1-2" and "1-22" is not. A child_count given in the row is
  // overwritten by the count found.
  const std::vector<TCase> cases = {
      {"a later item with an id seen before is dropped", R"([{"id":1,"text":"a"},{"id":1,"text":"b"},{"id":2,"text":"c"}])",
       "1:a:1:0 2:c:1:0"},
      {"the first of text, name, title present wins, even when empty",
       R"([{"id":1,"name":"N"},{"id":2,"text":"","name":"M"},{"id":3,"title":"T","name":"X"}])", "1:N:1:0 2::1:0 3:X:1:0"},
      {"levels of 0, below 0 and absent become 1", R"([{"id":1,"level":0},{"id":2,"level":-3},{"id":3},{"id":4,"level":2}])",
       "1::1:0 2::1:0 3::1:0 4::2:0"},
      {"child counts of fixed-width codes",
       R"([{"id":1,"code":"1001","level":1},{"id":2,"code":"100101","level":2},{"id":3,"code":"1002","level":1,"child_count":5}])",
       "1::1:1 2::2:0 3::1:0"},
      {"child counts of dash codes",
       R"([{"id":1,"code":"1-2"},{"id":2,"code":"1-2-3"},{"id":3,"code":"1-2-3-4"},{"id":4,"code":"1-22"}])",
       "1::1:1 2::1:1 3::1:0 4::1:0"},
      {"a deeper code without the level between is no child",
       R"([{"id":1,"code":"1001","level":1},{"id":2,"code":"10010101","level":3}])", "1::1:0 2::3:0"},
      {"null elements skipped, other values read as objects without members", R"([null,5,{"id":7},"s"])",
       "0::1:0 7::1:0"},
      {"a JSON value that is no array gives an empty list", R"({"id":1,"text":"a"})", ""},
      {"an empty array", "[]", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listText(build(c.json)), c.items);
  }
  // The count in data follows the pass, whatever the row said.
  PTListItemInfoList list = build(R"([{"id":3,"code":"1002","child_count":5}])");
  EXPECT_EQ(datas(list), TLines{R"({"id":3,"code":"1002","child_count":0})"});

  // Text that is not JSON leaves the list empty without a new version.
  const int32_t version = list->listVersion;
  build("[{\"id\":1,");
  EXPECT_EQ(list->list.Count(), 0);
  EXPECT_EQ(list->listVersion, version);
  build("{}");
  EXPECT_EQ(list->listVersion, version + 1);
}

TEST_F(ListManager, ItemFieldsFromTheRow) {
  // One item fills nearly every field and the other leaves most of them out, so values read from
  // the row and defaults are tested together. The arguments after the key and the JSON are
  // expected on the list itself.
  PTListItemInfoList list = lists().updateListItem(
      "k",
      R"([{"id":3,"text":"t","name":"n","title":"ti","title_full":"tf","user_code":7,"code":"1001",)"
      R"("client_sn":"18446744073709551615","parent_id":2,"handle":9,"font_color":"#ff0000","ico":"fa-x",)"
      R"("leftico":"","checked":1,"level":2},{"id":4,"leftico":"star","ico":"x","checked":258}])",
      12, "vcl", "{text}", "");
  EXPECT_EQ(list->sceneIndex, 12);
  EXPECT_EQ(list->vclID, "vcl");
  EXPECT_EQ(list->item_format, "{text}");
  const PTListItemInfo a = list->itemByIndex(0);
  // The three name members are kept apart here, although only one of them becomes the item's shown
  // text. The numeric user_code 7 is stored as the text "7".
  EXPECT_EQ(a->jsonText + "|" + a->jsonName + "|" + a->jsonTitle + "|" + a->jsonTitleFull + "|" + a->user_code,
            "t|n|ti|tf|7");
  // The largest unsigned 64-bit value, given as a string. It would not fit a signed field and
  // would lose digits on its way through a double.
  EXPECT_EQ(a->client_sn, 18446744073709551615u);
  EXPECT_EQ(a->parent_id, 2);
  EXPECT_EQ(a->handle, 9);
  EXPECT_TRUE(a->fontColorSet);
  EXPECT_EQ(a->font.color, ParseColorText("#ff0000"));
  // An empty leftico falls back to ico, while item 4 has both and leftico wins.
  EXPECT_EQ(a->leftico.name, "fa-x");
  EXPECT_EQ(a->checked, 1);
  EXPECT_FALSE(a->excepand);
  const PTListItemInfo b = list->itemByIndex(1);
  EXPECT_EQ(b->leftico.name, "star");
  // 258 keeps its low eight bits: 258 - 256 = 2.
  EXPECT_EQ(b->checked, 2);  // stored as a byte
  EXPECT_FALSE(b->fontColorSet);
  // Without font_color the flag is false and the color is that of a default font, so callers must
  // look at the flag to know whether the row set one.
  EXPECT_EQ(b->font.color, TDomStyleFont().color);
  EXPECT_EQ(b->user_code, "");
}

TEST_F(ListManager, ItemStyleTexts) {
  std::vector<std::function<void(const std::vector<std::string>&)>> queued;
  g_pageModelHooks.addOneJsEvent = [&](TFunctionSystemName, std::vector<std::string>,
                                       TJsEventCallback callback, int32_t) {
    // Queued with the list lock released: another thread can take it meanwhile.
    bool free = false;
    // The lock is tried from a second thread, because a thread that already holds a lock cannot
    // learn from its own try_lock whether others could take it. The join makes the result ready
    // before it is read.
    std::thread([&] {
      free = displayListLock().try_lock();
      if (free) displayListLock().unlock();
    }).join();
    EXPECT_TRUE(free);
    queued.push_back(std::move(callback));
  };
  std::shared_ptr<TWebHtml> page = newPage("p.html");
  // The page defines both forms of the done function: one with the element's id in its name and a
  // general one that is given the id.
  deliver(*page,
          "<script>\r\nfunction OnInputComboboxListSetDoneByStyleItem_Dom1(){\r\n}\r\n"
          "function OnInputComboboxListSetDoneByStyleItem(id){\r\n}\r\n</script>",
          0, "p.html");
  g_pageModelHooks.CurHtml = [&page]() -> std::shared_ptr<TPageModelPage> { return page; };

  struct TCase {
    const char* name;
    std::string style;
    std::string items;
    TLines data;
  };
  // Items are separated by commas and their words by blanks. A word "id_n" sets the id and any
  // other word the text. Items from style texts have level 0, unlike those from JSON, which get at
  // least 1. When an item has two text words both stay in data and the later one counts: "a  b"
  // gives "b". "id_x" has no number and gives id 0.
  const std::vector<TCase> cases = {
      {"an id word and a text word per item", "id_1 甲, id_0 乙", "1:甲:0:0 0:乙:0:0",
       {R"({"id":1,"text":"甲"})", R"({"id":0,"text":"乙"})"}},
      {"an item of only an id word is dropped", "id_5, id_6 六", "6:六:0:0", {R"({"id":6,"text":"六"})"}},
      {"a later word replaces the text; blanks and empty items skipped", " a  b , ,c,id_x d", "0:b:0:0 0:c:0:0 0:d:0:0",
       {R"({"text":"a","text":"b"})", R"({"text":"c"})", R"({"id":0,"text":"d"})"}},
      {"quotes and backslashes are escaped", "id_2 say\"hi\" C:\\dir", "2:C:\\dir:0:0",
       {R"({"id":2,"text":"say\"hi\"","text":"C:\\dir"})"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same key is used in each case, so a list that kept items of the case before would fail
    // the comparison.
    PTListItemInfoList list = lists().UpdateListItemByStyleString("Dom1", "style", c.style);
    EXPECT_EQ(listText(list), c.items);
    EXPECT_EQ(datas(list), c.data);
    for (const std::string& d : datas(list)) EXPECT_TRUE(parses(d)) << d;
  }
  // Each case raises two events, one for each form of the done function, whether or not items were
  // dropped.
  EXPECT_EQ(queued.size(), 2 * cases.size());
  clearTrace();
  // Runs just the pair raised by the first case. The function named after the element gets no
  // argument, the general one gets "Dom1".
  for (const auto& q : std::vector<std::function<void(const std::vector<std::string>&)>>(queued.begin(),
                                                                                         queued.begin() + 2))
    q({});
  EXPECT_EQ(calls(), (TLines{"oninputcomboboxlistsetdonebystyleitem_dom1()", "oninputcomboboxlistsetdonebystyleitem(Dom1)"}));

  // An empty style text empties the list and raises no page event.
  queued.clear();
  PTListItemInfoList list = lists().findList("style");
  // Taken before the last update to show that emptying the list counts as a change although no
  // event is raised.
  const int32_t version = list->listVersion;
  lists().UpdateListItemByStyleString("Dom1", "style", "");
  EXPECT_EQ(list->list.Count(), 0);
  EXPECT_EQ(list->listVersion, version + 1);
  EXPECT_TRUE(queued.empty());
}

// setDataChildCount edits the JSON text in place instead of parsing and writing it again, which
// keeps member order, blanks and duplicate members.
TEST_F(ListManager, DataChildCountEdits) {
  struct TCase {
    std::string data, result;
  };
  // A member at the top level is replaced whatever the type of its value, and added at the end
  // when there is none. One inside a nested object or inside a string does not count as the item's
  // own, so a new member is added beside it. Arrays and text that is no object stay as they are,
  // while an empty text becomes an object with that one member.
  const std::vector<TCase> cases = {
      {R"({"id":1,"child_count":5})", R"({"id":1,"child_count":1})"},
      {R"({"child_count": -12 ,"a":1})", R"({"child_count": 1 ,"a":1})"},  // the other bytes stay
      {R"({"child_count":"5"})", R"({"child_count":1})"},
      {R"({"child_count":null,"b":2})", R"({"child_count":1,"b":2})"},
      {R"({"child_count":true})", R"({"child_count":1})"},
      {R"({"child_count":5.5})", R"({"child_count":1})"},
      {R"({"child_count":5e2})", R"({"child_count":1})"},
      {R"({"child_count":-})", R"({"child_count":-})"},  // not JSON, and no number to edit
      {R"({"a":1})", R"({"a":1,"child_count":1})"},
      {"{}", R"({"child_count":1})"},
      {"", R"({"child_count":1})"},
      {R"({"sub":{"child_count":3}})", R"({"sub":{"child_count":3},"child_count":1})"},
      {R"({"text":"\"child_count\":7"})", R"({"text":"\"child_count\":7","child_count":1})"},
      {"[1,2]", "[1,2]"},
      {"not json", "not json"},
  };
  for (const TCase& c : cases) {
    std::string data = c.data;
    setDataChildCount(data, 1);
    EXPECT_EQ(data, c.result) << c.data;
  }
}

// The sorted pass gives what the pass over every pair gives, counts and data, on generated
// lists: fixed-width and dash codes, duplicates, empty codes, and "child_count" members of
// every JSON type.
TEST_F(ListManager, SortedPassEqualsLegacyPass) {
  // A fixed seed gives the same lists in each run, so a failing round can be repeated.
  std::mt19937 random(20240611);
  // Gives 0 to n - 1. n must be above 0, as the remainder by 0 is undefined; this is why the
  // duplicate branch first checks that codes is not empty.
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  // The mix covers what an edit in the text has to replace: values of different lengths, quoted
  // ones, and objects and arrays that have brackets of their own.
  const std::vector<ordered_json> counts = {5, -3, 0, "5", nullptr, true, false, 5.5, ordered_json::object(),
                                            ordered_json::array({1}), "abc"};
  for (int round = 0; round < 400; ++round) {
    ordered_json rows = ordered_json::array();
    std::vector<std::string> codes;
    // 0 to 39 rows, so empty lists are tried as well.
    const int n = pick(40);
    for (int i = 0; i < n; ++i) {
      std::string code;
      int level = 1;
      // Of ten shapes, four give fixed-width codes, three dash codes, two a duplicate and one an
      // empty code. A duplicate asked for before any code exists also becomes empty.
      const int shape = pick(10);
      if (shape < 4) {  // "42": four digits, then two per level
        code = std::to_string(1000 + pick(4));
        // Each step adds two digits and one level: "1002" with the steps "03" and "01" becomes
        // "10020301" at level 3.
        for (int l = pick(4); l > 0; --l, ++level) code += "0" + std::to_string(1 + pick(3));
      } else if (shape < 7) {  // parts joined by "-"
        code = std::to_string(1 + pick(3));
        for (int l = pick(4); l > 0; --l, ++level) code += "-" + std::to_string(1 + pick(3));
      } else if (shape < 9 && !codes.empty()) {
        code = codes[size_t(pick(int(codes.size())))];  // a duplicate
        // The level of a duplicate is drawn anew, so equal codes can stand at different levels.
        level = 1 + pick(4);
      }
      if (pick(6) == 0) level = 1 + pick(5);  // a level that does not match the code
      codes.push_back(code);
      ordered_json row = {{"id", i}, {"text", "t" + std::to_string(i)}, {"level", level}, {"code", code}};
      if (pick(3) > 0) row["child_count"] = counts[size_t(pick(int(counts.size())))];
      // A nested child_count that both passes must leave untouched.
      if (pick(4) == 0) row["extra"] = {{"child_count", 9}};
      rows.push_back(row);
    }
    std::vector<TListItemInfo> sorted = m7bParseItems(rows.dump());
    // The rows are parsed once and then copied, so both passes start from the same items and a
    // difference can come only from the passes.
    std::vector<TListItemInfo> legacy = sorted;
    std::vector<PTListItemInfo> a, b;
    for (size_t i = 0; i < sorted.size(); ++i) {
      // The passes work through pointers into the two vectors. These stay valid because neither
      // vector grows after this point.
      a.push_back(&sorted[i]);
      b.push_back(&legacy[i]);
    }
    childCountPassSorted(a);
    childCountPassLegacy(b);
    for (size_t i = 0; i < sorted.size(); ++i) {
      // ASSERT ends the test at the first difference and prints the generated rows, which are
      // enough to repeat the case.
      ASSERT_EQ(sorted[i].child_count, legacy[i].child_count) << rows.dump() << " item " << i;
      ASSERT_EQ(sorted[i].data, legacy[i].data) << rows.dump() << " item " << i;
      ASSERT_TRUE(parses(sorted[i].data)) << sorted[i].data;
    }
  }
  // The switch picks the legacy pass for whole builds; the answers are the same.
  const std::string json = R"([{"id":1,"code":"1001","level":1},{"id":2,"code":"100101","level":2,"child_count":"x"}])";
  // The two builds use different keys, since a second build under the same key would overwrite the
  // first list before they are compared.
  PTListItemInfoList sortedList = build(json, "a");
  setM7aEnabled(0);
  PTListItemInfoList legacyList = build(json, "b");
  EXPECT_EQ(listText(legacyList), listText(sortedList));
  EXPECT_EQ(datas(legacyList), datas(sortedList));
  EXPECT_EQ(listText(legacyList), "1::1:1 2::2:0");
}

// These rows have quotes, control characters, nested braces and escaped characters, where an edit
// by text position could cut in the wrong place. After a build, data must still parse.
TEST_F(ListManager, AwkwardRowsKeepValidData) {
  const std::vector<std::string> rows = {
      R"([{"id":1,"text":"引号\"和\\反斜杠","child_count":"7"}])",
      R"([{"id":2,"text":"\u0001\n\t","child_count":null,"nested":{"child_count":1,"a":[1,{"b":"}"}]}}])",
      R"([{"id":3,"code":"1","text":"x"},{"id":4,"code":"11","level":2,"text":"\u00e9\ud83d\ude00"}])",
      R"([{"id":5,"child_count":1e400}])",
  };
  for (const std::string& json : rows) {
    PTListItemInfoList list = build(json);
    for (const std::string& d : datas(list)) {
      ASSERT_TRUE(parses(d)) << d;
      // A missing member would be read as null here and fail too, so this also shows that the
      // count is added to rows that came without one.
      EXPECT_TRUE(ordered_json::parse(d)["child_count"].is_number_integer()) << d;
    }
  }
  EXPECT_EQ(listText(build(rows[2])), "3:x:1:1 4:é😀:2:0");
}

// Each lookup remembers the list version it was built for and is valid only while the two are
// equal. The test fills all of them, rebuilds the list and checks that no old answer comes back.
TEST_F(ListManager, LookupsFollowTheListVersion) {
  PTListItemInfoList list = build(
      R"([{"id":1,"code":"1001","level":1},{"id":2,"code":"100101","level":2},{"id":3,"code":"10010101","level":3},)"
      R"({"id":2,"code":"x"},{"id":4,"code":"1002","level":1},{"id":5,"code":"100201","level":2}])");
  EXPECT_EQ(list->findByIdKey("3")->code, "10010101");
  EXPECT_EQ(list->findByIdKey(""), nullptr);
  EXPECT_EQ(list->findByIdKey("9"), nullptr);
  // The id index is built by the first lookup and stamped with the version it belongs to.
  EXPECT_EQ(list->idIndexVersion, list->listVersion);

  std::string text;
  // Peeking does not produce a text; it misses until one was put in. Item id and format together
  // form the key, so "{code}" misses after "{text}" was stored.
  EXPECT_FALSE(list->peekShowText("1", "{text}", text));
  list->putShowText("1", "{text}", "shown");
  EXPECT_TRUE(list->peekShowText("1", "{text}", text));
  EXPECT_EQ(text, "shown");
  EXPECT_FALSE(list->peekShowText("1", "{code}", text));

  lists().ensureAncestorIndex(list, "42");
  // For each item by position, the positions of its ancestors, nearest first: the item at 2 has
  // code "10010101" and gets {1, 0}. The second item with id 2 was dropped in the build, so there
  // are five entries, and the last item's parent is at 3.
  EXPECT_EQ(list->ancestorIdx, (std::vector<std::vector<int32_t>>{{}, {0}, {1, 0}, {}, {3}}));
  EXPECT_EQ(list->ancestorIdxFormat, "42");

  build(R"([{"id":3,"code":"2"}])");  // a rebuild: every lookup is stale
  EXPECT_FALSE(list->peekShowText("1", "{text}", text));
  EXPECT_EQ(list->findByIdKey("1"), nullptr);
  EXPECT_EQ(list->findByIdKey("3")->code, "2");
  // -1 marks an index that fits no version, so ensureAncestorIndex has to build it again.
  EXPECT_EQ(list->ancestorIdxVersion, -1);
  lists().ensureAncestorIndex(list, "42");
  EXPECT_EQ(list->ancestorIdx.size(), 1u);
  EXPECT_FALSE(list->hasExpandChild());
}

TEST_F(ListManager, SearchCache) {
  PTListItemInfoList list = build(
      R"([{"id":1,"text":"应收账款","name":"AR","title":"标题","code":"1122","user_code":"1122","py":"现金"},)"
      R"({"id":2,"name":"Bank","code":"1002","user_code":"B-01","CODE":"9"}])");
  // Fields are separated by "|" and trimmed. Names and texts go into queryMemo in lower case,
  // codes into queryCode. A "(c)" in either case adds the pinyin initials after the text, so 标题 is
  // followed by "bt". A member the row lacks leaves an empty place, which is why item 2 ends in
  // "|||".
  lists().buildListQueryCache(list, " name | code(c) | | title(C)");
  const PTListItemInfo a = list->itemByIndex(0), b = list->itemByIndex(1);
  EXPECT_EQ(a->queryMemo, "|ar|标题|bt|");
  EXPECT_EQ(a->queryCode, "1122");  // "(c)" on a code field changes nothing
  EXPECT_EQ(b->queryMemo, "|bank|||");
  EXPECT_EQ(list->query_field, " name | code(c) | | title(C)");
  EXPECT_EQ(list->queryCacheVersion, list->listVersion);

  // A second build with other fields replaces the earlier texts. Item 1 has the same value as code
  // and user_code, which puts "1122" into queryCode once.
  lists().buildListQueryCache(list, "text(c)|code|user_code|CODE|py(c)");
  EXPECT_EQ(a->queryMemo, "|应收账款|yszk|现金|xj|");
  EXPECT_EQ(a->queryCode, "1122");  // a value already there is not repeated
  EXPECT_EQ(b->queryCode, "1002|B-01|9");  // "CODE" is read from the row's members
  // The initials of these texts are already cached, so building again must find them there and add
  // no entry.
  const size_t cached = lists().pinyinCacheSize();
  lists().buildListQueryCache(list, "text(c)|py(c)");
  EXPECT_EQ(lists().pinyinCacheSize(), cached);

  // A rebuild with the field keeps it and builds the cache; ensureQueryCache rebuilds on demand.
  lists().updateListItem("k", R"([{"id":5,"name":"Cash"}])", 0, "", "", "name");
  EXPECT_EQ(list->itemByIndex(0)->queryMemo, "|cash|");
  // Raising the version by hand makes the cache stale without touching the items. Asking with an
  // empty field still brings it up to date.
  list->markListChanged();
  lists().ensureQueryCache(list, "");
  EXPECT_EQ(list->queryCacheVersion, list->listVersion);
  // The version is current by now, so it is the changed field text that causes this rebuild. Latin
  // letters are their own initials, which gives "cash" twice.
  lists().ensureQueryCache(list, "name(c)");
  EXPECT_EQ(list->itemByIndex(0)->queryMemo, "|cash|cash|");
  // The middle entry has a "(c)" but no name and is still counted as a field.
  EXPECT_EQ(parseQueryFields("a(C)|(c)| b ").size(), 3u);
}

// Item 1 has the children 2, 3 and 4, and item 5 has the child 6; item 7 stands alone. The item
// with id 0 and the one without a code are the edge cases.
TEST_F(ListManager, CheckBoxTrees) {
  PTListItemInfoList tree = build(
      R"([{"id":1,"code":"1"},{"id":2,"code":"11"},{"id":3,"code":"12"},{"id":4,"code":"13"},)"
      R"({"id":5,"code":"5001"},{"id":6,"code":"500101"},{"id":7,"code":"5002"},{"id":0,"code":"2"},{"id":8}])",
      "tree");
  // One digit for each item in list order: 0 unchecked, 1 checked, 2 partly checked. The item with
  // id 0 is second to last, before item 8.
  auto marks = [&] {
    std::string out;
    for (PTListItemInfo item : tree->list.values()) out += std::to_string(item->checked);
    return out;
  };
  struct TStep {
    const char* name;
    std::function<std::string()> act;
    std::string result, marks;
  };
  // The steps run on one tree and depend on their order. The answer names the fully checked items
  // only: with item 3 off, item 1 shows 2 and the answer is "2,4".
  const std::vector<TStep> steps = {
      {"a parent takes its children with it", [&] { return lists().listItemCheckByID("tree", 1); }, "1,2,3,4",
       "111100000"},
      {"one child off: the parent is partly checked", [&] { return lists().listItemCheckByID("tree", 3); }, "2,4",
       "210100000"},
      {"the child on again: the parent checked", [&] { return lists().listItemCheckByID("tree", 3); }, "1,2,3,4",
       "111100000"},
      {"the only child checks its parent, not the next item",
       [&] { return lists().listItemCheckByID("tree", 6); }, "1,2,3,4,5,6", "111111000"},
      {"a partly checked item becomes unchecked", [&] {
         // Turning item 2 off makes its parent partly checked; the click on the parent then clears
         // the whole branch rather than filling it.
         lists().listItemCheckByID("tree", 2);
         return lists().listItemCheckByID("tree", 1);
       },
       "5,6", "000011000"},
      {"an item without a code changes only itself", [&] { return lists().listItemCheckByID("tree", 8); }, "5,6,8",
       "000011001"},
      {"an unknown id changes nothing", [&] { return lists().listItemCheckByID("tree", 99); }, "5,6,8", "000011001"},
      {"check all sets items with an id", [&] { return lists().listItemCheckAll("tree", true); }, "1,2,3,4,5,6,7,8",
       "111111101"},
      {"uncheck all answers nothing", [&] { return lists().listItemCheckAll("tree", false); }, "", "000000000"},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.name);
    // The version has to grow in each step, even where the id is unknown and no mark changes.
    const int32_t version = tree->listVersion;
    EXPECT_EQ(s.act(), s.result);
    EXPECT_EQ(marks(), s.marks);
    EXPECT_GT(tree->listVersion, version);
  }
  // An unknown key gives an empty answer instead of an error.
  EXPECT_EQ(lists().listItemCheckByID("none", 1), "");
  EXPECT_EQ(lists().listItemCheckAll("none", true), "");
}

TEST_F(ListManager, KeysListsAndDump) {
  EXPECT_EQ(lists().dumpKeysForBeginImport(), "(none)");
  // The list is stored under the key as written, so "ABC" and the "abc" built below are two
  // records. findList matches exactly and still returns the upper-case one.
  PTListItemInfoList upper = build(R"([{"id":1,"text":"x"}])", "ABC");
  EXPECT_FALSE(lists().existListItem("ABC"));  // the key is lower-cased, the dictionary exact
  build("[]", "abc");
  EXPECT_TRUE(lists().existListItem("ABC"));
  EXPECT_EQ(lists().findList("ABC"), upper);
  EXPECT_EQ(lists().findList("nope"), nullptr);
  EXPECT_EQ(lists().getListShowCount("nope"), 0);
  // The show count is the number of rows on display, not of items: it goes to 1 through this entry
  // alone.
  upper->show.Add(0);
  EXPECT_EQ(lists().getListShowCount("ABC"), 1);

  PTListItemInfoList made = lists().updateListItem("p|begin_aux", R"([{"id":1,"text":"第一"}])", 4, "v", "f", "name");
  // Set so that createList has a selection to clear. It empties the list and forgets the
  // selection, but keeps the scene index, vclID, format and query field.
  made->selectedVclID = "sel";
  const int32_t version = made->listVersion;
  EXPECT_EQ(lists().createList("p|begin_aux"), made);  // the same record, emptied
  EXPECT_EQ(made->list.Count(), 0);
  EXPECT_EQ(made->listVersion, version + 1);
  EXPECT_EQ(made->selectedVclID, "");
  EXPECT_EQ(made->sceneIndex, 4);
  EXPECT_EQ(made->vclID + made->item_format + made->query_field, "vfname");

  PTListItemInfoList issue = build(R"([{"id":1,"text":"甲"}])", "x|issue_list");
  build(R"([{"id":1,"text":"乙"}])", "aux_type_list_2");
  const auto ptr = [](PTListItemInfoList l) { return std::to_string(reinterpret_cast<uintptr_t>(l)); };
  // "ABC" and "abc" exist as well but are left out of the dump, which picks lists by their key.
  // Each entry gives the record's address in decimal, the item count and the first item's text;
  // the emptied list shows n=0 and no text.
  EXPECT_EQ(lists().dumpKeysForBeginImport(),
            " [p|begin_aux ptr=" + ptr(made) + " n=0 t0=] [x|issue_list ptr=" + ptr(issue) +
                " n=1 t0=甲] [aux_type_list_2 ptr=" + ptr(lists().findList("aux_type_list_2")) + " n=1 t0=乙]");
  EXPECT_GT(lists().pooledInUse(), 0);
  // The pool count was above 0 just before, so the 0 after init shows that the items were given
  // back along with the lists.
  lists().Finalize();  // every item back, every list gone
  EXPECT_EQ(lists().findList("ABC"), nullptr);
  lists().init();
  EXPECT_EQ(lists().pooledInUse(), 0);
}

}  // namespace
