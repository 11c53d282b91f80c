/*
 * Checks how script built-ins are wired: which group registers each function id, how a call finds
 * its handler, how argument texts become flags, integers, ids and floats, and what calls answer
 * with no engine behind them. A hand-kept table from id to group name is compared in both
 * directions with the groups the registry returns. The remaining tests mostly run one-line scripts
 * through the shared fixture. There the page's last lookup text tells whether an argument was
 * evaluated, so it has to be cleared before the call being probed.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builtins_fixture.h"
#include "script/function_names.h"

namespace {
// Which group registers each id; ids absent here belong to groups not built yet.
std::map<int, std::string> goldenGroups() {
  // Later assignments overwrite earlier ones, so the order of these statements matters: a range is
  // filled first and its exceptions follow.
  std::map<int, std::string> g;
  for (int id : {0, 62, 134, 143, 144, 148, 149, 299}) g[id] = "none";
  for (int id = 234; id <= 240; ++id) g[id] = "import";
  for (int id = 274; id <= 294; ++id) g[id] = "import";
  for (int id : {8, 9}) g[id] = "server";
  for (int id : {50, 51, 58, 59, 60, 61, 63, 64, 65, 66, 67, 68, 266, 267, 272, 273}) g[id] = "user";
  for (int id = 70; id <= 86; ++id) g[id] = "cache";
  // Must come after the 70 to 86 loop, which has just set 83 to "cache".
  g[83] = "cache write";
  for (int id : {181, 242, 243}) g[id] = "account codes";
  for (int id = 182; id <= 225; ++id) g[id] = "voucher";
  for (int id : {244, 247}) g[id] = "voucher";
  for (int id : {28, 29, 30, 31, 32, 264, 265}) g[id] = "login";
  for (int id = 94; id <= 107; ++id) g[id] = "text";
  // Takes 96, 97 and 101 back from the "text" range filled just before; swapping the two lines
  // would return them to "text".
  for (int id : {44, 45, 46, 47, 48, 49, 96, 97, 101, 295}) g[id] = "json";
  for (int id = 252; id <= 263; ++id) g[id] = "tipbox";
  for (int id : {2, 3, 4, 5, 6, 7, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 245}) g[id] = "message";
  for (int id : {87, 88, 89, 90, 271}) g[id] = "dom";
  for (int id : {1, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21, 22, 23, 24, 25, 26, 27, 43, 52, 53, 54, 55, 56, 57, 91, 92, 93, 298})
    g[id] = "page";
  g[69] = "dashboard";
  g[248] = g[249] = g[250] = g[251] = "pdf";
  for (int id : {121, 122, 123, 124, 246}) g[id] = "list";
  for (int id : {142, 145, 146, 147, 269, 270}) g[id] = "reportplus";
  for (int id : {296, 297}) g[id] = "glflow";
  for (int id : {226, 227, 233}) g[id] = "workdate";
  for (int id : {228, 229, 230, 231, 232, 241}) g[id] = "ledgerbalance";
  for (int id = 152; id <= 180; ++id) g[id] = "gridprops";
  for (int id : {108, 109, 135, 136, 137, 138, 139, 140, 141, 150, 151}) g[id] = "sheetsetup";
  g[17] = g[18] = "plusopen";
  for (int id : {110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 125, 126, 127, 128, 129, 130, 131, 132, 133, 268})
    g[id] = "datatable";
  return g;
}
}  // namespace

TEST(BuiltinRegistry, EachIdInExactlyItsGroup) {
  // Keeps a list of group names per id, because a plain map value would hide a double
  // registration.
  std::map<int, std::vector<std::string>> seen;
  for (const TBuiltinGroup& group : scriptBuiltinGroups())
    for (const TBuiltinEntry& e : group.entries()) {
      seen[int(e.id)].push_back(group.name);
      EXPECT_TRUE(e.handler) << group.name << " id " << int(e.id);
    }
  const auto golden = goldenGroups();
  for (const auto& [id, groups] : seen) {
    EXPECT_EQ(groups.size(), 1u) << "id " << id << " registered more than once";
    const auto it = golden.find(id);
    // Has to be an ASSERT: the next line dereferences the iterator, which is invalid at end().
    ASSERT_NE(it, golden.end()) << "id " << id << " not in the golden table";
    EXPECT_EQ(it->second, groups.front()) << "id " << id;
  }
  // The reverse pass finds ids that no group registered, which the loop above cannot see. "none"
  // and "import" are markers, not group names: such ids must have no entry at all.
  for (const auto& [id, group] : golden) {
    if (group == "none" || group == "import") {
      EXPECT_EQ(seen.count(id), 0u) << "id " << id << " must keep no handler here";
    } else {
      EXPECT_EQ(seen.count(id), 1u) << "id " << id << " of " << group << " missing";
    }
  }
}

TEST_F(BuiltinsTest, CallsReachHandlersByNameOnly) {
  page.addFunction("function ajax(x) {", {"return 99;"});  // never reached: the built-in wins
  // The upper-case call is recorded just like the lower-case one, so the lookup of built-in names
  // ignores case.
  EXPECT_EQ(runOne(f2, "AJAX(\"a\")"), "");
  EXPECT_EQ(runOne(f1, "ajax(\"b\")"), "");
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0].control, "a");
  EXPECT_EQ(page.lastResult, "");

  // An unknown name of 256 letters yields an empty answer and leaves the count of recorded calls
  // at two.
  EXPECT_EQ(runOne(f2, std::string(256, 'a') + "()"), "");
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(BuiltinsTest, NoHandlerIdsEvaluateNothing) {
  page.addFunction("function mark() {", {"return 1;"});
  for (const char* name : {"updateServerInfo", "LayuiUpdateCurWhere", "getMarketPlusListJson",
                           "getMarketGroupListJson", "bookPlus", "userPlusPermission"}) {
    page.lastLookupText.clear();
    EXPECT_EQ(runOne(f2, std::string(name) + "(mark())"), "") << name;
    EXPECT_EQ(page.lastLookupText, "") << name << " ran a page call of its arguments";
  }
}

TEST_F(BuiltinsTest, ArgumentReaders) {
  // An empty middle piece ends the list; "true" is no flag.
  EXPECT_EQ(builtinArgs(f1, "f(\"a\",,\"b\")"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(builtinArgs(f1, "f()"), (std::vector<std::string>{}));
  // The rows below index into this list; index 20 lies past its end and reads like a missing
  // argument. A leading space or plus sign is accepted, while "12x", "+-2" and "- 2" are refused
  // whole.
  const std::vector<std::string> a{"1",  "true", "2",   "-7", "12x", "", "18446744073709551615", "1.5", " 3",
                                   "+2", "+-2",  "- 2", "2147483648"};
  struct Row {
    size_t i;
    bool flag;
    int32_t asInt;
    uint64_t asId;
  };
  for (const Row& r : std::vector<Row>{{0, true, 1, 1},
                                       {1, false, -1, 0},
                                       {2, false, 2, 2},
                                       {3, false, -7, 0},
                                       {4, false, -1, 0},
                                       {5, false, -1, 0},
                                       {6, false, -1, UINT64_MAX},
                                       {7, false, -1, 0},
                                       {8, false, 3, 3},
                                       {9, false, 2, 2},
                                       {10, false, -1, 0},
                                       {11, false, -1, 0},
                                       {12, false, -1, 2147483648u},
                                       {20, false, -1, 0}}) {
    // Only "1" is a flag here. Unreadable integers give the fallback -1, and unreadable or
    // negative ids give 0.
    EXPECT_EQ(builtinFlag(a, r.i), r.flag) << r.i;
    EXPECT_EQ(builtinInt(a, r.i, -1), r.asInt) << r.i;
    EXPECT_EQ(builtinId(a, r.i), r.asId) << r.i;
    // Index 12 is the one row where the widths differ: 2147483648 is one above the int32 maximum,
    // so the 32-bit reader falls back to -1 while the 64-bit reader returns it.
    EXPECT_EQ(builtinInt64(a, r.i, -1), r.i == 12 ? 2147483648 : r.asInt) << r.i;
  }
  double v = 0;
  EXPECT_TRUE(builtinParseFloat("1.5", v));
  EXPECT_EQ(v, 1.5);
  EXPECT_FALSE(builtinParseFloat("1,5", v));
  // The text is the short form that reads back as the same double, without the digits of its
  // binary expansion.
  EXPECT_EQ(builtinFloatText(0.1), "0.1");
}

// Without a cache engine, page host or voucher worker every built-in gives its default.
TEST_F(BuiltinsTest, DefaultsWithoutEngines) {
  struct Row {
    const char* call;
    const char* want;
  };
  for (const Row& r : std::vector<Row>{
           {"getUserInfo(\"cur_year\")", ""},
           {"getStorage(\"k\")", ""},
           {"isShopSingleUser()", "0"},
           {"getDocumentEditModelStatus()", "0"},
           {"getUserHistoryListJson()", "[]"},
           {"getCashDataCount(\"ac_code\")", "0"},
           {"CashIndexAsJsonArrayString(\"ac_code\")", "[]"},
           {"dataSnToId(\"ac_code\", \"1\")", "0"},
           {"getCashDataValue(\"ac_code\", \"id\", \"1\", \"code\")", ""},
           {"updateCashData()", "同步更新数据是空的"},
       })
    EXPECT_EQ(runOne(f1, r.call), r.want) << r.call;
}
