// Tokenised list texts: parsed on the posting thread, parked in the slot table, applied or
// discarded exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "page/engine/engine_fixture.h"
#include "page/engine/list_tokens.h"

namespace {

using TLines = std::vector<std::string>;

// The tests follow one route: m7bTokenizeList parses a text into a slot and returns "#m7b#" plus a
// generation number, and m7bUpdateListItem or m7bDiscard then takes that slot out of the table.
// Log lines and m7bSlotCount show what happened in between.
class ListTokens : public EngineTest {
 protected:
  TListItemManager& lists() { return ListItemManager(); }
  // Every field of every item, for comparing two lists.
  static TLines everything(PTListItemInfoList list) {
    // The first line holds the values of the list itself and the items follow from index 1, so a
    // test can compare element 0 alone to check scene, vcl, format and query.
    TLines out = {std::to_string(list->sceneIndex) + "|" + list->vclID + "|" + list->item_format + "|" +
                  list->query_field};
    // Items are written in list order, so two lists with the same items in a different order
    // compare as unequal.
    for (PTListItemInfo i : list->list.values())
      out.push_back(std::to_string(i->id) + "|" + i->text + "|" + std::to_string(i->level) + "|" +
                    std::to_string(i->child_count) + "|" + std::to_string(i->parent_id) + "|" + i->code + "|" +
                    std::to_string(i->client_sn) + "|" + i->user_code + "|" + i->jsonText + "|" + i->jsonName + "|" +
                    i->jsonTitle + "|" + i->jsonTitleFull + "|" + std::to_string(i->font.color) + "|" +
                    i->leftico.name + "|" + std::to_string(i->checked) + "|" + i->data + "|" +
                    std::to_string(i->handle) + "|" + (i->fontColorSet ? "1" : "0") + "|" + i->queryMemo + "|" +
                    i->queryCode);
    return out;
  }
};

// Five entries that yield three items: "name" and "title" stand in for a missing "text", the
// second id 2 and the null are dropped. The child_count of 9 does not survive either; item 1 ends
// with 1, as code 1001 lies under code 1.
const std::string kRows =
    R"([{"id":1,"text":"资产","code":"1","level":1,"child_count":9,"font_color":"#00ff00","ico":"a"},)"
    R"({"id":2,"name":"现金","code":"1001","level":2,"client_sn":"77","user_code":"u"},{"id":2,"text":"dup"},null,)"
    R"({"id":3,"title":"负债","code":"2","level":1,"checked":1,"handle":4,"title_full":"全称"}])";

TEST_F(ListTokens, ApplyingATokenEqualsBuildingFromTheText) {
  const std::string token = m7bTokenizeList(kRows, 3, "text(c)|code", "vcl");
  EXPECT_EQ(token, "#m7b#1");
  EXPECT_EQ(logOn("紧凑M7b"), TLines{"m7b tokenize gen=1 n=3 scene=3"});
  // Zero and empty arguments leave the slot's scene 3, query and vcl in force. The direct call
  // below has to pass them itself, and takes the format before the query.
  PTListItemInfoList applied = m7bUpdateListItem("a", token, 0, "", "", "");
  PTListItemInfoList built = lists().updateListItem("b", kRows, 3, "vcl", "", "text(c)|code");
  EXPECT_EQ(everything(applied), everything(built));
  EXPECT_EQ(listText(applied), "1:资产:1:1 2:现金:2:0 3:负债:1:0");
  EXPECT_EQ(logOn("紧凑M7b").back(), "m7b apply key=a n=3");
  EXPECT_EQ(m7bSlotCount(), 0u);

  // The same token again: nothing changes. A discarded token likewise.
  const int32_t version = applied->listVersion;
  // A spent token gives nullptr rather than an empty list. The unchanged listVersion further down
  // shows that the list under "a" was not even touched.
  EXPECT_EQ(m7bUpdateListItem("a", token, 0, "", "", ""), nullptr);
  const std::string discarded = m7bTokenizeList(R"([{"id":9}])", 0, "", "");
  m7bDiscard(discarded);
  EXPECT_EQ(logOn("紧凑M7b").back(), "m7b discard gen=2");
  EXPECT_EQ(m7bUpdateListItem("a", discarded, 0, "", "", ""), nullptr);
  EXPECT_EQ(applied->listVersion, version);
  EXPECT_EQ(listText(applied), "1:资产:1:1 2:现金:2:0 3:负债:1:0");
  // The table is the manager's: updateListItem hands a token over too.
  const std::string viaManager = m7bTokenizeList(R"([{"id":5,"text":"e"}])", 0, "", "");
  EXPECT_EQ(listText(lists().updateListItem("c", viaManager, 0, "", "", "")), "5:e:1:0");
}

TEST_F(ListTokens, ArgumentsThatAreSetWinOverTheSlot) {
  struct TCase {
    int32_t scene;
    std::string vcl, format, query, expect;
  };
  // A scene of 0 or an empty string counts as not set. In the third row only the format is given,
  // so scene 3, slotVcl and text still come from the slot; the first row has a blank format
  // because a slot is made without one.
  for (const TCase& c : std::vector<TCase>{{0, "", "", "", "3|slotVcl||text"},
                                           {5, "w", "{code}", "name", "5|w|{code}|name"},
                                           {0, "", "{id}", "", "3|slotVcl|{id}|text"}}) {
    // A fresh token for each row, since applying one uses it up.
    const std::string token = m7bTokenizeList(kRows, 3, "text", "slotVcl");
    PTListItemInfoList list = m7bUpdateListItem("k", token, c.scene, c.vcl, c.format, c.query);
    EXPECT_EQ(everything(list)[0], c.expect);
  }
}

TEST_F(ListTokens, WhatIsTokenised) {
  struct TCase {
    const char* name;
    std::string text;
    bool tokenised;
  };
  // Only text starting with "[" that parses is taken, so one leading blank is enough to pass it
  // through. "[]" gets a token because it must be able to empty a list, while "[null]" has entries
  // but no usable item and stays text.
  const std::vector<TCase> cases = {
      {"an array", R"([{"id":1}])", true},
      {"an empty array", "[]", true},
      {"an array without items", "[null]", false},
      {"an object", R"({"id":1})", false},
      {"a leading blank", R"( [{"id":1}])", false},
      {"not JSON", "[{", false},
      {"empty", "", false},
      {"a token", "#m7b#12", false},
      {"plain text", "a,b", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = m7bTokenizeList(c.text, 0, "", "");
    // The input "#m7b#12" already has the form of a token and comes back unchanged. The comparison
    // with the input keeps it from counting as newly tokenised.
    EXPECT_EQ(isM7bToken(out) && out != c.text, c.tokenised) << out;
    if (!c.tokenised) {
      EXPECT_EQ(out, c.text);
    }
  }
  // "[]" empties the list it is applied to.
  lists().updateListItem("k", R"([{"id":1}])", 0, "", "", "");
  EXPECT_EQ(listText(m7bUpdateListItem("k", m7bTokenizeList("[]", 0, "", ""), 0, "", "", "")), "");
  // With the switch off every text passes through and is parsed when applied.
  setM7bEnabled(0);
  EXPECT_EQ(m7bTokenizeList(kRows, 0, "", ""), kRows);
  EXPECT_EQ(listText(m7bUpdateListItem("k", kRows, 0, "", "", "")), "1:资产:1:1 2:现金:2:0 3:负债:1:0");

  struct TToken {
    const char* text;
    bool is;
  };
  // The check covers the exact, case-sensitive prefix and at least one character after it, not
  // whether a number follows. "#m7b#x" therefore passes here and fails later in m7bTakeSlot.
  for (const TToken& t : std::vector<TToken>{
           {"#m7b#1", true}, {"#m7b#x", true}, {"#m7b#", false}, {"#M7B#1", false}, {" #m7b#1", false}})
    EXPECT_EQ(isM7bToken(t.text), t.is) << t.text;
  std::vector<TListItemInfo> items;
  // Filled beforehand on purpose: left alone, they would add up to 1 + 1 + 1 + 1 = 4 below, so a
  // sum of 0 proves that a failed take clears them.
  int32_t scene = 1;
  std::string vcl = "v", format = "f", query = "q";
  EXPECT_FALSE(m7bTakeSlot("#m7b#x", items, scene, vcl, format, query));
  EXPECT_EQ(scene + vcl.size() + format.size() + query.size(), 0u);  // outputs start empty
  EXPECT_FALSE(m7bTakeSlot("#m7b#-1", items, scene, vcl, format, query));
}

TEST_F(ListTokens, GenerationsWrapToOne) {
  const std::string first = m7bTokenizeList(R"([{"id":1,"text":"first"}])", 0, "", "");
  EXPECT_EQ(first, "#m7b#1");
  // The next token uses the number after the one set here: 2147483646 gives 2147483647, the
  // largest int32_t. The one after that must be 1, neither 0 nor negative.
  m7bSetGenerationForTest(2147483646);
  EXPECT_EQ(m7bTokenizeList(R"([{"id":2,"text":"top"}])", 0, "", ""), "#m7b#2147483647");
  const std::string wrapped = m7bTokenizeList(R"([{"id":3,"text":"again"}])", 0, "", "");
  EXPECT_EQ(wrapped, "#m7b#1");  // replaces the slot still under 1
  // Three texts were tokenised, but "again" took over the slot of "first", which leaves numbers 1
  // and 2147483647.
  EXPECT_EQ(m7bSlotCount(), 2u);
  EXPECT_EQ(listText(m7bUpdateListItem("k", wrapped, 0, "", "", "")), "3:again:1:0");
  EXPECT_EQ(listText(m7bUpdateListItem("k", "#m7b#2147483647", 0, "", "", "")), "2:top:1:0");
  EXPECT_EQ(m7bSlotCount(), 0u);
}

TEST_F(ListTokens, BookNameLists) {
  // Levels 3, 2 and 5 become 1 under the key "main|shop_name". The entry with neither text nor
  // name stays in the list and is what the log counts as empty=1.
  const std::string books =
      R"([{"id":4,"text":"甲账套","level":3},{"id":5,"text":"","name":"","level":2},{"id":6,"text":"乙","level":5}])";
  PTListItemInfoList list = m7bUpdateListItem("main|shop_name", m7bTokenizeList(books, 0, "", ""), 0, "", "", "");
  EXPECT_EQ(listText(list), "4:甲账套:1:0 5::1:0 6:乙:1:0");
  m7bUpdateListItem("main|shop_name", m7bTokenizeList("[]", 0, "", ""), 0, "", "", "");
  EXPECT_EQ(logOn("switchbook"), (TLines{"m7b shop_name n=3 lastId=6 lastText=乙 empty=1", "m7b shop_name n=0"}));
  // Other keys keep their levels.
  EXPECT_EQ(listText(m7bUpdateListItem("shop", m7bTokenizeList(books, 0, "", ""), 0, "", "", "")),
            "4:甲账套:3:0 5::2:0 6:乙:5:0");
}

// Eight threads tokenise while one applies and discards: every slot leaves the table once.
TEST_F(ListTokens, TokenThreadsRemoveEverySlotOnce) {
  constexpr int kWriters = 8, kEach = 150;
  std::mutex lock;
  std::vector<std::string> posted;
  std::atomic<int> writersDone{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        // Code 11 lies under code 1, so the first item gets one child and the list text contains
        // ":1:1 2:". The consumer looks for that to see that a slot arrived whole.
        const std::string json = R"([{"id":1,"code":"1","text":"w)" + std::to_string(w) +
                                 R"("},{"id":2,"code":"11","level":2}])";
        // Tokenising happens outside the lock so that the writers really overlap in the slot
        // table; the mutex guards just the posted vector.
        const std::string token = m7bTokenizeList(json, w, "", "");
        std::lock_guard<std::mutex> g(lock);
        posted.push_back(token);
      }
      // Counted after the writer's last push, so once the count reaches kWriters no further token
      // can appear.
      ++writersDone;
    });
  std::set<std::string> seen;
  int applied = 0, discarded = 0, failed = 0;
  // Runs on the test's own thread alone, which is why seen and the three counters need no lock.
  auto takeSome = [&] {
    std::vector<std::string> batch;
    {
      std::lock_guard<std::mutex> g(lock);
      // The swap keeps the lock short; the batch is then worked off while writers go on posting.
      batch.swap(posted);
    }
    for (const std::string& token : batch) {
      if (!seen.insert(token).second) ++failed;  // a number handed out twice
      // With 0 and 1 tokens handled the next is applied, with 2 it is discarded, and so on: every
      // third one goes the discard way.
      if ((applied + discarded) % 3 == 2) {
        m7bDiscard(token);
        ++discarded;
      } else if (PTListItemInfoList list = m7bUpdateListItem("k", token, 0, "", "", "")) {
        if (listText(list).find(":1:1 2:") == std::string::npos) ++failed;
        ++applied;
      } else {
        ++failed;
      }
    }
  };
  while (writersDone < kWriters) takeSome();
  for (std::thread& t : writers) t.join();
  // Needed once more: tokens posted between the loop's last swap and the end of the writers are
  // still waiting.
  takeSome();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(applied + discarded, kWriters * kEach);
  EXPECT_EQ(m7bSlotCount(), 0u);
  // Each number is tried again after all are spent; a list coming back would mean that a slot
  // could leave the table twice.
  for (const std::string& token : seen) ASSERT_EQ(m7bUpdateListItem("k", token, 0, "", "", ""), nullptr) << token;
}

}  // namespace
